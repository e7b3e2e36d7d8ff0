#pragma once
// A script front end for C API tests of Cypher statements: each script text
// stands for its analysed clauses, given by the test (as the script cache
// keeps a compiled script). Binding substitutes the run's parameters into a
// copy, and planning takes the read lowering's road, as every read-only
// statement of a script does.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "capi/handles.h"
#include "core/backends/default/runtime/script_front_end.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/engine/ir/read_lowering/read_lowering.h"
#include "core/query_param_substitution.h"
#include "nuxo.h"

namespace nuxo::testing {

class AnalysedScript final : public core::CompiledScript {
 public:
  explicit AnalysedScript(std::vector<ql::analyzer::Clause> clauses) : clauses_(std::move(clauses)) {}

  Result<core::PendingStatements, std::string> bind(const core::QueryParams& params) const override {
    std::vector<ql::analyzer::Clause> copy = clauses_;
    if (auto ok = core::substitute_params_in_clauses(copy, params); !ok) return Err(std::move(ok).error());
    core::PendingStatements pending;
    pending.push_back(std::make_unique<Pending>(std::move(copy)));
    return pending;
  }

 private:
  class Pending final : public core::PendingStatement {
   public:
    explicit Pending(std::vector<ql::analyzer::Clause> clauses) : clauses_(std::move(clauses)) {}
    Result<core::StatementPlan, std::string> plan(core::Database& db) override {
      auto plan = core::lower_return_only_ir(db, clauses_);
      if (!plan) return Err(core::query_error_to_text(plan.error()));
      core::prepend_temp_cleanup_op(*plan);
      return std::move(*plan);
    }

   private:
    std::vector<ql::analyzer::Clause> clauses_;
  };

  std::vector<ql::analyzer::Clause> clauses_;
};

class AnalysedFrontEnd final : public core::ScriptFrontEnd {
 public:
  void define(std::string text, std::vector<ql::analyzer::Clause> clauses) {
    scripts_[std::move(text)] = std::move(clauses);
  }
  Result<std::shared_ptr<const core::CompiledScript>, std::string> compile(std::string_view text) override {
    ++compilations;
    auto it = scripts_.find(std::string(text));
    if (it == scripts_.end()) return Err("unknown script: " + std::string(text));
    return std::shared_ptr<const core::CompiledScript>(std::make_shared<AnalysedScript>(it->second));
  }

  int compilations = 0;

 private:
  std::map<std::string, std::vector<ql::analyzer::Clause>> scripts_;
};

inline NuxoTextView text_view(const std::string& s) {
  return NuxoTextView{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The message, freed; "<none>" when there is none.
inline std::string take_error(char* err) {
  std::string s = err != nullptr ? err : "<none>";
  nuxo_string_free(err);
  return s;
}

// A handle whose front end answers the scripts a test defines.
class AnalysedScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
    front_end_ = std::make_shared<AnalysedFrontEnd>();
    db_->db->set_script_front_end(front_end_);
  }
  void TearDown() override { nuxo_close(db_); }

  // Every row's cells as text (booleans as true/false, floats with "f" after
  // them, JSON cells as their text), cells joined by ",", rows by "|"; or
  // "error: " and the message.
  std::string rows(const char* script, const NuxoExecOptions* options = nullptr) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    if (nuxo_exec_one_with_options(db_, script, options, &table, &err) != NUXO_OK) return "error: " + take_error(err);
    nuxo_rows* cursor = nullptr;
    EXPECT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
    std::string out;
    NuxoResultCell cells[8];
    std::uint64_t n = 0;
    int rc = 0;
    bool first = true;
    while ((rc = nuxo_rows_next(cursor, cells, 8, &n, &err)) == 1) {
      if (!first) out += "|";
      first = false;
      for (std::uint64_t i = 0; i < n; ++i) {
        if (i > 0) out += ",";
        switch (cells[i].kind) {
          case NUXO_CELL_NULL: out += "null"; break;
          case NUXO_CELL_BOOL: out += cells[i].int_value != 0 ? "true" : "false"; break;
          case NUXO_CELL_INT: out += std::to_string(cells[i].int_value); break;
          case NUXO_CELL_FLOAT: {
            std::ostringstream f;
            f << cells[i].float_value << "f";
            out += f.str();
            break;
          }
          case NUXO_CELL_TEXT:
          case NUXO_CELL_JSON: out += std::string(reinterpret_cast<const char*>(cells[i].ptr), cells[i].len); break;
          default: out += "?"; break;
        }
      }
    }
    if (rc != 0) out = "error: " + take_error(err);
    nuxo_rows_close(cursor);
    nuxo_table_close(table);
    return out;
  }

  // The table's rows as JSON (cells parsed), or "error: " and the message.
  std::string json_rows(const char* script, const NuxoExecOptions* options = nullptr) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    if (nuxo_exec_one_with_options(db_, script, options, &table, &err) != NUXO_OK) return "error: " + take_error(err);
    uint8_t* ptr = nullptr;
    size_t len = 0;
    std::string out;
    if (nuxo_table_json_rows_malloc(table, 1, &ptr, &len, &err) != NUXO_OK) {
      out = "error: " + take_error(err);
    } else {
      out.assign(reinterpret_cast<const char*>(ptr), len);
      nuxo_free(ptr, len);
    }
    nuxo_table_close(table);
    return out;
  }

  nuxo_db* db_ = nullptr;
  std::shared_ptr<AnalysedFrontEnd> front_end_;
};

}  // namespace nuxo::testing
