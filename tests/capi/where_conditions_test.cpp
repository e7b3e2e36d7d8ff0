// A WHERE takes any boolean expression a WITH item computes: CASE on either
// side of a comparison or IN, CASE with predicates for branches, exists() of
// a value, computed lists, rand(), temporal components; and the WHERE of
// EXISTS { pattern WHERE ... } takes IN, the string tests and any expression
// over its pattern's variables. Each condition gives the same rows on every
// road a WHERE takes.
#include <gtest/gtest.h>

#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiWhereConditions : public ScriptTest {
 protected:
  // (:L {i: 1})-[:R {w: 1}]->(:L {i: 2})-[:R {w: 2}]->(:M {i: 3}).
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(rows("CREATE (a:L {i: 1, b: true, s: 'abc', d: date('2024-03-05'), x: 1})-[:R {w: 1}]->"
                   "(b:L {i: 2, b: false, s: 'b,c', d: date('2024-04-06')}), (b)-[:R {w: 2}]->(:M {i: 3, s: 'xyz'})"),
              "error: query produced no result tables");
  }
};

TEST_F(CapiWhereConditions, EveryRoadTakesTheCondition) {
  struct Case {
    const char* condition;  // over n
    const char* expected;   // n.i in order
  };
  const Case cases[] = {
      {"CASE WHEN n.b THEN n.i ELSE 0 END >= 1", "[[1]]"},
      {"1 <= CASE WHEN n.b THEN n.i ELSE 0 END", "[[1]]"},
      {"CASE n.i WHEN 1 THEN 'a' ELSE 'b' END = 'a'", "[[1]]"},
      {"CASE WHEN n.b THEN n.i ELSE 0 END IN [1, 2]", "[[1]]"},
      {"n.i IN CASE WHEN n.b THEN [1] ELSE [3] END", "[[1],[3]]"},
      {"CASE WHEN n.b THEN n.i > 0 ELSE n.i > 2 END", "[[1],[3]]"},
      {"exists(n.x)", "[[1]]"},
      {"exists(n.x) OR n.i = 3", "[[1],[3]]"},
      {"NOT exists(n.x)", "[[2],[3]]"},
      {"'b' IN split(n.s, ',')", "[[2]]"},
      {"rand() IS NOT NULL", "[[1],[2],[3]]"},
      {"rand() < 2 AND n.i > 1", "[[2],[3]]"},
      {"n.d.day > 5", "[[2]]"},
      {"EXISTS { (n)-->(c) WHERE c.i IN [2, 3] }", "[[1],[2]]"},
      {"EXISTS { (n)-->(c) WHERE c.s CONTAINS 'y' }", "[[2]]"},
      {"EXISTS { (n)-->(c) WHERE c.s STARTS WITH 'b' }", "[[1]]"},
      {"EXISTS { (n)-->(c) WHERE c.s ENDS WITH 'z' }", "[[2]]"},
      {"EXISTS { (n)-->(c) WHERE CASE WHEN c.b THEN 1 ELSE 0 END = 0 }", "[[1],[2]]"},
      {"EXISTS { (n)-[r]->(c) WHERE r.w + c.i = 5 }", "[[2]]"},
      {"EXISTS { (n)-->(c) WHERE labels(c) = ['M'] }", "[[2]]"},
      {"EXISTS { (n)-->(c) WHERE exists((c)-->()) }", "[[1]]"},
  };
  const std::string roads[] = {
      "MATCH (n) WHERE {} RETURN n.i ORDER BY n.i",
      "MATCH (n) WITH n WHERE {} RETURN n.i ORDER BY n.i",
      "MATCH (n) WHERE {} SET n.seen = true RETURN n.i ORDER BY n.i",
      "MATCH (n) WHERE EXISTS { (n) WHERE {} } RETURN n.i ORDER BY n.i",
      "MATCH (n) WHERE EXISTS { MATCH (n) WHERE {} RETURN 1 } RETURN n.i ORDER BY n.i",
  };
  for (const std::string& road : roads) {
    for (const Case& c : cases) {
      std::string script = road;
      script.replace(script.find("{}"), 2, c.condition);
      EXPECT_EQ(json_rows(script.c_str()), c.expected) << script;
    }
  }
}

