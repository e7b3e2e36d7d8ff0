// UNWIND list reads through the C functions, each script standing for its
// analysed clauses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi/analysed_front_end.h"

namespace {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::ql::analyzer;
using namespace nuxo::testing;

ExprE value(PrimV v) { return ExprE(ValueE{std::move(v)}); }
ExprE item(const std::string& name) { return ExprE(AliasE{ExprE(VarE{name}), name}); }
Clause unwind(ExprE e, std::string var) { return Clause{Unwind{std::move(e), std::move(var)}}; }
Clause ret(std::vector<ExprE> items) { return Clause{Return{std::move(items), false, {}, std::nullopt, std::nullopt}}; }
ExprE range(std::int64_t a, std::int64_t b, std::int64_t step = 1) {
  return ExprE(FunctionE{"range", {value(IntV{a}), value(IntV{b}), value(IntV{step})}, false});
}

class CapiUnwind : public AnalysedScriptTest {
 protected:
  void SetUp() override {
    AnalysedScriptTest::SetUp();
    front_end_->define("UNWIND [3, 1, 2] AS x RETURN x", {unwind(value(IntListV{{3, 1, 2}}), "x"), ret({item("x")})});
    Clause ordered = ret({item("x")});
    std::get<Return>(ordered.node).order_by.push_back(OrderBy{ExprE(VarE{"x"}), SortOrder::Asc});
    front_end_->define("UNWIND [3, 1, 2] AS x RETURN x ORDER BY x", {unwind(value(IntListV{{3, 1, 2}}), "x"), ordered});
    front_end_->define("UNWIND range(1, 2) AS a UNWIND ['x', 'y'] AS b RETURN a, b",
                       {unwind(range(1, 2), "a"), unwind(value(StringListV{{"x", "y"}}), "b"), ret({item("a"), item("b")})});
    front_end_->define("UNWIND range(5, 1, -2) AS x RETURN x", {unwind(range(5, 1, -2), "x"), ret({item("x")})});
    front_end_->define("UNWIND [] AS x RETURN x", {unwind(ExprE(ListE{}), "x"), ret({item("x")})});
    Clause skipped = ret({item("x")});
    std::get<Return>(skipped.node).skip = Skip{operation(ArithmeticOp::Plus, value(IntV{1}), value(IntV{1}))};
    front_end_->define("UNWIND range(1, 3) AS x RETURN x SKIP 1 + 1", {unwind(range(1, 3), "x"), skipped});
    front_end_->define("UNWIND range(1, 7) AS x RETURN x", {unwind(range(1, 7), "x"), ret({item("x")})});
    front_end_->define("UNWIND $list AS x RETURN x", {unwind(ExprE(ParameterE{"list"}), "x"), ret({item("x")})});
  }
};

TEST_F(CapiUnwind, RowsComeInListOrder) {
  EXPECT_EQ(rows("UNWIND [3, 1, 2] AS x RETURN x"), "3|1|2");
  EXPECT_EQ(rows("UNWIND [3, 1, 2] AS x RETURN x ORDER BY x"), "1|2|3");
  EXPECT_EQ(rows("UNWIND range(1, 2) AS a UNWIND ['x', 'y'] AS b RETURN a, b"), "1,x|1,y|2,x|2,y");
  EXPECT_EQ(rows("UNWIND range(5, 1, -2) AS x RETURN x"), "5|3|1");
  EXPECT_EQ(rows("UNWIND [] AS x RETURN x"), "");
  EXPECT_EQ(rows("UNWIND range(1, 3) AS x RETURN x SKIP 1 + 1"), "3");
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
  std::uint64_t n_rows = 0;
  std::uint64_t n_cells = 0;
  while (nuxo_rows_next_batch(cursor, cells, 3, 3, &n_rows, &n_cells, nullptr) == 1) batches.push_back(n_rows);
  EXPECT_EQ(batches, (std::vector<std::uint64_t>{3, 3, 1}));
  nuxo_rows_close(cursor);
  nuxo_table_close(table);
}

TEST_F(CapiUnwind, ParametersAreSubstitutedPerRun) {
  nuxo_query_params* params = nuxo_query_params_new();
  const std::string name = "list";
  const std::string json = "[4, 5]";
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view(json), nullptr),
            NUXO_OK);
  const NuxoExecOptions with{0, 0, params};
  EXPECT_EQ(rows("UNWIND $list AS x RETURN x", &with), "4|5");
  const std::string other = "[\"a\", 1]";
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view(other), nullptr),
            NUXO_OK);
  EXPECT_EQ(rows("UNWIND $list AS x RETURN x", &with), "a|1");
  nuxo_query_params_free(params);
  EXPECT_EQ(rows("UNWIND $list AS x RETURN x"), "error: missing query parameter $list");
}

}  // namespace
