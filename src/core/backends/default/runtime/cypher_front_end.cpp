#include "core/backends/default/runtime/cypher_front_end.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/runtime/bindable_params.h"
#include "core/backends/default/runtime/bound_row_plans.h"
#include "core/backends/default/runtime/param_plan_cache.h"
#include "core/backends/default/runtime/plan_reuse.h"
#include "core/backends/default/runtime/script_planning.h"
#include "core/engine/script_compilation.h"
#include "core/engine/segment.h"
#include "core/query_param_substitution.h"
#include "core/query_params.h"
#include "ql/analyzer/analyzed_statement.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

bool reads_plainly(const qa::AnalyzedStatement& statement) {
  const auto* query = std::get_if<qa::Query>(&statement.node);
  if (query == nullptr || classify_clause_access(query->clauses) != ClauseAccess::ReadOnly) return false;
  return std::none_of(query->clauses.begin(), query->clauses.end(), [](const qa::Clause& clause) {
    return std::holds_alternative<qa::FulltextQueryNodes>(clause.node) ||
           std::holds_alternative<qa::VectorQueryNodes>(clause.node);
  });
}

class BoundStatement final : public PendingStatement {
 public:
  // `plain_read`: whether the compiled statement reads plainly, which its
  // values cannot change.
  BoundStatement(bool plain_read, std::shared_ptr<const qa::AnalyzedStatement> statement,
                 std::shared_ptr<PlanSlot> slot)
      : statement_(std::move(statement)), slot_(std::move(slot)), plain_read_(plain_read) {}
  BoundStatement(bool plain_read, std::shared_ptr<const qa::AnalyzedStatement> statement,
                 std::shared_ptr<const qa::AnalyzedStatement> unbound, QueryParams params)
      : statement_(std::move(statement)),
        unbound_(std::move(unbound)),
        params_(std::move(params)),
        plain_read_(plain_read) {}
  BoundStatement(bool plain_read, std::shared_ptr<const qa::AnalyzedStatement> unbound, QueryParams params,
                 std::shared_ptr<ParamPlanCache> cache)
      : unbound_(std::move(unbound)), params_(std::move(params)), cache_(std::move(cache)), plain_read_(plain_read) {}
  Result<StatementPlan, std::string> plan(Database& db) override {
    if (cache_) return cache_->plan(db, *unbound_, params_);
    if (unbound_) {
      auto bulk = bound_row_write_plans(db, *unbound_, params_);
      if (!bulk) return Err(std::move(bulk).error());
      if (*bulk) return std::move(**bulk);
      if (!statement_) {
        auto rows = bound_rows_statement_plan(db, *unbound_, params_);
        if (!rows) return Err(std::move(rows).error());
        if (*rows) return std::move(**rows);
      }
    }
    if (!statement_) {
      auto bound = bind_statement(*unbound_, params_);
      if (!bound) return Err(std::move(bound).error());
      statement_ = std::make_shared<const qa::AnalyzedStatement>(std::move(*bound));
    }
    if (slot_) return slot_->plan(db, *statement_);
    return plan_bound_statement(db, *statement_);
  }
  bool explains() const override {
    return std::holds_alternative<qa::Explain>((statement_ ? statement_ : unbound_)->node);
  }
  bool plain_read() const override { return plain_read_; }

 private:
  std::shared_ptr<const qa::AnalyzedStatement> statement_;
  std::shared_ptr<PlanSlot> slot_;  // for a statement without parameters
  // The statement before substitution, and the run's values: what the
  // bound-row writes read their rows from. A lone statement over a row
  // parameter is substituted only when no bound-row write takes it.
  std::shared_ptr<const qa::AnalyzedStatement> unbound_;
  QueryParams params_;
  std::shared_ptr<ParamPlanCache> cache_;  // for a read whose parameters it can bind
  bool plain_read_ = false;
};

// A compiled statement as every run shares it. One without parameter
// references is its own binding: runs take it as it is, without a copy, and
// share its plan slot (the one part of a compiled script that runs change).
struct CachedStatement {
  std::shared_ptr<const qa::AnalyzedStatement> statement;
  std::shared_ptr<PlanSlot> slot;  // none when the statement has parameters
  std::shared_ptr<ParamPlanCache> params;  // for a read whose parameters can all be bound
  bool plain_read = false;                 // reads_plainly(), for every binding
};

CachedStatement cached_statement(qa::AnalyzedStatement statement) {
  // Substitution with no values fails at the first parameter reference,
  // before it has replaced anything: the statement itself is the probe.
  const bool parameterless = substitute_query_params(statement, QueryParams{}).ok();
  std::shared_ptr<ParamPlanCache> params;
  if (!parameterless) {
    if (auto names = bindable_param_names(statement)) params = std::make_shared<ParamPlanCache>(std::move(*names));
  }
  const bool plain_read = reads_plainly(statement);
  return CachedStatement{std::make_shared<const qa::AnalyzedStatement>(std::move(statement)),
                         parameterless ? std::make_shared<PlanSlot>() : nullptr, std::move(params), plain_read};
}

class CompiledCypherScript final : public CompiledScript {
 public:
  explicit CompiledCypherScript(std::vector<qa::AnalyzedStatement> statements) {
    statements_.reserve(statements.size());
    for (qa::AnalyzedStatement& statement : statements) statements_.push_back(cached_statement(std::move(statement)));
  }

  Result<PendingStatements, std::string> bind(const QueryParams& params) const override {
    PendingStatements pending;
    pending.reserve(statements_.size());
    for (const CachedStatement& cached : statements_) {
      if (cached.slot) {
        pending.push_back(std::make_unique<BoundStatement>(cached.plain_read, cached.statement, cached.slot));
        continue;
      }
      // Bound and planned when the stream reaches it; a value the cache
      // cannot hold takes the substitution below, with its errors.
      if (cached.params && cached.params->takes(params)) {
        pending.push_back(std::make_unique<BoundStatement>(cached.plain_read, cached.statement, params, cached.params));
        continue;
      }
      // Substituting a large row parameter costs more than the write itself.
      if (statements_.size() == 1 && leads_with_row_parameter(*cached.statement, params)) {
        pending.push_back(std::make_unique<BoundStatement>(cached.plain_read, nullptr, cached.statement, params));
        continue;
      }
      auto bound = bind_statement(*cached.statement, params);
      if (!bound) return Err(std::move(bound).error());
      pending.push_back(std::make_unique<BoundStatement>(
          cached.plain_read, std::make_shared<const qa::AnalyzedStatement>(std::move(*bound)), cached.statement,
          params));
    }
    return pending;
  }

  bool kept_read(const QueryParams& params, KeptRead& out) const override {
    if (statements_.size() != 1) return false;
    const CachedStatement& cached = statements_.front();
    return cached.plain_read && cached.params && cached.params->kept_read(params, out);
  }

 private:
  std::vector<CachedStatement> statements_;
};

class CypherFrontEnd final : public ScriptFrontEnd {
 public:
  Result<std::shared_ptr<const CompiledScript>, std::string> compile(std::string_view text) override {
    auto compiled = compile_script(text);
    if (!compiled) return Err(query_error_to_text(compiled.error()));
    return std::shared_ptr<const CompiledScript>(std::make_shared<const CompiledCypherScript>(std::move(*compiled)));
  }
};

}  // namespace

std::shared_ptr<ScriptFrontEnd> cypher_front_end() {
  static const std::shared_ptr<ScriptFrontEnd> front_end = std::make_shared<CypherFrontEnd>();
  return front_end;
}

}  // namespace nuxo::core
