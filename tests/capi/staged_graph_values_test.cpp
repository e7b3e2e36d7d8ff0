// Nodes, relationships and paths of a staged block read as whole values
// before the projection: an UNWIND over the block's own or carried graph
// variables, and paths in the conditions of a later MATCH.
// The binding stage holds them as references; the rows must be the rows of
// the same list built by a WITH, which the projection stage computes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capi/script_results.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiStagedGraphValues : public ScriptTest {
 protected:
  std::string run(const std::string& text) { return json_rows(text.c_str()); }

  void SetUp() override {
    ScriptTest::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (a:A {n: 1})-[:R {w: 5}]->(b:B {n: 2})-[:S]->(:C {n: 3}),"
                       " (a)-[:R]->(:B {n: 4, m: 'x'})",
                       &err),
              0)
        << take_error(err);
  }
};

// Each pair: an UNWIND over a list the binding stage computes, and the same
// list made by a WITH first.
TEST_F(CapiStagedGraphValues, UnwindOverBoundEntities) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:A)-[r]->(b) UNWIND [a, r, b] AS x RETURN x",
       "MATCH (a:A)-[r]->(b) WITH [a, r, b] AS l UNWIND l AS x RETURN x"},
      {"MATCH (a:A)-[r]->(b) WITH a, r, b UNWIND [a, r, b] AS x RETURN x",
       "MATCH (a:A)-[r]->(b) WITH [a, r, b] AS l UNWIND l AS x RETURN x"},
      {"UNWIND [7] AS z MATCH (a:A)-[r]->(b) UNWIND [z, b, r.w] AS x RETURN x",
       "UNWIND [7] AS z MATCH (a:A)-[r]->(b) WITH [z, b, r.w] AS l UNWIND l AS x RETURN x"},
      {"MATCH (a:A)-->(b) UNWIND [b.n, a.n] AS x RETURN x",
       "MATCH (a:A)-->(b) WITH [b.n, a.n] AS l UNWIND l AS x RETURN x"},
      {"MATCH (b:B) UNWIND keys(b) AS k RETURN b.n, k", "MATCH (b:B) WITH b, keys(b) AS l UNWIND l AS k RETURN b.n, k"},
      {"MATCH (a:A)-[r]->(b) UNWIND keys(r) AS k RETURN k", "MATCH (a:A)-[r]->(b) WITH keys(r) AS l UNWIND l AS k RETURN k"},
      {"MATCH (a:A)-->(b) UNWIND [CASE WHEN b.n > 3 THEN b ELSE a END] AS x RETURN x.n",
       "MATCH (a:A)-->(b) WITH [CASE WHEN b.n > 3 THEN b ELSE a END] AS l UNWIND l AS x RETURN x.n"},
  };
  for (const auto& [staged, projected] : cases) {
    const std::string expected = run(projected);
    ASSERT_EQ(expected.find("error"), std::string::npos) << projected << ": " << expected;
    EXPECT_EQ(run(staged), expected) << staged;
  }
}

