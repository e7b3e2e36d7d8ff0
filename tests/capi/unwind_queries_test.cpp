// UNWIND list reads through the C functions, from the script text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

using CapiUnwind = ScriptTest;

// Runs UNWIND scripts against the fixture's database and compares what comes back with fixed text.
// Results are read through rows(), which joins cells with commas and rows with bars, or
// json_rows(), which keeps JSON types apart; the batch test instead drives the execute, open,
// fetch and close calls itself. Parameters sit in a nuxo_query_params handle that the options
// point to, so the handle is freed only after the last run that uses those options.
TEST_F(CapiUnwind, RowsComeInListOrder) {
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"UNWIND [1, 2, 3] AS x RETURN x", "1|2|3"},
      {"UNWIND [3, 1, 2] AS x RETURN x", "3|1|2"},
      {"UNWIND [3, 1, 2] AS x RETURN x ORDER BY x", "1|2|3"},
      {"UNWIND range(1, 2) AS a UNWIND ['x', 'y'] AS b RETURN a, b", "1,x|1,y|2,x|2,y"},
      {"UNWIND range(5, 1, -2) AS x RETURN x", "5|3|1"},
      {"UNWIND [] AS x RETURN x", ""},
      {"UNWIND range(1, 3) AS x RETURN x SKIP 1 + 1", "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
  // The JSON form is used for mixed types because it shows the string quoted and null bare,
  // whereas rows() prints a string without quotes.
  EXPECT_EQ(json_rows("UNWIND [1, 'a', null] AS x RETURN x"), "[[1],[\"a\"],[null]]");
}

// A value that is not a list unwinds to one row holding it, whether written,
// carried or given as a parameter; null unwinds to none.
TEST_F(CapiUnwind, AValueThatIsNotAListIsOneRow) {
  // A CREATE without RETURN leaves no table to read, and rows() reports that as this text. The
  // message therefore means that the write ran, and the MATCH cases below depend on it.
  ASSERT_EQ(rows("CREATE (:N {v: 7, l: [1, 2]})"), "error: query produced no result tables");
  ASSERT_EQ(rows("CREATE (:A)-[:R {w: 3}]->(:B)"), "error: query produced no result tables");
  struct Case {
    const char* script;
    const char* expected;
  };
  // The JSON form separates no rows, "[]", from a row holding null, "[[null]]". In [[1, 2], null,
  // 'a'] the inner list gives two rows, null gives none and 'a' gives one, three in total.
  const Case cases[] = {
      {"UNWIND 5 AS x RETURN x", "[[5]]"},
      {"UNWIND null AS x RETURN x", "[]"},
      {"UNWIND {a: 1} AS x RETURN x.a", "[[1]]"},
      {"UNWIND date('2020-01-02') AS x RETURN toString(x)", R"([["2020-01-02"]])"},
      {"WITH [[1, 2], 5] AS l UNWIND l AS x UNWIND x AS y RETURN y", "[[1],[2],[5]]"},
      {"WITH [[1, 2], null, 'a'] AS l UNWIND l AS x UNWIND x AS y RETURN y", R"([[1],[2],["a"]])"},
      {"WITH 'abc' AS s UNWIND s AS x RETURN x", R"([["abc"]])"},
      {"WITH 2.5 AS f UNWIND f AS x RETURN x", "[[2.5]]"},
      {"MATCH (n:N) UNWIND n.v AS x RETURN x", "[[7]]"},
      {"MATCH (n:N) UNWIND n.l AS x RETURN x", "[[1],[2]]"},
      {"MATCH (n:N) UNWIND n.missing AS x RETURN x", "[]"},
      {"MATCH (n:N) UNWIND n AS x RETURN x.v", "[[7]]"},
      {"MATCH ()-[r:R]->() UNWIND r AS x RETURN x.w", "[[3]]"},
      {"UNWIND [1, 2] AS a WITH a, a * 10 AS b UNWIND b AS c RETURN a, c", "[[1,10],[2,20]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_rows(c.script), c.expected) << c.script;

  nuxo_query_params* params = nuxo_query_params_new();
  const std::string name = "p";
  const NuxoExecOptions with_p{0, 0, params};
  // Setting p again replaces its value, so one handle serves all three runs. The expected text is
  // the parameter's own JSON inside one row of one cell.
  for (const char* value : {"5", "\"x\"", "{\"k\":1}"}) {
    ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view(value), nullptr), NUXO_OK);
    EXPECT_EQ(json_rows("UNWIND $p AS x RETURN x", &with_p), std::string("[[") + value + "]]") << value;
  }
  nuxo_query_params_free(params);
}

TEST_F(CapiUnwind, RowLimitAndBatches) {
  // The script makes seven rows, but the limit of 2 in the options stops the result after 1 and 2.
  const NuxoExecOptions limit2{1, 2, nullptr};
  EXPECT_EQ(rows("UNWIND range(1, 7) AS x RETURN x", &limit2), "1|2");

  nuxo_table* table = nullptr;
  ASSERT_EQ(nuxo_exec_one(db_, "UNWIND range(1, 7) AS x RETURN x", &table, nullptr), NUXO_OK);
  nuxo_rows* cursor = nullptr;
  ASSERT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
  NuxoResultCell cells[3];
  std::vector<std::uint64_t> batches;
  std::vector<std::int64_t> values;
  std::uint64_t n_rows = 0;
  std::uint64_t n_cells = 0;
  // The loop runs while the call returns 1. With room for three one-column rows, seven rows arrive
  // as 3, 3 and 1, and n_cells bounds how much of the buffer is read.
  while (nuxo_rows_next_batch(cursor, cells, 3, 3, &n_rows, &n_cells, nullptr) == 1) {
    batches.push_back(n_rows);
    for (std::uint64_t i = 0; i < n_cells; ++i) values.push_back(cells[i].int_value);
  }
  EXPECT_EQ(batches, (std::vector<std::uint64_t>{3, 3, 1}));
  EXPECT_EQ(values, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
  nuxo_rows_close(cursor);
  nuxo_table_close(table);
}

TEST_F(CapiUnwind, ParametersAreSubstitutedPerRun) {
  nuxo_query_params* params = nuxo_query_params_new();
  const std::string name = "list";
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view("[4, 5]"), nullptr), NUXO_OK);
  const NuxoExecOptions with{0, 0, params};
  EXPECT_EQ(rows("UNWIND $list AS x RETURN x", &with), "4|5");
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view("[\"a\", 1]"), nullptr), NUXO_OK);
  EXPECT_EQ(rows("UNWIND $list AS x RETURN x", &with), "a|1");
  // Both runs use the same script text with different list values and element types, yet it is
  // compiled once: the value must not become part of the compiled statement.
  EXPECT_EQ(compilations(), 1u);
  nuxo_query_params_free(params);
  EXPECT_EQ(rows("UNWIND $list AS x RETURN x"), "error: missing query parameter $list");
}

}  // namespace