// The WHERE inside a pattern reads only what its pattern names (refused at
// start otherwise); the form that reads the enclosing query's variables
// answers.
TEST_F(CapiWhereConditions, ExistsWhereReadingEnclosingVariablesHasAForm) {
  EXPECT_EQ(json_rows("MATCH (a)-->(b) WHERE EXISTS { MATCH (b)-->(c) WHERE c.i > a.i RETURN 1 } RETURN a.i"), "[[1]]");
  EXPECT_EQ(json_rows("MATCH (a)-->(b) WHERE EXISTS { (b)-->(c) WHERE c.i > b.i } RETURN a.i"), "[[1]]");
  EXPECT_EQ(json_rows("MATCH (a) WHERE EXISTS { (a)-->(c) WHERE [x IN [c.i] WHERE x > 2] <> [] } RETURN a.i"),
            "[[2]]");
}

// A long chain of AND or OR conditions runs on every road, past the depth
// that one SQL expression takes when its terms nest one per level.
TEST_F(CapiWhereConditions, LongConditionChainsRun) {
  std::string any_of = "n.i = 3";
  std::string all_of = "n.i > 0";
  for (int k = 1; k < 1'200; ++k) {
    any_of += " OR n.i = " + std::to_string(-k);
    all_of += " AND n.i <> " + std::to_string(k + 3);
  }
  const std::string roads[] = {
      "MATCH (n) WHERE {} RETURN n.i ORDER BY n.i",
      "MATCH (n) WITH n WHERE {} RETURN n.i ORDER BY n.i",
      "MATCH (n) WHERE {} SET n.seen = true RETURN n.i ORDER BY n.i",
      "MATCH (n) WHERE EXISTS { (n) WHERE {} } RETURN n.i ORDER BY n.i",
      "MATCH (n) RETURN n.i, {} AS t ORDER BY n.i",
  };
  const char* const expected[][2] = {
      {"[[3]]", "[[1],[2],[3]]"},
      {"[[3]]", "[[1],[2],[3]]"},
      {"[[3]]", "[[1],[2],[3]]"},
      {"[[3]]", "[[1],[2],[3]]"},
      {"[[1,false],[2,false],[3,true]]", "[[1,true],[2,true],[3,true]]"},
  };
  for (std::size_t i = 0; i < std::size(roads); ++i) {
    for (std::size_t j = 0; j < 2; ++j) {
      std::string script = roads[i];
      script.replace(script.find("{}"), 2, j == 0 ? any_of : all_of);
      EXPECT_EQ(json_rows(script.c_str()), expected[i][j]) << roads[i] << (j == 0 ? " OR" : " AND");
    }
  }
}

// A WHERE of many property tests answers on every road, however they are
// joined: SQLite joins at most 64 tables in one SELECT and reads at most 200.
class CapiManyPropertyTests : public ScriptTest {};

// `term` with every "$v" replaced by `var` and every "$i" by `i`.
std::string instance(std::string term, char var, int i) {
  for (std::size_t at = term.find("$v"); at != std::string::npos; at = term.find("$v")) term.replace(at, 2, 1, var);
  for (std::size_t at = term.find("$i"); at != std::string::npos; at = term.find("$i")) {
    term.replace(at, 2, std::to_string(i));
  }
  return term;
}