// The values the rows get, by reading them back: properties, labels, types,
// endpoints; an unmatched OPTIONAL node is null; a range whose bound is a
// property is walked per row.
TEST_F(CapiStagedGraphValues, UnwoundEntitiesReadBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:A)-[r]->(b) UNWIND [a, b] AS x RETURN x.n, labels(x) ORDER BY x.n",
       R"([[1,["A"]],[1,["A"]],[2,["B"]],[4,["B"]]])"},
      {"MATCH (a:A)-[r]->(b) UNWIND [r] AS x RETURN type(x), x.w, startNode(x).n, endNode(x) = b ORDER BY x.w",
       R"([["R",5,1,true],["R",null,1,true]])"},
      {"MATCH (b:B) OPTIONAL MATCH (b)-[:S]->(c) UNWIND [c, b] AS x RETURN b.n, x.n ORDER BY b.n, x.n",
       "[[2,2],[2,3],[4,4],[4,null]]"},
      {"MATCH (b:B) UNWIND range(1, b.n) AS i RETURN b.n, count(i) ORDER BY b.n", "[[2,2],[4,4]]"},
      {"MATCH (a:A) WITH a, 1 AS k UNWIND [a, k] AS x RETURN x = a, x = k", "[[true,false],[false,true]]"},
      // An UNWIND before the MATCH does not read it: one block, as before.
      {"UNWIND [1, 2] AS i MATCH (b:B) WHERE b.n = 2 * i RETURN i, b.n", "[[1,2],[2,4]]"},
      // labels() in the binding stage, of a computed node and of a label
      // the statement added.
      {"MATCH (a:A) WITH [a] AS l UNWIND l AS x UNWIND labels(x) AS lab RETURN lab", R"([["A"]])"},
      {"MATCH (b:B) SET b:Z WITH b UNWIND labels(b) AS lab RETURN b.n, lab ORDER BY b.n, lab",
       R"([[2,"B"],[2,"Z"],[4,"B"],[4,"Z"]])"},
      {"UNWIND [null] AS x UNWIND labels(x) AS lab RETURN lab", "[]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// A node or relationship held in a value (an UNWIND element, a list
// element) answers label predicates and properties() as its variable does;
// a null gives null, a map is its own properties.
TEST_F(CapiStagedGraphValues, LabelsAndPropertiesOfHeldEntities) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:A) WITH collect(a) AS l UNWIND l AS x RETURN x:A, x:B, x:A:B, properties(x)",
       R"([[true,false,false,{"n":1}]])"},
      {"MATCH (a:A) WITH [a] AS l RETURN l[0]:A AS t, properties(l[0]) AS p", R"([[true,{"n":1}]])"},
      {"MATCH (b:B) WITH b ORDER BY b.n WITH collect(b) AS l RETURN l[1]:B, NOT l[1]:C, properties(l[1])",
       R"([[true,true,{"m":"x","n":4}]])"},
      {"MATCH (a:A)-[r:R]->(b) WITH collect(r) AS l UNWIND l AS x RETURN properties(x) ORDER BY size(keys(x))",
       R"([[{}],[{"w":5}]])"},
      {"MATCH (a:A)-[r]->(b) UNWIND [a, b] AS x RETURN x:B, properties(x) ORDER BY x.n",
       R"([[false,{"n":1}],[false,{"n":1}],[true,{"n":2}],[true,{"m":"x","n":4}]])"},
      {"UNWIND [null] AS x RETURN x:A, properties(x)", "[[null,null]]"},
      {"WITH {k: 1} AS m UNWIND [m] AS x RETURN properties(m), properties(x)", R"([[{"k":1},{"k":1}]])"},
      {"MATCH (a:A) WITH collect(a) AS l UNWIND l AS x SET x.z = 5, x:Q RETURN x:Q, properties(x)",
       R"([[true,{"n":1,"z":5}]])"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// Writes over the unwound entities reach the graph's own nodes.
TEST_F(CapiStagedGraphValues, WritesThroughUnwoundEntities) {
  EXPECT_EQ(run("MATCH (a:A)-->(b) UNWIND [b] AS x SET x.seen = true RETURN x.n, x.seen ORDER BY x.n"),
            "[[2,true],[4,true]]");
  EXPECT_EQ(run("MATCH (n) WHERE n.seen RETURN n.n ORDER BY n.n"), "[[2],[4]]");
  EXPECT_EQ(run("MATCH (a:A) UNWIND [a] AS x CREATE (:Y {n: x.n}) RETURN count(*)"), "[[1]]");
  EXPECT_EQ(run("MATCH (y:Y) RETURN y.n"), "[[1]]");
  EXPECT_EQ(run("MATCH (a:A)-->(b) UNWIND [b] AS x DETACH DELETE x RETURN count(*)"), "[[2]]");
  EXPECT_EQ(run("MATCH (n) RETURN count(n)"), "[[3]]");
}

// A node or relationship taken out of a list or map is the entity itself:
// equal to its variable and found by IN, by identity even after its
// properties changed.
TEST_F(CapiStagedGraphValues, EntitiesInListsCompareByIdentity) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [0] AS z MATCH (a:A), (b:B) RETURN [a, b][0] = a, a IN [b], a IN [a, b], {k: a}.k = a, [a, b] = [b, a]"
       " ORDER BY b.n",
       "[[true,false,true,true,false],[true,false,true,true,false]]"},
      {"UNWIND [0] AS z MATCH (a:A), (b:B) WITH a, b WHERE [a, b][0] = a AND a IN [a, b] RETURN count(*)", "[[2]]"},
      {"UNWIND [0] AS z MATCH (a:A), (b:B) WITH a, b WHERE b IN [a] RETURN count(*)", "[[0]]"},
      {"MATCH (a:A)-[r]->(b) WITH r, collect(r) AS rs RETURN r IN rs, rs[0] = r, [r] = rs", "[[true,true,true],[true,true,true]]"},
      {"MATCH (a:A) WITH a, [a] AS l SET a.n = 9 RETURN l[0] = a", "[[true]]"},
      {"MATCH (a:A)-[r]->(b) CREATE (x:X) WITH x, a WHERE [a, x][0] = a AND [a, x][1] <> a RETURN count(*)", "[[2]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// The same on the read road: a node or relationship equals a computed value
// (a list element, a path's node) exactly when that value is the entity.
TEST_F(CapiStagedGraphValues, ReadRoadEntitiesCompareByIdentity) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:A), (b:B) RETURN [a, b][0] = a, [a, b][1] <> a, [b][0] = a, a <> [a][0], a = null ORDER BY b.n",
       "[[true,true,false,false,null],[true,true,false,false,null]]"},
      {"MATCH (a:A) RETURN id(a) = [id(a)][0], [a][0] = id(a)", "[[true,false]]"},
      // One membership per statement: IN items without an alias still get one column name.
      {"MATCH (a:A)-[r]->(b:B) RETURN a IN [a, b]", "[[true],[true]]"},
      {"MATCH (a:A)-[r]->(b:B) RETURN a IN [b]", "[[false],[false]]"},
      {"MATCH (a:A)-[r]->(b:B) RETURN a IN [b, null]", "[[null],[null]]"},
      {"MATCH (a:A)-[r]->(b:B) RETURN a IN []", "[[false],[false]]"},
      {"MATCH (a:A)-[r]->(b:B) RETURN r IN [1, r]", "[[true],[true]]"},
      {"MATCH (a:A)-[r]->(b:B) RETURN b IN [id(b)]", "[[false],[false]]"},
      {"MATCH p = (a:A)-[r]->(b:B) RETURN a = head(nodes(p)), last(nodes(p)) = b, a = last(nodes(p)),"
       " relationships(p)[0] = r, r = [a][0] ORDER BY b.n",
       "[[true,true,false,true,false],[true,true,false,true,false]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// A MATCH's WHERE finds nodes and relationships in lists by identity: in list
// literals read by a list predicate or an index, in collected lists, and in a
// path's nodes and relationships; the same rows on both roads (an UNWIND
// before the MATCH takes the staged one).
TEST_F(CapiStagedGraphValues, FiltersFindEntitiesInLists) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:A), (b:B) WHERE all(x IN [a, b] WHERE x.n < 3) RETURN b.n", "[[2]]"},
      {"MATCH (a:A), (b:B) WHERE any(x IN [a, b] WHERE x.m = 'x') RETURN b.n", "[[4]]"},
      {"MATCH (a:A), (b:B) WHERE any(x IN [a, b] WHERE x = b) AND none(x IN [a] WHERE x = b) RETURN b.n ORDER BY b.n",
       "[[2],[4]]"},
      {"MATCH (a:A), (b:B) WHERE [a, b][1] = b AND [b, a][0] <> a AND NOT a IN [b] RETURN b.n ORDER BY b.n",
       "[[2],[4]]"},
      {"MATCH (a:A)-[r]->(b:B) WHERE single(x IN [a, r, b] WHERE x = r) AND none(x IN [a, b] WHERE x = r) "
       "RETURN b.n ORDER BY b.n",
       "[[2],[4]]"},
      {"MATCH (a:A), (b) WHERE coalesce(b, a) = b AND coalesce(b, a) <> a RETURN b.n ORDER BY b.n",
       "[[2],[3],[4]]"},
      {"MATCH (a:A) WITH collect(a) AS l MATCH (b) WHERE b IN l RETURN b.n", "[[1]]"},
      {"MATCH (a:A)-[r]->(b) WITH collect(r) AS rs MATCH (x)-[s]->(y) WHERE s IN rs RETURN y.n ORDER BY y.n",
       "[[2],[4]]"},
      {"MATCH (a:A) WITH collect(a) AS l MATCH (b) RETURN b.n, b IN l ORDER BY b.n",
       "[[1,true],[2,false],[3,false],[4,false]]"},
      {"MATCH p = (a:A)-[r]->(b) RETURN b.n, a IN nodes(p), b IN tail(nodes(p)), a IN tail(nodes(p)), "
       "r IN relationships(p), a IN relationships(p) ORDER BY b.n",
       "[[2,true,true,false,true,false],[4,true,true,false,true,false]]"},
      {"MATCH p = (a:A)-->(b) RETURN [x IN nodes(p) | x.n], [x IN relationships(p) | type(x)] ORDER BY b.n",
       R"([[[1,2],["R"]],[[1,4],["R"]]])"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(run(text), expected) << text;
    EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + text), expected) << text;
  }
  // No number, null or property value equals a node or relationship, whatever
  // its id; id(), startNode() and endNode() still compare ids.
  const std::pair<const char*, const char*> values[] = {
      {"MATCH (n) WHERE n = 1 OR 1 = n OR n = 2.0 RETURN n.n", "[]"},
      {"MATCH (n) WHERE n <> 1 RETURN count(*)", "[[4]]"},
      {"MATCH (n) WHERE n = null OR n <> null RETURN count(*)", "[[0]]"},
      {"MATCH (n) WHERE n IN [1, 2, 3, 4] RETURN count(*)", "[[0]]"},
      {"MATCH (n) WHERE NOT n IN [1, 2] RETURN count(*)", "[[4]]"},
      {"MATCH (n) WHERE n = n.n RETURN count(*)", "[[0]]"},
      {"MATCH (n)-[r]->(m) WHERE r = 1 OR r IN [1, 2] RETURN count(*)", "[[0]]"},
      {"MATCH (n) WHERE id(n) IN [1] AND id(n) = 1 RETURN n.n", "[[1]]"},
      {"MATCH (n)-[r]->(m) WHERE startNode(r) = n AND endNode(r) = m RETURN count(*)", "[[3]]"},
  };
  for (const auto& [text, expected] : values) {
    EXPECT_EQ(run(text), expected) << text;
    EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + text), expected) << text;
  }
  // A path in the read road's WHERE: its nodes and relationships by id.
  const std::pair<const char*, const char*> paths[] = {
      {"MATCH p = (a:A)-[r]->(b) WHERE b IN tail(nodes(p)) AND NOT a IN tail(nodes(p)) AND r IN relationships(p) "
       "RETURN b.n ORDER BY b.n",
       "[[2],[4]]"},
      {"MATCH p = (a:A)-->(b) WHERE any(x IN nodes(p) WHERE x.m = 'x') RETURN b.n", "[[4]]"},
      {"MATCH p = (a:A)-->(b) WHERE [x IN nodes(p) | x.n] = [1, 2] AND size(relationships(p)) = 1 RETURN b.n",
       "[[2]]"},
  };
  for (const auto& [text, expected] : paths) EXPECT_EQ(run(text), expected) << text;
}

