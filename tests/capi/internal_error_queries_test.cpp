// Valid queries that once failed with an engine or SQLite text (a named
// path with no columns to rebuild it from, an ORDER BY column that was never
// selected, a row number a grouped row lacks, a column SQLite renamed, a
// statement without a driver): each is answered, or refused at start in
// Cypher terms where its meaning is a type error.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

struct Case {
  const char* script;
  const char* expected;  // JSON rows
};

class CapiInternalErrorQueries : public ScriptTest {
 protected:
  // A cycle b -T-> x -T-> c -R-> b, with b -S-> c and c -R-> (:C {i: 4}).
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (b:B {i: 1})-[:T]->(x {i: 2})-[:T]->(c:C {i: 3})-[:R {w: 5}]->(b), (b)-[:S]->(c), "
                       "(c)-[:R {w: 7}]->(:C {i: 4})",
                       nullptr),
              NUXO_OK);
  }

  void check(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
  }
};

// "Internal error: named path 0 has no binds columns to rebuild it from".
TEST_F(CapiInternalErrorQueries, OptionalNamedPaths) {
  const Case cases[] = {
      // A walk and a relationship closing a cycle between the same nodes.
      {"MATCH (a:B) OPTIONAL MATCH p = (a)-[:T*2]->(c)-[:R]->(a) "
       "RETURN length(p), [n IN nodes(p) | n.i], [r IN relationships(p) | type(r)]",
       R"([[3,[1,2,3,1],["T","T","R"]]])"},
      {"MATCH (a:B) OPTIONAL MATCH p = (a)-[:T*3]->(c)-[:R]->(a) RETURN length(p), nodes(p), relationships(p)",
       "[[null,null,null]]"},
      {"MATCH (a:B) OPTIONAL MATCH p = (a)-[:T]->()-[:T*1]->(c)-[:R]->(a) RETURN length(p)", "[[3]]"},
      // A path from a node a value names.
      {"WITH null AS a OPTIONAL MATCH p = (a)-[r]->() RETURN nodes(p), nodes(null)", "[[null,null]]"},
      {"WITH null AS a OPTIONAL MATCH p = (a)-[r]->() RETURN relationships(p), relationships(null)", "[[null,null]]"},
      {"MATCH (a:B) WITH a AS v OPTIONAL MATCH p = (v)-[:S]->() RETURN [n IN nodes(p) | n.i], length(p)",
       "[[[1,3],1]]"},
      {"MATCH (a:B) WITH a AS v OPTIONAL MATCH p = (v)-[:NONE]->() RETURN p", "[[null]]"},
  };
  check(cases);
}

// SQLite's "no such column: "a"": ORDER BY a variable the RETURN leaves out.
TEST_F(CapiInternalErrorQueries, OrderByAVariableNotReturned) {
  const Case cases[] = {
      {"MATCH (a:C)-[*1..2]->(b) RETURN a.i AS i ORDER BY a", "[[3],[3],[3],[3]]"},
      {"MATCH (a)-->(b) RETURN a.i AS i, b.i AS j ORDER BY a DESC, j", "[[3,1],[3,4],[2,3],[1,2],[1,3]]"},
      {"MATCH (a)-[r]->(b) RETURN b.i AS j ORDER BY r DESC", "[[4],[3],[1],[3],[2]]"},
      {"MATCH (a:C) WITH a.i AS i ORDER BY a DESC RETURN i", "[[4],[3]]"},
      {"MATCH (a:C) SET a.seen = true RETURN a.i AS i ORDER BY a DESC", "[[4],[3]]"},
  };
  check(cases);
}

// "no such column: b.__rn": a WHERE after an aggregating WITH whose value
// may be a path reference.
TEST_F(CapiInternalErrorQueries, WhereAfterAnAggregateOverPaths) {
  const Case cases[] = {
      {"MATCH p = (a:B)-[:S]->(c:C) WITH c, count(*) AS n WHERE any(q IN [2] WHERE q = c.i) RETURN c.i", "[]"},
      {"MATCH p = (a:B)-[:S]->(c:C) WITH c, count(*) AS n WHERE any(q IN [3] WHERE q = c.i) RETURN c.i, n",
       "[[3,1]]"},
      {"MATCH p = (a)-[:R]->(c:C) WITH c, count(*) AS n ORDER BY n DESC LIMIT 1 WHERE all(q IN [n] WHERE q = 1) "
       "RETURN c.i",
       "[[4]]"},
  };
  check(cases);
}

