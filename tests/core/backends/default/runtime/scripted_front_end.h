#pragma once
// Test support: a script front end whose scripts are defined by the test.
// Each known script text stands for a list of statements, and each statement
// is a function that builds its plan when the stream reaches it, so tests
// drive the runtime with plans made of literal SQL.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/runtime/script_front_end.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/query_params.h"

namespace nuxo::core::testing {

using PlanStatement = std::function<Result<StatementPlan, std::string>(Database&)>;

class ScriptedFrontEnd final : public ScriptFrontEnd {
 public:
  // Scripts not defined here fail to compile with "unknown script: {text}".
  void define(std::string text, std::vector<PlanStatement> statements) {
    scripts_[std::move(text)] = std::move(statements);
  }

  Result<std::shared_ptr<const CompiledScript>, std::string> compile(std::string_view text) override {
    ++compilations_;
    auto it = scripts_.find(std::string(text));
    if (it == scripts_.end()) return Err("unknown script: " + std::string(text));
    return std::shared_ptr<const CompiledScript>(std::make_shared<Script>(it->second));
  }

  int compilations() const { return compilations_; }

 private:
  class Pending final : public PendingStatement {
   public:
    explicit Pending(PlanStatement plan) : plan_(std::move(plan)) {}
    Result<StatementPlan, std::string> plan(Database& db) override { return plan_(db); }

   private:
    PlanStatement plan_;
  };

  class Script final : public CompiledScript {
   public:
    explicit Script(std::vector<PlanStatement> statements) : statements_(std::move(statements)) {}
    Result<PendingStatements, std::string> bind(const QueryParams&) const override {
      PendingStatements pending;
      for (const auto& s : statements_) pending.push_back(std::make_unique<Pending>(s));
      return pending;
    }

   private:
    std::vector<PlanStatement> statements_;
  };

  std::map<std::string, std::vector<PlanStatement>> scripts_;
  int compilations_ = 0;
};

// A fixed plan, copied for every run.
inline PlanStatement fixed(StatementPlan plan) {
  return [plan = std::move(plan)](Database&) -> Result<StatementPlan, std::string> { return plan; };
}

// A read statement as the planners build one: cleanup, begin, the SELECT,
// commit.
inline StatementPlan read_plan(std::string select_sql, std::vector<std::uint8_t> kinds = {}) {
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  plan.ops.push_back(Op{Op::YieldSelect{std::move(select_sql), std::move(kinds)}});
  plan.ops.push_back(Op{Op::Commit{}});
  prepend_temp_cleanup_op(plan);
  return plan;
}

// A write statement: begin immediate, each batch, commit.
inline StatementPlan write_plan(std::vector<std::string> batches) {
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  for (auto& sql : batches) plan.ops.push_back(Op{Op::Exec{std::move(sql)}});
  plan.ops.push_back(Op{Op::Commit{}});
  prepend_temp_cleanup_op(plan);
  return plan;
}

}  // namespace nuxo::core::testing