// A null node or relationship from an OPTIONAL MATCH is null inside a list
// or map: a list holding it equals nothing, and renders as null; the same on
// every road (after UNWIND, after WITH, in a statement that writes).
TEST_F(CapiStagedGraphValues, NullEntitiesInListsAreNull) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (b:B) OPTIONAL MATCH (b)-[r:S]->(x) RETURN b.n, [x] = [b], [x] <> [b], [x] = [x], [x, 1] = [b, 2], "
       "[r] = [r], [x] IS NULL ORDER BY b.n",
       "[[2,false,true,true,false,true,false],[4,null,null,null,false,null,false]]"},
      {"MATCH (b:B {n: 4}) OPTIONAL MATCH (b)-[r:S]->(x) RETURN [x], {m: x}, [r], [x, b.n], [x][0] IS NULL",
       R"([[[null],{"m":null},[null],[null,4],true]])"},
      {"MATCH (b:B) OPTIONAL MATCH (b)-[:S]->(x) WITH b, x WHERE ([x] <> [b]) IS NULL RETURN b.n", "[[4]]"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string read(text);
    const std::size_t ret = read.rfind(" RETURN ");
    const std::string roads[] = {read, "UNWIND [0] AS z " + read, "WITH 1 AS z " + read,
                                 read.substr(0, ret) + " SET b.seen = true" + read.substr(ret)};
    for (const std::string& road : roads) EXPECT_EQ(run(road), expected) << road;
  }
}

