// Expressions over whole paths, nodes and relationships, null and temporal
// constructors answer in WHERE, UNWIND and SET as they do in RETURN; a value
// of the wrong kind met while the statement runs fails it with a TypeError
// naming the kinds, never with the value's encoding.
#include <gtest/gtest.h>

#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiGraphValuePositions : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, "CREATE (:A {i: 1})-[:R]->(:B)", &err), NUXO_OK) << take_error(err);
  }

  struct Case {
    std::string script;
    const char* expected;
  };
};

TEST_F(CapiGraphValuePositions, WhereReadsPathVariablesAsValues) {
  const std::string match = "MATCH p = (n)-[r]->(m) WHERE ";
  const Case cases[] = {
      {"coalesce(p) IS NOT NULL", "[[1]]"},
      {"p = p", "[[1]]"},
      {"coalesce(p) = p", "[[1]]"},
      {"[p] = [p]", "[[1]]"},
      {"relationships(p) IS NOT NULL AND size(nodes(p)) = 2", "[[1]]"},
      // Null compared with a path is null: the row is filtered out.
      {"null = p", "[]"},
      {"null <> p", "[]"},
      {"p IS NULL", "[]"},
      {"length(null) IS NULL", "[[1]]"},
      {"length(null) IS NOT NULL", "[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_rows((match + c.script + " RETURN n.i").c_str()), c.expected) << c.script;
  }
  EXPECT_EQ(json_rows("MATCH p = (n)-[*1..2]->(m) WHERE coalesce(p) IS NOT NULL RETURN length(p) AS l"), "[[1]]");
}

// A WHERE keeps the row exactly when RETURN answers true for its condition:
// nodes, relationships and paths compared as whole values, held in maps or
// picked by coalesce or CASE, in a MATCH's WHERE and in a WITH's.
TEST_F(CapiGraphValuePositions, WhereKeepsWhatReturnAnswersTrue) {
  struct Condition {
    const char* before;  // the clauses between the MATCH and the condition
    const char* expr;
    const char* value;  // RETURN's answer
  };
  const Condition cases[] = {
      {"WHERE", "n < p", "null"},
      {"WHERE", "r >= p", "null"},
      {"WHERE", "p = n.i", "false"},
      {"WHERE", "n.i <> p", "true"},
      {"WHERE", "{a: n}.a = n", "true"},
      {"WHERE", "{a: r}['a'] = r", "true"},
      {"WHERE", "{a: n}.a.i = 1", "true"},
      {"WHERE", "n < m", "null"},
      {"WHERE", "(n < m) IS NULL", "true"},
      {"WHERE", "(n = r) XOR false", "false"},
      {"WITH n, r, m, p WHERE", "coalesce(r, n) = r", "true"},
      {"WITH n, r, m, p WHERE", "coalesce(r, n) <> r", "false"},
      {"WITH n, r, m, p WHERE", "coalesce(n, r).i = 1", "true"},
      {"WITH n, r, m, p WHERE", "CASE WHEN true THEN n ELSE 1 END = n", "true"},
      {"WITH n, r, m, p WHERE", "startNode(r) = n", "true"},
      {"WITH n, r, m, p WHERE", "endNode(r) = m", "true"},
  };
  for (const Condition& c : cases) {
    const std::string match = std::string("MATCH p = (n)-[r]->(m) ") + c.before + " ";
    const std::string returned = "MATCH p = (n)-[r]->(m) RETURN " + std::string(c.expr);
    ASSERT_EQ(json_rows(returned.c_str()), "[[" + std::string(c.value) + "]]") << returned;
    const std::string kept = std::string(c.value) == "true" ? "[[1]]" : "[]";
    EXPECT_EQ(json_rows((match + c.expr + " RETURN n.i").c_str()), kept) << c.before << " " << c.expr;
  }
}

TEST_F(CapiGraphValuePositions, SetWritesWhatReturnAnswers) {
  const Case cases[] = {
      {"n = n", "[[true]]"},
      {"n <> m", "[[true]]"},
      {"null = r", "[[null]]"},
      {"CASE n WHEN n THEN 1 ELSE 2 END", "[[1]]"},
      {"length(null)", "[[null]]"},
      {"null + date('2020-01-01')", "[[null]]"},
      {"date('2020-01-01') + duration('P1D')", R"([["2020-01-02"]])"},
      {"duration('P1D') = duration('P1D')", "[[true]]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_rows(("MATCH p = (n:A)-[r]->(m) SET n.v = " + c.script + " RETURN n.v").c_str()), c.expected)
        << c.script;
  }
  EXPECT_EQ(json_rows("UNWIND [length(null)] AS x RETURN x"), "[[null]]");
}

// A named path and type(r) in a written value: the path's own value, its
// parts and its length, in every writing clause and whichever way the path
// reaches the write (fixed steps, a variable-length walk, carried by WITH,
// left unbound by OPTIONAL MATCH).
TEST_F(CapiGraphValuePositions, WritesReadPathsAndRelationshipTypes) {
  const Case cases[] = {
      {"MATCH p = (n:A)-[r]->(m) SET n.v = length(p) RETURN n.v", "[[1]]"},
      {"MATCH p = (n:A)-[r]->(m) SET n.v = size(nodes(p)) RETURN n.v", "[[2]]"},
      {"MATCH p = (n:A)-[r]->(m) SET n.v = size(relationships(p)) RETURN n.v", "[[1]]"},
      {"MATCH p = (n:A)-[r]->(m) SET n.v = [x IN nodes(p) | x.i] RETURN n.v", "[[[1,null]]]"},
      {"MATCH p = (n:A)-[r]->(m) SET n.v = null = p, n.w = p = p, n.x = p = 1, n.y = p < 1 "
       "RETURN n.v, n.w, n.x, n.y",
       "[[null,true,false,null]]"},
      {"MATCH p = (n:A)-[r]->(m) SET n.v = type(r) RETURN n.v", R"([["R"]])"},
      {"MATCH (n:A)-[r]->(m) SET n.v = properties(n)['i'] + 1 RETURN n.v", "[[2]]"},
      {"MATCH p = (n:A)-[r*]->(m) SET n.v = length(p), n.w = size(nodes(p)) RETURN n.v, n.w", "[[1,2]]"},
      {"MATCH p = (n:A)-[r]->(m) WITH p, n SET n.v = length(p), n.w = p = p RETURN n.v, n.w", "[[1,true]]"},
      {"MATCH p = (n:A)-[r]->(m) CREATE (x:X {l: length(p), t: type(r), e: p = p}) RETURN x.l, x.t, x.e",
       R"([[1,"R",true]])"},
      {"MATCH p = (n:A)-[r]->(m) MERGE (x:Y {v: 1}) ON CREATE SET x.l = length(p), x.t = type(r) "
       "RETURN x.l, x.t",
       R"([[1,"R"]])"},
      {"OPTIONAL MATCH p = (:Nope)-[r]->() CREATE (x:Z {l: length(p), t: type(r)}) RETURN x.l, x.t",
       "[[null,null]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_rows(c.script.c_str()), c.expected) << c.script;
}

// Aggregates other than count() and collect() over paths and their parts in
// WITH answer as they do in RETURN.
TEST_F(CapiGraphValuePositions, WithAggregatesPathsAsReturnDoes) {
  for (const char* agg : {"min", "max"}) {
    const std::string with = std::string("MATCH p = ()-->() WITH ") + agg + "(p) AS x RETURN x";
    const std::string ret = std::string("MATCH p = ()-->() RETURN ") + agg + "(p) AS x";
    EXPECT_EQ(json_rows(with.c_str()), json_rows(ret.c_str())) << agg;
    EXPECT_NE(json_rows(with.c_str()).find(R"("type":"R")"), std::string::npos) << agg;
  }
  // A whole path in an UNWIND list after MATCH unwinds as RETURN reads it,
  // and so do its parts.
  EXPECT_EQ(json_rows("MATCH p = ()-->() UNWIND [p] AS x RETURN x"), json_rows("MATCH p = ()-->() RETURN p AS x"));
  EXPECT_EQ(json_rows("MATCH p = ()-->() UNWIND [length(p)] AS x RETURN x"), "[[1]]");
  EXPECT_EQ(json_rows("MATCH p = ()-->() WITH sum(length(p)) AS s, max(nodes(p)) AS ns, min(relationships(p)) AS rs "
                      "RETURN s, size(ns), size(rs)"),
            "[[1,2,1]]");
}

TEST_F(CapiGraphValuePositions, CreateComputesWhatSetComputes) {
  EXPECT_EQ(json_rows("MATCH (n:A)-[r]->(m) CREATE (x:X {v: n = n, w: {a: 1}.a, c: CASE r WHEN r THEN 1 END, "
                      "d: null.x, e: 1 = n, f: date('2020-01-01') < date('2021-01-01')}) "
                      "RETURN x.v, x.w, x.c, x.d, x.e, x.f"),
            "[[true,1,1,null,false,true]]");
  EXPECT_EQ(json_rows("MATCH (n:A) MERGE (x:Y {v: 1}) ON CREATE SET x.w = n <> n RETURN x.w"), "[[false]]");
}

// Kinds met only while the statement runs: a TypeError naming them.
TEST_F(CapiGraphValuePositions, WrongKindsMetWhileRunningAreTypeErrors) {
  const Case cases[] = {
      {"MATCH (n:A)-[r]->() WITH n, [r][0] AS x UNWIND [1 + x] AS y RETURN y",
       "error: TypeError: addition operands must be numeric, strings or lists"},
      {"MATCH (n:A) UNWIND [n.i + duration('P1D')] AS x RETURN x",
       "error: TypeError: + takes a temporal value and a duration, or two durations, got Integer and Duration"},
      {"MATCH (n:A) WITH n, [n][0] AS x SET n.v = duration('P1D') * x RETURN n.v",
       "error: TypeError: * takes a duration and a number, got Duration and Node"},
      {"UNWIND [date('2020-01-01')] AS d RETURN -d", "error: TypeError: subtraction operands must be numeric"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_rows(c.script.c_str()), c.expected) << c.script;
  EXPECT_EQ(json_rows("MATCH (n:A) RETURN n.v AS v"), "[[null]]");
}

// length(), nodes() and relationships() of a path that reaches them as a
// value (an aggregate's result, a list's element, an UNWIND variable) answer
// as they do of the path variable, in every clause; of null, null.
TEST_F(CapiGraphValuePositions, PathFunctionsReadPathValues) {
  const Case cases[] = {
      {"MATCH p = (:A)-->() WITH min(p) AS m RETURN length(m), size(nodes(m)), size(relationships(m))", "[[1,2,1]]"},
      {"MATCH p = (:A)-->() WITH max(p) AS m RETURN length(m)", "[[1]]"},
      {"MATCH p = (:A)-->() WITH collect(p) AS ps RETURN length(ps[0]), length(ps[1]), size(nodes(ps[0]))",
       "[[1,null,2]]"},
      {"MATCH p = (:A)-->() WITH collect(p)[0] AS m RETURN length(m)", "[[1]]"},
      {"MATCH p = (:A)-->() UNWIND [p] AS x RETURN length(x), size(relationships(x))", "[[1,1]]"},
      {"MATCH p = (:A)-->() WITH collect(p) AS ps UNWIND ps AS q RETURN length(q)", "[[1]]"},
      {"MATCH p = (:A)-[*1..2]->() WITH collect(p) AS ps RETURN length(ps[0]), size(relationships(ps[0]))",
       "[[1,1]]"},
      {"MATCH p = (:A) WITH max(p) AS m RETURN length(m), size(nodes(m)), relationships(m)", "[[0,1,[]]]"},
      {"MATCH p = (:A)-->() WITH collect(p) AS ps RETURN [q IN ps | length(q)], sum(length(ps[0]))",
       "[[[1],1]]"},
      {"MATCH p = (:A)-->() WITH collect(p) AS ps MATCH (n:A) WHERE length(ps[0]) = 1 RETURN n.i", "[[1]]"},
      {"MATCH p = (:A)-->() WITH collect(p) AS ps MATCH (n:A) SET n.l = length(ps[0]) RETURN n.l", "[[1]]"},
      {"MATCH (n:A) RETURN length(n.missing), nodes(n.missing), relationships(n.missing)", "[[null,null,null]]"},
      {"UNWIND [null] AS x RETURN length(x), nodes(x)", "[[null,null]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_rows(c.script.c_str()), c.expected) << c.script;
}

// Of any other value they fail with a TypeError naming the function and the
// kind of value: at start when the kind is certain, else when the statement
// meets it, which then leaves nothing.
TEST_F(CapiGraphValuePositions, PathFunctionsRefuseValuesThatAreNoPaths) {
  const Case running[] = {
      {"MATCH (n:A) RETURN length(n.i)", "Integer"},
      {"MATCH (n:A) SET n.l = [1, 2] WITH n RETURN length(n.l)", "List"},
      {"MATCH (n:A) WITH [n] AS l RETURN length(l[0])", "Node"},
      {"UNWIND ['abc'] AS x RETURN length(x)", "String"},
  };
  for (const Case& c : running) {
    EXPECT_EQ(json_rows(c.script.c_str()),
              std::string("error: TypeError: InvalidArgumentType: length() expects a path or null, got ") + c.expected)
        << c.script;
  }
  const Case parts[] = {
      {"MATCH (n:A) RETURN nodes(n.i)", "nodes() expects a path or null, got Integer"},
      {"UNWIND [{a: 1}] AS x RETURN relationships(x)", "relationships() expects a path or null, got Map"},
      {"MATCH (n:A) WITH [n] AS l RETURN nodes(l[0])", "nodes() expects a path or null, got Node"},
      {"UNWIND [[1, 2]] AS x RETURN relationships(x)", "relationships() expects a path or null, got List"},
      {"MATCH (n:A) WITH [n] AS l MATCH (m:B) WHERE size(nodes(l[0])) > 0 RETURN m",
       "nodes() expects a path or null, got Node"},
  };
  for (const Case& c : parts) {
    EXPECT_EQ(json_rows(c.script.c_str()), std::string("error: TypeError: InvalidArgumentType: ") + c.expected)
        << c.script;
  }
  EXPECT_EQ(json_rows("MATCH (n:A) SET n.v = 1, n.l = length(n.i) RETURN n.v"),
            "error: TypeError: InvalidArgumentType: length() expects a path or null, got Integer");
  EXPECT_EQ(json_rows("MATCH (n) RETURN count(n.v), count(n.l)"), "[[0,0]]");

  const Case certain[] = {
      {"RETURN relationships([1, 2])", "relationships() expects a path or null, got [1, 2] (a list)"},
      {"RETURN nodes('abc')", "nodes() expects a path or null, got 'abc' (a string)"},
      {"WITH {a: 1} AS m RETURN nodes(m)", "nodes() expects a path or null, got m (a map)"},
      {"RETURN length(1)", "length() expects a path or null, got 1 (an integer)"},
      {"MATCH (n:A) RETURN length(n)", "length() expects a path or null, got n (a node)"},
      {"MATCH (n:A)-[r]->() WITH collect(r) AS rs RETURN length(rs)",
       "length() expects a path or null, got rs (a list)"},
      {"MATCH (n:A) WITH [n] AS l MATCH (m:B) WHERE size(nodes(l)) > 0 RETURN m",
       "nodes() expects a path or null, got l (a list)"},
  };
  for (const Case& c : certain) {
    const std::string out = start_error(c.script);
    EXPECT_TRUE(out.starts_with(std::string("Error: InvalidArgumentType: ") + c.expected + "\n")) << c.script << "\n"
                                                                                                  << out;
  }
}

// A value no property can hold, certain before the statement runs (a node,
// relationship, path or map, a temporal value inside a list), is refused at
// start in every writing clause, naming what was written; nothing is written.
TEST_F(CapiGraphValuePositions, UnstorableValuesAreRefusedAtStart) {
  const Case cases[] = {
      {"MATCH (n:A) CREATE (:X {v: n})", "a node cannot be stored as a property, got n"},
      {"MATCH (n:A)-[r]->() CREATE (:X)-[:S {v: r}]->(:Y)", "a relationship cannot be stored as a property, got r"},
      {"MATCH p = (n:A)-->() MERGE (:X {v: p})", "a path cannot be stored as a property, got p"},
      {"MATCH (n:A) CREATE (:X {v: [1, n]})", "a list holding a node cannot be stored as a property, got [1, n]"},
      {"CREATE (:X {v: {a: 1}})", "a map cannot be stored as a property, got {a: 1}"},
      {"MATCH (n:A) SET n.v = {a: 1}", "a map cannot be stored as a property, got {a: 1}"},
      {"MATCH (n:A) SET n.v = [1, 2] + n", "a list holding a node cannot be stored as a property, got [1, 2] + n"},
      {"MATCH (n:A) SET n.v = [1, 2] + {a: 1}",
       "a list holding a map cannot be stored as a property, got [1, 2] + {a: 1}"},
      {"MATCH (n:A) SET n.v = [1, 2] + date('2020-01-01')",
       "a list holding a date cannot be stored as a property, got [1, 2] + date('2020-01-01')"},
      {"MATCH (n:A) SET n.v = [date('2020-01-01')]",
       "a list holding a date cannot be stored as a property, got [date('2020-01-01')]"},
      {"CREATE (:X {v: [[1, duration('P1D')]]})",
       "a list holding a duration cannot be stored as a property, got [[1, duration('P1D')]]"},
      {"MATCH (n:A) SET n += {v: [localtime('12:00')]}",
       "a list holding a local time cannot be stored as a property, got {v: [localtime('12:00')]}"},
      // An item taken out of a list literal by a constant index is that item.
      {"MATCH (n:A)-[r]->() CREATE (:X {v: [r][0]})", "a relationship cannot be stored as a property, got [r][0]"},
      {"MATCH (n:A)-[r]->() CREATE (:X {v: [1, r][-1]})",
       "a relationship cannot be stored as a property, got [1, r][-1]"},
      {"MATCH (n:A) SET n.v = [1, [n][0]]", "a list holding a node cannot be stored as a property, got [1, [n][0]]"},
  };
  for (const Case& c : cases) {
    const std::string out = start_error(c.script);
    EXPECT_TRUE(out.starts_with(std::string("Error: InvalidPropertyType: ") + c.expected + "\n")) << c.script << "\n"
                                                                                                    << out;
  }
  EXPECT_EQ(json_rows("MATCH (n) RETURN count(n), count(n.v)"), "[[2,0]]");
  // Out of range, the item is null: nothing to refuse, nothing stored.
  EXPECT_EQ(json_rows("MATCH (n:A)-[r]->() CREATE (x:X {v: [r][1]}) RETURN x.v"), "[[null]]");
}

// A node, relationship or path inside a list stays what it is: a list an
// operation reads holds it, and it comes out of the list as itself.
TEST_F(CapiGraphValuePositions, GraphValuesInListsKeepTheirKind) {
  const std::string match = "MATCH p = (n:A)-[r]->(m) ";
  const Case returned[] = {
      {"RETURN p IN [p], p IN [1, p], [p][0] = p, [p][0] IN [p], [p] = [p]", "[[true,true,true,true,true]]"},
      {"WITH p, [p] AS l RETURN p IN l, l[0] = p", "[[true,true]]"},
      {"RETURN [n, r, m][0] = n, p IN [[1, 2, 3]], [n, r, m] = [p]", "[[true,false,false]]"},
      {"RETURN size([1, 2] + n), ([1] + r)[1] = r, (n + [1])[0] = n", "[[3,true,true]]"},
      {"UNWIND [1, 2] + n AS x RETURN x = n", "[[false],[false],[true]]"},
  };
  for (const Case& c : returned) EXPECT_EQ(json_rows((match + c.script).c_str()), c.expected) << c.script;
  // A path of one node out of a list is that path, not the list [n].
  EXPECT_EQ(json_rows("MATCH q = (n:A) RETURN [q][0] = q, [q][0] <> q, q IN [[q][0]], [q][0] IN [q], [q][0] = [n], "
                      "[[q][0]][0] = [n], count(DISTINCT [q][0])"),
            "[[true,false,true,true,false,false,1]]");
  EXPECT_EQ(json_rows((match + "RETURN [1] + n AS x").c_str()),
            R"([[[1,{"elementId":"1","identity":1,"labels":["A"],"properties":{"i":1}}]]])");
  const Case written[] = {
      {"size([n, r])", "[[2]]"},
      {"null IN [n]", "[[null]]"},
      {"m IN [n, r]", "[[false]]"},
      {"size([1, 2] + n)", "[[3]]"},
      {"[x IN [n, r] | 1]", "[[[1,1]]]"},
      {"size([n, r][0..1])", "[[1]]"},
  };
  for (const Case& c : written) {
    EXPECT_EQ(json_rows((match + "SET n.v = " + c.script + " RETURN n.v").c_str()), c.expected) << c.script;
    EXPECT_EQ(json_rows((match + "CREATE (x:X {v: " + c.script + "}) RETURN x.v").c_str()), c.expected) << c.script;
  }
}

}  // namespace NUXO_FILE_LOCAL
