// A WHERE equality between a pattern node's property and a value of the row
// (a list element, a map entry, an arithmetic of row values), and the same
// value written in the node's inline map, find the node by that value
// through the property indexes instead of filtering every node of the
// label for every row. The rows are Cypher's equality: 1 equals 1.0, lists
// by value, booleans and texts their like, null nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "capi/base_binds_sql.h"
#include "capi/script_results.h"
#include "capi/sqlite_steps.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

// Row i of the list holds [i, value]; the P node whose k equals the value,
// if any, is p<i> (p1 for row 8 too).
constexpr const char* kRows =
    "[[1, 1.0], [2, 'x'], [3, [1.0, 2]], [4, true], [5, null], [6, 2.5], [7, '1'], [8, 1], [9, [2, 1]]]";
constexpr const char* kFound = R"([[1,"p1"],[2,"p2"],[3,"p3"],[4,"p4"],[6,"p6"],[7,"p7"],[8,"p1"]])";

class CapiRowValueLookup : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE INDEX FOR (p:P) ON (p.k);"
                       "CREATE (:P {k: 1, n: 'p1'}), (:P {k: 'x', n: 'p2'}), (:P {k: [1, 2], n: 'p3'}),"
                       " (:P {k: true, n: 'p4'}), (:P {n: 'p5'}), (:P {k: 2.5, n: 'p6'}), (:P {k: '1', n: 'p7'}),"
                       " (:Q {k: 1, n: 'q1'}), (:Q {k: 'x', n: 'q2'})",
                       &err),
              0)
        << take_error(err);
  }

  std::string run(const std::string& text) { return json_rows(text.c_str()); }

  std::string base_sql(const std::string& text) { return last_base_sql(db_, text); }

  // The SQLite instructions (to the hundred) of `statement` over $rows, whose
  // rows must be `expected`.
  std::int64_t instructions(const char* statement, const char* rows, const char* expected) {
    SqliteSteps steps(db_->db->connection().get());
    nuxo_query_params* params = nuxo_query_params_new();
    EXPECT_EQ(nuxo_query_params_set_json(params, {reinterpret_cast<const uint8_t*>("rows"), 4},
                                         {reinterpret_cast<const uint8_t*>(rows), std::char_traits<char>::length(rows)},
                                         nullptr),
              NUXO_OK);
    const NuxoExecOptions options{0, 0, params};
    EXPECT_EQ(json_rows_on(db_, statement, &options), expected) << statement;
    nuxo_query_params_free(params);
    return steps.count();
  }
};

// Each spelling of the key finds the rows of the filter, by a lookup of the
// node (never a scan of the label's nodes per row).
TEST_F(CapiRowValueLookup, ListElementKeysFindTheFilteredRows) {
  const char* spellings[] = {
      "MATCH (a:P) WHERE a.k = c[1]",
      "MATCH (a:P) WHERE c[1] = a.k",
      "MATCH (a:P {k: c[1]})",
      "MATCH (a:P) WHERE a.n STARTS WITH 'p' AND a.k = c[1]",
  };
  for (const char* match : spellings) {
    const std::string read = std::string("UNWIND ") + kRows + " AS c " + match + " RETURN c[0] AS i, a.n ORDER BY i";
    EXPECT_EQ(run(read), kFound) << read;
    EXPECT_NE(base_sql(read).find("\"__lk_a\""), std::string::npos) << read;
  }
}

// Map entries, arithmetic of row values and values carried by a WITH.
TEST_F(CapiRowValueLookup, OtherRowValues) {
  const std::pair<std::string, const char*> cases[] = {
      {"UNWIND [{i: 1, v: {w: 1.0}}, {i: 2, v: {w: 'x'}}, {i: 3, v: {w: null}}] AS c MATCH (a:P {k: c.v.w})"
       " RETURN c.i AS i, a.n ORDER BY i",
       R"([[1,"p1"],[2,"p2"]])"},
      {"UNWIND [[1, 0.25], [2, 2], [3, 1.25], [4, 2.25]] AS c MATCH (a:P) WHERE a.k = c[1] * 2 - c[0] + 0.5"
       " RETURN c[0] AS i, a.n ORDER BY i",
       R"([[2,"p6"],[4,"p1"]])"},
      {"UNWIND [0, 1] AS z MATCH (a:P) WHERE a.k = z + 1 RETURN z, a.n ORDER BY z", R"([[0,"p1"]])"},
      {"MATCH (q:Q) WITH q, [q.k, q.n] AS c MATCH (a:P) WHERE a.k = c[0] RETURN c[1] AS q, a.n ORDER BY q",
       R"([["q1","p1"],["q2","p2"]])"},
  };
  for (const auto& [read, expected] : cases) {
    EXPECT_EQ(run(read), expected) << read;
    EXPECT_NE(base_sql(read).find("\"__lk_a\""), std::string::npos) << read;
  }
}