// An item written without AS is named by its Cypher text, whatever its shape,
// on both roads; two such items are two columns, each with its own values
// (also under ORDER BY). One name is one column.
TEST_F(CapiStagedGraphValues, UnaliasedItemsAreNamedByTheirText) {
  const char* items =
      "b.n IN [2], b.n IN [4], NOT b.n = 2, b.m STARTS WITH 'x', CASE WHEN b.n = 2 THEN 1 END, "
      "[x IN [b.n] | x * 2], any(x IN [a, b] WHERE x.n > 3), none(x IN [a] WHERE x = b), [1, 2][0..1]";
  const std::vector<std::string> names = {"b.n IN [2]",
                                          "b.n IN [4]",
                                          "NOT (b.n = 2)",
                                          "b.m STARTS WITH 'x'",
                                          "CASE WHEN b.n = 2 THEN 1 ELSE null END",
                                          "[x IN [b.n] | x * 2]",
                                          "any(x IN [a, b] WHERE x.n > 3)",
                                          "none(x IN [a] WHERE x = b)",
                                          "[1, 2][0..1]"};
  const char* values = "[[true,false,false,null,1,[4],false,true,[1]],[false,true,true,true,null,[8],true,true,[1]]]";
  for (const std::string head : {"", "UNWIND [0] AS z "}) {
    const std::string text = head + "MATCH (a:A)-->(b:B) RETURN " + items + " ORDER BY b.n";
    EXPECT_EQ(column_names(text), names) << text;
    EXPECT_EQ(run(text), values) << text;
    // A name is one column: an alias may not take another item's text.
    EXPECT_EQ(run(head + "MATCH (a:A)-->(b:B) RETURN b.n + 1 AS `b.n IN [2]`, b.n IN [2] ORDER BY b.n")
                  .rfind("error: Error: Multiple result columns are named 'b.n IN [2]'\n", 0),
              0u);
    EXPECT_EQ(run(head + "MATCH (a:A)-->(b:B) RETURN b.n, b.n ORDER BY b.m")
                  .rfind("error: Error: Multiple result columns are named 'b.n'\n", 0),
              0u);
  }
}

// An entity inside a map or a nested list the binding stage computes reads
// as the same value made by a WITH first when the block only reads; before a
// write a reference has no JSON form: refused with a clear text, and nothing
// is written.
TEST_F(CapiStagedGraphValues, NestedEntitiesBeforeTheProjection) {
  const std::pair<const char*, const char*> reads[] = {
      {"MATCH (a:A)-->(b) UNWIND [{k: b}] AS x RETURN x.k.n", "[[2],[4]]"},
      {"MATCH (a:A)-->(b) UNWIND coalesce(null, [b]) AS x RETURN x.n", "[[2],[4]]"},
  };
  for (const auto& [text, expected] : reads) EXPECT_EQ(run(text), expected) << text;
  EXPECT_EQ(run("MATCH (a:A)-->(b) UNWIND [[b]] AS x RETURN x"),
            run("MATCH (a:A)-->(b) WITH [[b]] AS l UNWIND l AS x RETURN x"));
  EXPECT_THAT(run("MATCH (a:A)-->(b) UNWIND [[b]] AS x RETURN x"), ::testing::HasSubstr("\"n\":4"));
  EXPECT_EQ(run("MATCH (a:A)-->(b) UNWIND [[coalesce(b, a)]] AS x CREATE (:Z) RETURN x"),
            "error: Invalid query: not supported in the reading clauses before a write: a node or relationship "
            "inside a list or map computed before the projection");
  EXPECT_EQ(run("MATCH (z:Z) RETURN count(z)"), "[[0]]");
}