// "no such column: b0.true": SQLite names no column of a subquery `true`
// or `false`.
TEST_F(CapiInternalErrorQueries, VariablesNamedTrueOrFalse) {
  const Case cases[] = {
      {"UNWIND [1, 2] AS `true` RETURN sum(`true`)", "[[3]]"},
      {"WITH 1 AS `true` RETURN count(`true`)", "[[1]]"},
      {"UNWIND [1, 2] AS `true` WITH `true` ORDER BY `true` DESC RETURN collect(`true`)", "[[[2,1]]]"},
      {"UNWIND [2, 1, 2] AS `FALSE` WITH DISTINCT `FALSE` RETURN `FALSE` ORDER BY `FALSE`", "[[1],[2]]"},
      {"UNWIND [1, 2] AS `true` RETURN `true`, count(*) ORDER BY `true`", "[[1,1],[2,1]]"},
      {"UNWIND [2, 1] AS `false` RETURN * ORDER BY `false`", "[[1],[2]]"},
      {"UNWIND [2, 1] AS x RETURN sum(x) AS `true`", "[[3]]"},
      {"MATCH (`true`:B)-->(`false`) RETURN `false`.i ORDER BY `false`.i", "[[2],[3]]"},
      {"UNWIND [1, 2] AS `true` CREATE (n:N {v: `true`}) RETURN sum(n.v)", "[[3]]"},
  };
  check(cases);
  EXPECT_EQ(column_names("UNWIND [1] AS `true` RETURN `true`, sum(`true`)"),
            (std::vector<std::string>{"true", "sum(true)"}));
}

// "statement has no driver (MATCH/UNWIND/CALL) and no writes/return": an
// UNWIND of what an OPTIONAL MATCH bound.
TEST_F(CapiInternalErrorQueries, UnwindAfterOptionalMatch) {
  const Case cases[] = {
      {"OPTIONAL MATCH (n:NONE) UNWIND keys(n) AS x RETURN DISTINCT x AS theProps", "[]"},
      {"OPTIONAL MATCH ()-[r:NONE]-() UNWIND keys(r) AS x RETURN DISTINCT x AS theProps", "[]"},
      {"OPTIONAL MATCH (n:B) UNWIND keys(n) AS x RETURN DISTINCT x AS theProps", R"([["i"]])"},
      {"OPTIONAL MATCH ()-[r:R]->() UNWIND keys(r) AS x RETURN DISTINCT x AS theProps", R"([["w"]])"},
  };
  check(cases);
  nuxo_db* empty = nullptr;
  ASSERT_EQ(nuxo_open(nullptr, &empty, nullptr), NUXO_OK);
  EXPECT_EQ(json_rows_on(empty, "OPTIONAL MATCH (n) RETURN keys(n)"), "[[null]]");
  EXPECT_EQ(json_rows_on(empty, "OPTIONAL MATCH (n) UNWIND keys(n) AS x RETURN DISTINCT x AS theProps"), "[]");
  nuxo_close(empty);
}

// A meaningless operand of a known kind ("no such column: b.r__w",
// "Internal error: a graph variable was read where the staged row holds
// none") is a type error, refused before anything runs.
TEST_F(CapiInternalErrorQueries, TypeErrorsRefusedAtStart) {
  struct Refusal {
    const char* statement;
    const char* error;
    const char* location;
  };
  const Refusal refusals[] = {
      {"MATCH (a)-[r:R*2]->(b) RETURN r.w",
       "InvalidArgumentType: property access expects a node, relationship, map or null, got r (a list)", "2:31"},
      {"MATCH (a)-[r:T*1..2]->(b) RETURN type(r)",
       "InvalidArgumentType: type() expects a relationship or null, got r (a list)", "2:39"},
      {"MATCH (n:B) SET n.v = toString(n)",
       "InvalidArgumentType: toString() expects a scalar, temporal value or null, got n (a node)", "2:32"},
      {"MATCH ()-[r]->() RETURN toString(r)",
       "InvalidArgumentType: toString() expects a scalar, temporal value or null, got r (a relationship)", "2:34"},
  };
  for (const Refusal& r : refusals) {
    const std::string out = start_error(std::string("CREATE (:W);\n") + r.statement);
    EXPECT_TRUE(out.starts_with(std::string("Error: ") + r.error + "\n")) << r.statement << "\n" << out;
    EXPECT_NE(out.find(std::string("─[:") + r.location + "]"), std::string::npos) << r.statement << "\n" << out;
  }
  EXPECT_EQ(json_rows("MATCH (n:W) RETURN count(n)"), "[[0]]");
  // Where the kind is not known before it runs, the same type error comes
  // when it runs.
  EXPECT_EQ(rows("MATCH (n:B) UNWIND [n] AS m SET n.v = toString(m)"),
            "error: TypeError: InvalidArgumentValue: toString() expects a scalar, temporal, or null");
  EXPECT_EQ(json_rows("MATCH (a)-[r:R*1]->(b) RETURN r[0].w ORDER BY r[0].w"), "[[5],[7]]");
}

}  // namespace