// Before a write: MERGE and CREATE after two keyed MATCHes write once per
// row the filter finds.
TEST_F(CapiRowValueLookup, BeforeAWrite) {
  const std::string merge = "UNWIND [[1, 1.0], [2, 'x'], [3, 'x'], [4, null], [5, 7]] AS c"
                            " MATCH (a:P) WHERE a.k = c[1] MATCH (b:Q {k: c[1]}) MERGE (a)-[:R]->(b)";
  EXPECT_NE(base_sql(merge).find("\"__lk_a\""), std::string::npos) << base_sql(merge);
  EXPECT_NE(base_sql(merge).find("\"__lk_b\""), std::string::npos);
  EXPECT_EQ(run(merge + " RETURN count(*) AS n"), "[[3]]");
  EXPECT_EQ(run("MATCH (a)-[r:R]->(b) RETURN a.n, b.n, count(r) ORDER BY a.n"), R"([["p1","q1",1],["p2","q2",1]])");
  EXPECT_EQ(run(std::string("UNWIND ") + kRows + " AS c MATCH (a:P) WHERE a.k = c[1] CREATE (a)-[:S {i: c[0]}]->(a)" +
                " RETURN count(*) AS n"),
            "[[7]]");
  EXPECT_EQ(run("MATCH (a)-[s:S]->(a) RETURN s.i, a.n ORDER BY s.i"),
            R"([[1,"p1"],[2,"p2"],[3,"p3"],[4,"p4"],[6,"p6"],[7,"p7"],[8,"p1"]])");
}

// The lookup searches the property indexes by value: the index the user made
// for texts, the number index for numbers.
TEST_F(CapiRowValueLookup, PlanSearchesTheIndex) {
  const std::string read = "EXPLAIN UNWIND [[1, 'x']] AS c MATCH (a:P) WHERE a.k = c[1] RETURN a.n";
  const std::string plan = compact_explain_on(db_, read);
  for (const char* step : {"SEARCH __lk_a USING INTEGER PRIMARY KEY", "USING COVERING INDEX idx_np_p_k_txt_full (value=?)",
                           "USING COVERING INDEX idx_np_key_num (key_id=? AND value=?)"}) {
    EXPECT_NE(plan.find(step), std::string::npos) << step << " in " << plan;
  }
}

// The work of a keyed statement follows its rows, not the nodes of the label:
// a number or a text never reads the key's entries of other types, nor the
// numbers near it that only a huge value could equal. (A list or boolean
// value is compared with each tagged entry of the key.) Counted in SQLite
// instructions before and after 2,000 more :P nodes that no row finds, each
// statement as the host sends it, its rows a parameter.
TEST_F(CapiRowValueLookup, WorkFollowsTheRowsNotTheLabel) {
  struct Case {
    const char* statement;
    const char* rows;
    const char* expected;
  };
  const Case cases[] = {
      {"UNWIND $rows AS c MATCH (a:P) WHERE a.k = c[0] MATCH (b:P) WHERE b.k = c[1] MERGE (a)-[:R]->(b)"
       " RETURN a.n, b.n ORDER BY a.n",
       R"([[1, 2.5], [9007199254740993, 1], ["x", 1.0]])", R"([["p1","p6"],["p2","p1"]])"},
      {"UNWIND $rows AS c MATCH (a:P {k: c.v}) RETURN a.n ORDER BY a.n", R"([{"v": 1.0}, {"v": "x"}, {"v": 2.5}])",
       R"([["p1"],["p2"],["p6"]])"},
  };
  std::int64_t few[std::size(cases)];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    few[i] = instructions(cases[i].statement, cases[i].rows, cases[i].expected);
  }
  char* err = nullptr;
  ASSERT_EQ(nuxo_run(db_, "UNWIND range(1, 1000) AS i CREATE (:P {k: 100 + i}), (:P {k: 'y' + i})", &err), NUXO_OK)
      << take_error(err);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_LT(instructions(cases[i].statement, cases[i].rows, cases[i].expected), few[i] * 3 / 2)
        << cases[i].statement;
  }
}

