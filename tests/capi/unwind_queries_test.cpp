// UNWIND list reads through the C functions: the statement's analysed form
// stands for the compiled script (as the script cache keeps it); binding
// substitutes the run's parameters, and planning takes the read lowering's
// road, as every statement of a script will.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "core/backends/default/runtime/script_front_end.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/engine/ir/read_lowering/read_lowering.h"
#include "core/query_param_substitution.h"
#include "nuxo.h"

namespace {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::ql::analyzer;

class AnalysedScript final : public CompiledScript {
 public:
  explicit AnalysedScript(std::vector<Clause> clauses) : clauses_(std::move(clauses)) {}

  Result<PendingStatements, std::string> bind(const QueryParams& params) const override {
    std::vector<Clause> copy = clauses_;
    if (auto ok = substitute_params_in_clauses(copy, params); !ok) return Err(std::move(ok).error());
    PendingStatements pending;
    pending.push_back(std::make_unique<Pending>(std::move(copy)));
    return pending;
  }

 private:
  class Pending final : public PendingStatement {
   public:
    explicit Pending(std::vector<Clause> clauses) : clauses_(std::move(clauses)) {}
    Result<StatementPlan, std::string> plan(Database& db) override {
      auto plan = lower_return_only_ir(db, clauses_);
      if (!plan) return Err(query_error_to_text(plan.error()));
      prepend_temp_cleanup_op(*plan);
      return std::move(*plan);
    }

   private:
    std::vector<Clause> clauses_;
  };

  std::vector<Clause> clauses_;
};

class AnalysedFrontEnd final : public ScriptFrontEnd {
 public:
  void define(std::string text, std::vector<Clause> clauses) { scripts_[std::move(text)] = std::move(clauses); }
  Result<std::shared_ptr<const CompiledScript>, std::string> compile(std::string_view text) override {
    auto it = scripts_.find(std::string(text));
    if (it == scripts_.end()) return Err("unknown script: " + std::string(text));
    return std::shared_ptr<const CompiledScript>(std::make_shared<AnalysedScript>(it->second));
  }

 private:
  std::map<std::string, std::vector<Clause>> scripts_;
};

ExprE value(PrimV v) { return ExprE(ValueE{std::move(v)}); }
ExprE item(const std::string& name) { return ExprE(AliasE{ExprE(VarE{name}), name}); }
Clause unwind(ExprE e, std::string var) { return Clause{Unwind{std::move(e), std::move(var)}}; }
Clause ret(std::vector<ExprE> items) { return Clause{Return{std::move(items), false, {}, std::nullopt, std::nullopt}}; }
ExprE range(std::int64_t a, std::int64_t b, std::int64_t step = 1) {
  return ExprE(FunctionE{"range", {value(IntV{a}), value(IntV{b}), value(IntV{step})}, false});
}

NuxoTextView view(const std::string& s) { return NuxoTextView{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string take(char* err) {
  std::string s = err != nullptr ? err : "<none>";
  nuxo_string_free(err);
  return s;
}

class CapiUnwind : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
    front_end_ = std::make_shared<AnalysedFrontEnd>();
    db_->db->set_script_front_end(front_end_);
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
  void TearDown() override { nuxo_close(db_); }

  // Every row's cells rendered as text, rows joined by "|", or the error.
  std::string rows(const char* script, const NuxoExecOptions* options = nullptr) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    if (nuxo_exec_one_with_options(db_, script, options, &table, &err) != NUXO_OK) return "error: " + take(err);
    nuxo_rows* cursor = nullptr;
    EXPECT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
    std::string out;
    NuxoResultCell cells[4];
    std::uint64_t n = 0;
    while (nuxo_rows_next(cursor, cells, 4, &n, nullptr) == 1) {
      if (!out.empty()) out += "|";
      for (std::uint64_t i = 0; i < n; ++i) {
        if (i > 0) out += ",";
        switch (cells[i].kind) {
          case NUXO_CELL_INT: out += std::to_string(cells[i].int_value); break;
          case NUXO_CELL_TEXT: out += std::string(reinterpret_cast<const char*>(cells[i].ptr), cells[i].len); break;
          case NUXO_CELL_NULL: out += "null"; break;
          default: out += "?"; break;
        }
      }
    }
    nuxo_rows_close(cursor);
    nuxo_table_close(table);
    return out;
  }

  nuxo_db* db_ = nullptr;
  std::shared_ptr<AnalysedFrontEnd> front_end_;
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
  ASSERT_EQ(nuxo_query_params_set_json(params, view(name), view(json), nullptr),
            NUXO_OK);
  const NuxoExecOptions with{0, 0, params};
  EXPECT_EQ(rows("UNWIND $list AS x RETURN x", &with), "4|5");
  const std::string other = "[\"a\", 1]";
  ASSERT_EQ(nuxo_query_params_set_json(params, view(name), view(other), nullptr),
            NUXO_OK);
  EXPECT_EQ(rows("UNWIND $list AS x RETURN x", &with), "a|1");
  nuxo_query_params_free(params);
  EXPECT_EQ(rows("UNWIND $list AS x RETURN x"), "error: missing query parameter $list");
}

}  // namespace