// A pattern element named by a variable that holds a value binds the entity
// in that value, as the same query with the entity carried by WITH does;
// labels, properties and WHERE still filter, and NULL matches nothing.
TEST_F(CapiStagedGraphValues, PatternsOverValuesBindTheirEntities) {
  struct Case {
    const char* text;
    const char* carried;  // the same with WITH carrying the entity, or null
    const char* expected;
  };
  const Case cases[] = {
      {"MATCH (b:B) WITH collect(b) AS l UNWIND l AS x MATCH (x)-[:S]->(c) RETURN x.n, c.n",
       "MATCH (b:B) WITH b AS x MATCH (x)-[:S]->(c) RETURN x.n, c.n", "[[2,3]]"},
      {"MATCH (a:A) UNWIND [a] AS x MATCH (x)-[:R]->(b) RETURN x.n, b.n ORDER BY b.n",
       "MATCH (a:A) WITH a AS x MATCH (x)-[:R]->(b) RETURN x.n, b.n ORDER BY b.n", "[[1,2],[1,4]]"},
      {"MATCH (n) WITH [n] AS l UNWIND l AS x MATCH (x:B {n: 4}) RETURN x.m, x.n",
       "MATCH (n) WITH n AS x MATCH (x:B {n: 4}) RETURN x.m, x.n", R"([["x",4]])"},
      {"MATCH (n) WITH [n] AS l UNWIND l AS x MATCH (x:B {n: 4}) RETURN labels(x), keys(x), x:B",
       "MATCH (n) WITH n AS x MATCH (x:B {n: 4}) RETURN labels(x), keys(x), x:B", R"([[["B"],["m","n"],true]])"},
      {"MATCH (b:B) WITH b ORDER BY b.n WITH head(collect(b)) AS x MATCH (x)-->(y) RETURN x.n, y.n", nullptr,
       "[[2,3]]"},
      {"MATCH (n) UNWIND [n] AS x MATCH (x)-->(y) WHERE x.n > 1 AND x:B RETURN x.n, y.n",
       "MATCH (n) WITH n AS x MATCH (x)-->(y) WHERE x.n > 1 AND x:B RETURN x.n, y.n", "[[2,3]]"},
      {"MATCH (a:A) WITH a, head([a]) AS x MATCH (x)-[:R]->(y) RETURN a = x, a.n, y.n ORDER BY y.n",
       "MATCH (a:A) WITH a, a AS x MATCH (x)-[:R]->(y) RETURN a = x, a.n, y.n ORDER BY y.n", "[[true,1,2],[true,1,4]]"},
      {"MATCH (a:A) UNWIND [a] AS x MATCH p = (x)-[*2]->(z) RETURN z.n, length(p)",
       "MATCH (a:A) WITH a AS x MATCH p = (x)-[*2]->(z) RETURN z.n, length(p)", "[[3,2]]"},
      {"MATCH (b:B) UNWIND [b] AS x OPTIONAL MATCH (x)-[:S]->(c) RETURN x.n, c.n ORDER BY x.n",
       "MATCH (b:B) WITH b AS x OPTIONAL MATCH (x)-[:S]->(c) RETURN x.n, c.n ORDER BY x.n", "[[2,3],[4,null]]"},
      {"MATCH (b:B) UNWIND [b] AS x OPTIONAL MATCH (x)-[:Q]->(y) OPTIONAL MATCH (x)-[:S]->(z) RETURN x.n, y, z.n "
       "ORDER BY x.n",
       "MATCH (b:B) WITH b AS x OPTIONAL MATCH (x)-[:Q]->(y) OPTIONAL MATCH (x)-[:S]->(z) RETURN x.n, y, z.n "
       "ORDER BY x.n",
       "[[2,null,3],[4,null,null]]"},
      // NULL: no row for MATCH, one row of nulls for OPTIONAL MATCH.
      {"MATCH (a:A) UNWIND [a, null] AS x MATCH (x)-->(y) RETURN count(*)", nullptr, "[[2]]"},
      {"UNWIND [null] AS x OPTIONAL MATCH (x)-->(y) RETURN x, y", nullptr, "[[null,null]]"},
      // Relationships, directed and not, in MATCH and OPTIONAL MATCH.
      {"MATCH ()-[r:R]->() WITH collect(r) AS l UNWIND l AS r MATCH (a)-[r]->(y) RETURN a.n, y.n, r.w ORDER BY y.n",
       "MATCH ()-[r:R]->() WITH r MATCH (a)-[r]->(y) RETURN a.n, y.n, r.w ORDER BY y.n", "[[1,2,5],[1,4,null]]"},
      {"MATCH ()-[r:S]->() UNWIND [r] AS x MATCH (p)-[x]-(q) RETURN p.n, q.n ORDER BY p.n",
       "MATCH ()-[r:S]->() WITH r AS x MATCH (p)-[x]-(q) RETURN p.n, q.n ORDER BY p.n", "[[2,3],[3,2]]"},
      {"MATCH ()-[r:S]->() UNWIND [r, null] AS x OPTIONAL MATCH (p:B)-[x]->(q) RETURN p.n, q.n ORDER BY p.n", nullptr,
       "[[2,3],[null,null]]"},
  };
  for (const Case& c : cases) {
    if (c.carried != nullptr) {
      EXPECT_EQ(run(c.carried), c.expected) << c.carried;
    }
    EXPECT_EQ(run(c.text), c.expected) << c.text;
  }
}

