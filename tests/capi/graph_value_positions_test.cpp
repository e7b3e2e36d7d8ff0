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
      {"reverse(p) IS NOT NULL AND size(nodes(p)) = 2", "[[1]]"},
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

}  // namespace NUXO_FILE_LOCAL
