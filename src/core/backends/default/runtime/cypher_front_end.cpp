#include "core/backends/default/runtime/cypher_front_end.h"

#include <utility>
#include <vector>

#include "core/backends/default/runtime/script_planning.h"
#include "core/engine/script_compilation.h"
#include "ql/analyzer/analyzed_statement.h"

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

class CompiledCypherScript final : public CompiledScript {
 public:
  explicit CompiledCypherScript(std::vector<qa::AnalyzedStatement> statements) : statements_(std::move(statements)) {}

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