// Writes after such a MATCH reach the bound entities.
TEST_F(CapiStagedGraphValues, WritesAfterPatternsOverValues) {
  EXPECT_EQ(run("MATCH (b:B) WITH collect(b) AS l UNWIND l AS x MATCH (x)-[:S]->(c) SET x.hit = true, x:Q "
                "RETURN x.n, labels(x), x.hit"),
            R"([[2,["B","Q"],true]])");
  EXPECT_EQ(run("MATCH (n:Q) WHERE n.hit RETURN n.n"), "[[2]]");
  EXPECT_EQ(run("MATCH (a:A) UNWIND [a] AS x MATCH (x)-[:R]->(b) CREATE (x)-[:T]->(b) RETURN count(*)"), "[[2]]");
  EXPECT_EQ(run("MATCH (:A)-[:T]->(b) RETURN b.n ORDER BY b.n"), "[[2],[4]]");
  EXPECT_EQ(run("MATCH (c:C) WITH collect(c) AS l UNWIND l AS x MATCH (x)<-[r:S]-() DELETE r, x RETURN count(*)"),
            "[[1]]");
  EXPECT_EQ(run("MATCH (n) RETURN count(n)"), "[[3]]");
  EXPECT_EQ(run("MATCH (a:A) UNWIND [a] AS x MATCH (x) MERGE (x)-[:M]->(z:Z) RETURN x.n, labels(z)"), R"([[1,["Z"]]])");
  // A bound name is never merged alone.
  EXPECT_EQ(run("MATCH (a:A) UNWIND [a] AS x MERGE (x) RETURN count(*)")
                .rfind("error: Error: Variable 'x' is already declared\n", 0),
            0u);
  EXPECT_EQ(run("MATCH (n) RETURN count(n)"), "[[4]]");
}

// A value that is no such entity fails the statement with the variable's
// name and the kind of value it holds; nothing is written.
TEST_F(CapiStagedGraphValues, PatternsOverValuesOfAnotherKindFail) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [1] AS x MATCH (x)-->(y) RETURN y", "Node but was Integer for x"},
      {"UNWIND ['s'] AS x OPTIONAL MATCH (x) RETURN x", "Node but was String for x"},
      {"UNWIND [{k: 1}] AS x MATCH (x) RETURN x", "Node but was Map for x"},
      {"MATCH (a:A) WITH [[a]] AS l UNWIND l AS x MATCH (x) RETURN x", "Node but was List for x"},
      {"MATCH ()-[r]->() WITH collect(r) AS l UNWIND l AS x MATCH (x) RETURN x", "Node but was Relationship for x"},
      {"MATCH (a:A) UNWIND [a] AS r MATCH ()-[r]->() RETURN r", "Relationship but was Node for r"},
      {"UNWIND [date('2020-01-01'), true] AS x MATCH (x) RETURN x", "Node but was Date for x"},
      {"MATCH p = (:A)-->(:B) WITH collect(p) AS ps UNWIND ps AS x MATCH (x) RETURN x", "Node but was Path for x"},
      {"MATCH (a:A) UNWIND [a, 1] AS x MATCH (x) SET x.bad = true", "Node but was Integer for x"},
  };
  for (const auto& [text, kinds] : cases) {
    EXPECT_EQ(run(text), std::string("error: TypeError: Type mismatch: expected ") + kinds + " in a MATCH pattern")
        << text;
  }
  EXPECT_EQ(run("MATCH (n) WHERE n.bad RETURN count(n)"), "[[0]]");
}