// The lookup computes a row value once per branch, not once per test of it: a
// costly key written in the WHERE costs less than twice what it costs carried
// by a WITH.
TEST_F(CapiRowValueLookup, CostlyRowValueIsComputedOnce) {
  const char* rows = "[[1], [2], [1]]";
  const char* key = "size([x IN range(1, 400) WHERE x + c[0] > 0]) - 400 + c[0]";
  const std::string in_where =
      std::string("UNWIND $rows AS c MATCH (a:P) WHERE a.k = ") + key + " RETURN a.n ORDER BY a.n";
  const std::string by_with =
      std::string("UNWIND $rows AS c WITH ") + key + " AS v MATCH (a:P) WHERE a.k = v RETURN a.n ORDER BY a.n";
  EXPECT_NE(base_sql(std::string("UNWIND [[1]] AS c MATCH (a:P) WHERE a.k = ") + key + " RETURN a.n").find("\"__lk_a\""),
            std::string::npos);
  const std::int64_t carried = instructions(by_with.c_str(), rows, R"([["p1"],["p1"]])");
  EXPECT_LT(instructions(in_where.c_str(), rows, R"([["p1"],["p1"]])"), carried * 2) << carried;
}

// A key computed from row values costs about what the row's own elements
// cost: it is computed once per row and looked up for all rows at once.
TEST_F(CapiRowValueLookup, ComputedKeyCostsAsTheElementsDo) {
  std::string rows = "[";
  for (int i = 0; i < 200; ++i) rows += std::string(i == 0 ? "" : ", ") + (i % 2 == 0 ? "[1, 2.5]" : "[2.5, 1.0]");
  rows += "]";
  const char* elements = "UNWIND $rows AS c MATCH (a:P) WHERE a.k = c[0] MATCH (b:P) WHERE b.k = c[1]"
                         " MERGE (a)-[:R]->(b) RETURN count(*) AS n";
  const char* computed = "UNWIND $rows AS c MATCH (a:P) WHERE a.k = c[0] + 0 MATCH (b:P) WHERE b.k = c[1] * 1"
                         " MERGE (a)-[:R]->(b) RETURN count(*) AS n";
  const std::int64_t plain = instructions(elements, rows.c_str(), "[[200]]");
  EXPECT_LT(instructions(computed, rows.c_str(), "[[200]]"), plain * 2) << plain;
  EXPECT_EQ(run("MATCH (a)-[r:R]->(b) RETURN a.n, b.n, count(r) ORDER BY a.n"), R"([["p1","p6",1],["p6","p1",1]])");
}

// An inline value is any expression, as in the WHERE.
TEST_F(CapiRowValueLookup, InlineValuesAreExpressions) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND ['X', 'y'] AS s MATCH (a:P {k: toLower(s)}) RETURN a.n", R"([["p2"]])"},
      {"WITH 1 AS x MATCH (a:P {k: x + 1.5}) RETURN a.n", R"([["p6"]])"},
      {"MATCH (a:P {k: 1}) OPTIONAL MATCH (b:Q {k: a.k + 1}) RETURN a.n, b.n", R"([["p1",null]])"},
      {"MATCH (a:P {k: 1}) OPTIONAL MATCH (b:Q {k: a.k * 1}) RETURN a.n, b.n", R"([["p1","q1"]])"},
      {"MATCH (n:P {k: {a: 1}}) RETURN n.n", "[]"},
  };
  for (const auto& [read, expected] : cases) EXPECT_EQ(run(read), expected) << read;
}

}  // namespace NUXO_FILE_LOCAL
