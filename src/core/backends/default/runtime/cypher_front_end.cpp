#include "core/backends/default/runtime/cypher_front_end.h"

#include <utility>

#include "core/backends/default/runtime/script_planning.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

class BoundStatement final : public PendingStatement {
 public:
  explicit BoundStatement(qa::AnalyzedStatement statement) : statement_(std::move(statement)) {}
  Result<StatementPlan, std::string> plan(Database& db) override { return plan_bound_statement(db, statement_); }

 private:
  qa::AnalyzedStatement statement_;
};

class AnalyzedScript final : public CompiledScript {
 public:
  explicit AnalyzedScript(std::vector<qa::AnalyzedStatement> statements) : statements_(std::move(statements)) {}

  Result<PendingStatements, std::string> bind(const QueryParams& params) const override {
    PendingStatements pending;
    pending.reserve(statements_.size());
    for (const qa::AnalyzedStatement& statement : statements_) {
      auto bound = bind_statement(statement, params);
      if (!bound) return Err(std::move(bound).error());
      pending.push_back(std::make_unique<BoundStatement>(std::move(*bound)));
    }
    return pending;
  }

 private:
  std::vector<qa::AnalyzedStatement> statements_;
};

}  // namespace

std::shared_ptr<const CompiledScript> analyzed_script(std::vector<qa::AnalyzedStatement> statements) {
  return std::make_shared<const AnalyzedScript>(std::move(statements));
}

}  // namespace nuxo::core