// Label tests, id() and the entity functions over nodes and relationships
// held in values (an UNWIND variable, a list element, an element of a path's
// lists), in WHERE of the read road, of the binding stage (a write or an
// OPTIONAL MATCH follows) and of a WITH, and in RETURN, ORDER BY and SET.
// Null is null; a value that is no entity fails naming the test.
TEST_F(CapiStagedGraphValues, HeldEntitiesInConditionsAndId) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (n) WITH collect(n) AS l UNWIND l AS x MATCH (y:C) WHERE x:A RETURN y.n", "[[3]]"},
      {"MATCH p = (:A)-[*]->(c:C) WHERE nodes(p)[1]:B RETURN c.n", "[[3]]"},
      {"MATCH p = (:A)-[*]->(c:C) WHERE NOT nodes(p)[1]:A AND nodes(p)[2]:C:C RETURN c.n", "[[3]]"},
      {"MATCH (n) WITH collect(n) AS l UNWIND l AS x MATCH (y:C) WHERE x:A SET y.t = 1 RETURN y.n", "[[3]]"},
      {"MATCH (n) WITH collect(n) AS l UNWIND l AS x OPTIONAL MATCH (y:C) WHERE x:B RETURN x.n, y.n ORDER BY x.n",
       "[[1,null],[2,3],[3,null],[4,3]]"},
      {"MATCH (n) WITH collect(n) AS l UNWIND l AS x WITH x WHERE x:B RETURN x.n, id(x) IS NULL ORDER BY x.n",
       "[[2,false],[4,false]]"},
      {"UNWIND [null] AS x MATCH (y:C) WHERE x:A OR NOT x:A RETURN y.n", "[]"},
      {"MATCH (n) WITH collect(n) AS l UNWIND l AS x MATCH (y:C) WHERE id(x) = id(y) RETURN y.n", "[[3]]"},
      {"MATCH (n) WITH collect(n) AS l UNWIND l AS x MATCH (y:C) WHERE id(x) = id(y) SET y.t = 1 RETURN y.n",
       "[[3]]"},
      {"MATCH (n) WITH collect(n) AS l UNWIND l AS x RETURN x.n ORDER BY id(x) DESC LIMIT 1", "[[4]]"},
      {"MATCH (a:A) WITH collect(a) AS l RETURN id(l[0]) = id(l[0]), id(l[5])", "[[true,null]]"},
      {"MATCH (a:A) WITH collect(a) AS l UNWIND l AS x SET x.i = id(x) RETURN x.i = id(x)", "[[true]]"},
      {"MATCH p = (a:A)-[r:R {w: 5}]->(b) RETURN id(nodes(p)[0]) = id(a), id(relationships(p)[0]) = id(r)",
       "[[true,true]]"},
      {"MATCH p = (a:A)-[:R]->()-[:S]->() WHERE id(nodes(p)[0]) = id(a) RETURN size(nodes(p))", "[[3]]"},
      {"RETURN id(null)", "[[null]]"},
      // type(), labels(), keys(), properties() and endpoints of held values.
      {"MATCH p = (:A)-[*]->(c:C) WHERE type(relationships(p)[1]) = 'S' RETURN c.n", "[[3]]"},
      {"MATCH p = (:A)-[*]->(c:C) WHERE 'B' IN labels(nodes(p)[1]) RETURN c.n", "[[3]]"},
      {"MATCH p = (:A)-[*]->(c:C) WHERE properties(nodes(p)[1]).n = 2 RETURN c.n", "[[3]]"},
      {"MATCH ()-[r]->() WITH collect(r) AS l UNWIND l AS x MATCH (y:C) WHERE type(x) = 'S' RETURN y.n", "[[3]]"},
      {"MATCH ()-[r]->() WITH collect(r) AS l UNWIND l AS x MATCH (y:C) WHERE type(x) = 'S' SET y.t = 1 RETURN y.n",
       "[[3]]"},
      {"MATCH (n) WITH collect(n) AS l UNWIND l AS x MATCH (y:C) WHERE 'A' IN labels(x) SET y.t = 1 RETURN y.n",
       "[[3]]"},
      {"MATCH (n) WITH collect(n) AS l UNWIND l AS x MATCH (y:C) WHERE properties(x).m = 'x' RETURN y.n", "[[3]]"},
      {"MATCH (n) WITH collect(n) AS l UNWIND l AS x MATCH (y:C) WHERE properties(x).m = 'x' SET y.t = 1 RETURN y.n",
       "[[3]]"},
      {"MATCH ()-[r]->() WITH collect(r) AS l UNWIND l AS x MATCH (y:C) WHERE startNode(x):B SET y.t = 1 "
       "RETURN id(endNode(x)) = id(y)",
       "[[true]]"},
      // No entity: the label test and id() name themselves.
      {"UNWIND [1] AS x RETURN x:A", "error: TypeError: Type mismatch: expected Node but was Integer for x in x:A"},
      {"UNWIND ['s'] AS x MATCH (y:C) WHERE x:A:B RETURN y",
       "error: TypeError: Type mismatch: expected Node but was String for x in x:A:B"},
      {"MATCH ()-[r]->() WITH collect(r) AS l WITH l WHERE l[0]:A RETURN 1",
       "error: TypeError: Type mismatch: expected Node but was Relationship for l[0] in l[0]:A"},
      {"UNWIND [1] AS x RETURN id(x)",
       "error: TypeError: Type mismatch: expected Node or Relationship but was Integer for x in id(x)"},
      {"UNWIND [{k: 1}] AS x MATCH (y:C) WHERE id(x) = 1 SET y.t = 2",
       "error: TypeError: Type mismatch: expected Node or Relationship but was Map for x in id(x)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
  // The refused write left nothing behind.
  EXPECT_EQ(run("MATCH (y:C) RETURN y.t"), "[[1]]");
}

// Named paths read as whole values before the projection: in an UNWIND list
// and in the conditions of a later MATCH, bound by the block's own pattern,
// over variable-length relationships, by an OPTIONAL MATCH or carried in by
// WITH. A path reads as RETURN reads the same path.
class CapiStagedPathValues : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, "CREATE (:A {n: 1})-[:R {w: 5}]->(:B {n: 2})-[:S]->(:C {n: 3}), (:D)", &err), NUXO_OK)
        << take_error(err);
  }

  struct Pair {
    const char* staged;     // reads the path before the projection
    const char* reference;  // RETURN reads the same path
  };

  void expect_same(const Pair& c) {
    const std::string expected = json_rows(c.reference);
    ASSERT_THAT(expected, ::testing::Not(::testing::StartsWith("error"))) << c.reference;
    EXPECT_EQ(json_rows(c.staged), expected) << c.staged;
  }
};

