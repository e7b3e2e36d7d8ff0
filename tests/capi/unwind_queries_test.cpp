// UNWIND list reads through the C functions, from the script text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

using CapiUnwind = ScriptTest;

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
  EXPECT_EQ(json_rows("UNWIND [1, 'a', null] AS x RETURN x"), "[[1],[\"a\"],[null]]");
}

TEST_F(CapiUnwind, RowLimitAndBatches) {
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
  EXPECT_EQ(compilations(), 1u);
  nuxo_query_params_free(params);
  EXPECT_EQ(rows("UNWIND $list AS x RETURN x"), "error: missing query parameter $list");
}

}  // namespace