TEST_F(CapiManyPropertyTests, EveryShapeAnswers) {
  constexpr int kKeys = 250;
  std::string props;
  for (int i = 0; i < kKeys; ++i) props += instance(i == 0 ? "p$i: $i" : ", p$i: $i", 'n', i);
  ASSERT_EQ(rows(("CREATE (:P {" + props + "})-[:R {" + props + "}]->(:P {" + props + "}), (:P {p0: 0})").c_str()),
            "error: query produced no result tables");
  // `term` for i below kKeys, over each of `vars` in turn, joined by `join`.
  const auto chain = [&](const std::string& vars, const char* term, const char* join) {
    std::string out;
    for (int i = 0; i < kKeys; ++i) {
      if (i > 0) out += join;
      out += instance(term, vars[static_cast<std::size_t>(i) % vars.size()], i);
    }
    return out;
  };
  const std::string all_n = chain("n", "$v.p$i = $i", " AND ");
  struct Case {
    std::string script;
    const char* expected;
  };
  const Case cases[] = {
      {"MATCH (n) WHERE " + all_n + " RETURN count(*)", "[[2]]"},
      {"MATCH (n) WHERE " + all_n + " AND n.p0 = -1 RETURN count(*)", "[[0]]"},
      {"MATCH (n)-->(m) WHERE " + chain("nm", "$v.p$i = $i", " AND ") + " RETURN count(*)", "[[1]]"},
      {"MATCH (n)-[r]->(m) WHERE " + chain("nrm", "$v.p$i = $i", " AND ") + " RETURN count(*)", "[[1]]"},
      {"MATCH (n)-->(m) WHERE " + chain("nm", "($v.p$i = $i OR $v.q$i = 1)", " AND ") + " RETURN count(*)",
       "[[1]]"},
      {"MATCH (n) WHERE " + chain("n", "($v.p$i = $i OR $v.q$i = 1)", " AND ") + " RETURN count(*)", "[[2]]"},
      {"MATCH (n) WHERE " + chain("n", "$v.p$i >= $i", " AND ") + " RETURN count(*)", "[[2]]"},
      {"MATCH (n) WHERE " + chain("n", "$v.p$i IN [$i, -1]", " AND ") + " RETURN count(*)", "[[2]]"},
      {"MATCH (n) WHERE " + chain("n", "$v.p$i IS NOT NULL", " AND ") + " RETURN count(*)", "[[2]]"},
      {"MATCH (n) WHERE " + chain("n", "$v.q$i IS NULL", " AND ") + " RETURN count(*)", "[[3]]"},
      {"MATCH (n) WHERE NOT (" + all_n + ") RETURN count(*)", "[[0]]"},
      {"MATCH (n) WHERE (" + all_n + ") OR n.p0 = 0 RETURN count(*)", "[[3]]"},
      {"MATCH (n)-[r*1..2]->() WHERE all(x IN r WHERE " + chain("x", "$v.p$i = $i", " AND ") +
           ") RETURN count(*)",
       "[[1]]"},
      {"OPTIONAL MATCH (n) WHERE " + all_n + " RETURN count(n)", "[[2]]"},
      {"MATCH (x {p0: 0}) OPTIONAL MATCH (x)-->(n) WHERE " + all_n + " RETURN count(n)", "[[1]]"},
      {"MATCH (n) WITH n WHERE " + all_n + " RETURN count(*)", "[[2]]"},
      {"MATCH (n) WHERE " + all_n + " SET n.seen = 1 RETURN count(*)", "[[2]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_rows(c.script.c_str()), c.expected) << c.script.substr(0, 120);
}

// exists() of a value and a temporal component under an aggregate are
// values too.
TEST_F(CapiWhereConditions, ValueTestsAndComponentsAsValues) {
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"MATCH (n) WITH n, exists(n.x) AS t RETURN n.i, t ORDER BY n.i", "[[1,true],[2,false],[3,false]]"},
      {"MATCH (n) RETURN n.i, exists(n.x) AS t ORDER BY n.i", "[[1,true],[2,false],[3,false]]"},
      {"MATCH (n) RETURN n.i ORDER BY exists(n.x), n.i", "[[2],[3],[1]]"},
      {"MATCH (n) RETURN CASE WHEN exists(n.x) THEN n.i ELSE 0 END AS c ORDER BY c", "[[0],[0],[1]]"},
      {"MATCH (n) SET n.y = 1 RETURN n.i, exists(n.y) AND NOT exists(n.z) AS t ORDER BY n.i",
       "[[1,true],[2,true],[3,true]]"},
      {"MATCH (n) RETURN count(n.d.day), sum(n.d.day), collect(n.d.month)", "[[2,11,[3,4]]]"},
      {"MATCH (n) WITH n RETURN count(n.d.day) AS c", "[[2]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
}

}  // namespace