TEST_F(CapiStagedPathValues, UnwoundPathsReadAsReturnReadsThem) {
  const Pair cases[] = {
      {"MATCH p = (:A)-[r]->(m) UNWIND [p] AS x RETURN x", "MATCH p = (:A)-[r]->(m) RETURN p AS x"},
      {"MATCH p = (:A)-->()-->(:C) UNWIND [p] AS x RETURN x", "MATCH p = (:A)-->()-->(:C) RETURN p AS x"},
      {"MATCH p = (n) UNWIND [p] AS x RETURN x ORDER BY id(n)", "MATCH p = (n) RETURN p AS x ORDER BY id(n)"},
      // Inside a list or map, and compared with the path itself.
      {"MATCH p = (:A)-->() UNWIND [[p, 1]] AS x RETURN x", "MATCH p = (:A)-->() RETURN [p, 1] AS x"},
      {"MATCH p = (:A)-->() UNWIND [{k: p}] AS x RETURN x.k", "MATCH p = (:A)-->() RETURN p AS x"},
      {"MATCH p = (:A)-->() UNWIND [p, p] AS x RETURN x = p, x <> p",
       "MATCH p = (:A)-->() UNWIND [1, 2] AS i RETURN p = p, p <> p"},
      {"MATCH p = (:A)-->() UNWIND [p] AS x RETURN nodes(x), relationships(x)",
       "MATCH p = (:A)-->() RETURN nodes(p), relationships(p)"},
      // Over variable-length relationships, in either direction, mixed with
      // single ones and of no hops at all.
      {"MATCH p = (:A)-[*]->(m) UNWIND [p] AS x RETURN x ORDER BY m.n",
       "MATCH p = (:A)-[*]->(m) RETURN p AS x ORDER BY m.n"},
      {"MATCH p = (:C)<-[:S]-()<-[*0..]-(a) UNWIND [p] AS x RETURN x ORDER BY a.n",
       "MATCH p = (:C)<-[:S]-()<-[*0..]-(a) RETURN p AS x ORDER BY a.n"},
      {"MATCH p = (:B)-[*0..1]-(m) UNWIND [p] AS x RETURN x ORDER BY m.n",
       "MATCH p = (:B)-[*0..1]-(m) RETURN p AS x ORDER BY m.n"},
      // Unbound by an OPTIONAL MATCH: null, whether or not its first node is
      // bound before.
      {"OPTIONAL MATCH p = (:Nope)-->() UNWIND [p] AS x RETURN x", "OPTIONAL MATCH p = (:Nope)-->() RETURN p AS x"},
      {"MATCH (d:D) OPTIONAL MATCH p = (d)-->() UNWIND [p] AS x RETURN x",
       "MATCH (d:D) OPTIONAL MATCH p = (d)-->() RETURN p AS x"},
      {"MATCH (c:C) OPTIONAL MATCH p = (c)-[*]->() UNWIND [p] AS x RETURN x",
       "MATCH (c:C) OPTIONAL MATCH p = (c)-[*]->() RETURN p AS x"},
      {"MATCH (a:A) OPTIONAL MATCH p = (a)-->()-[*]->(:C) UNWIND [p] AS x RETURN x",
       "MATCH (a:A) OPTIONAL MATCH p = (a)-->()-[*]->(:C) RETURN p AS x"},
      // Carried in by WITH.
      {"MATCH p = (:A)-->() WITH p UNWIND [p] AS x RETURN x", "MATCH p = (:A)-->() RETURN p AS x"},
      {"MATCH p = (:A)-[*]->(m) WITH p, m UNWIND [p] AS x RETURN x ORDER BY m.n",
       "MATCH p = (:A)-[*]->(m) RETURN p AS x ORDER BY m.n"},
      {"MATCH (a:A) OPTIONAL MATCH p = (a)<--() WITH p UNWIND [p] AS x RETURN x", "RETURN null AS x"},
  };
  for (const Pair& c : cases) expect_same(c);
  EXPECT_THAT(json_rows("MATCH p = (:A)-[*]->(:C) UNWIND [p] AS x RETURN x"),
              ::testing::HasSubstr(
                  R"("properties":{"w":5},"start":1,"type":"R"},{"elementId":"2","identity":2,"labels":["B"])"));
}

// A later MATCH's WHERE reads a path bound before it as a whole value.
TEST_F(CapiStagedPathValues, ConditionsReadCarriedPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH p = ()-->(:B) WITH p MATCH (c:C) WHERE p IS NOT NULL RETURN count(*)", "[[1]]"},
      {"MATCH p = (:A)-[*]->() WITH p MATCH q = (:A)-[*]->(:C) WHERE p = q RETURN length(p)", "[[2]]"},
      {"MATCH p = (:A)-[*]->() WITH p MATCH q = (:A)-[*]->(:C) WHERE p <> q RETURN length(p)", "[[1]]"},
      {"MATCH p = ()-[:S]->() WITH p MATCH (a:A) WHERE [p] = [p] RETURN a.n", "[[1]]"},
      {"MATCH (a:A) OPTIONAL MATCH p = (a)<--() WITH p MATCH (c:C) WHERE p IS NULL RETURN c.n", "[[3]]"},
      {"MATCH p = ()-[:S]->() WITH p MATCH (c:C) OPTIONAL MATCH (c)<--(z) WHERE p IS NULL RETURN z", "[[null]]"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(json_rows(script), expected) << script;
}

// After a write of the statement, and a write after the path is unwound:
// the value shows what the statement left.
TEST_F(CapiStagedPathValues, PathsAroundWrites) {
  const Pair cases[] = {
      {"CREATE (:E)-[:T]->(:F) WITH * MATCH p = (:E)-->() UNWIND [p] AS x RETURN x",
       "MATCH p = (:E)-->() RETURN p AS x"},
      {"MATCH p = (a:A)-->() UNWIND [p] AS x SET a.n = 10 RETURN x", "MATCH p = (:A)-->() RETURN p AS x"},
      {"MATCH p = (a:A)-->()-->() UNWIND [[p]] AS x SET a.n = 11 RETURN x",
       "MATCH p = (:A)-->()-->() RETURN [p] AS x"},
      {"MATCH p = (a:A)-[*2]->() SET a.n = 12 WITH p UNWIND [p] AS x RETURN x",
       "MATCH p = (:A)-[*2]->() RETURN p AS x"},
  };
  // The writing statement runs first; RETURN then reads what it left.
  for (const Pair& c : cases) {
    const std::string staged = json_rows(c.staged);
    EXPECT_EQ(staged, json_rows(c.reference)) << c.staged;
    EXPECT_THAT(staged, ::testing::StartsWith("[[")) << c.staged;
  }
  EXPECT_EQ(json_rows("MATCH (a:A) RETURN a.n"), "[[12]]");
}

}  // namespace
