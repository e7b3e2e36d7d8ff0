#include "core/engine/script_compilation.h"

#include <utility>

#include "core/engine/statement_compilation.h"
#include "core/engine/statement_validation.h"

namespace nuxo::core {

Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> compile_statements(
    const std::vector<ql::analyzer::AnalyzedStatement>& statements) {
  std::vector<ql::analyzer::AnalyzedStatement> compiled;
  compiled.reserve(statements.size());
  for (const auto& s : statements) compiled.push_back(compile_analyzed_statement(s));
  for (const auto& s : compiled) {
    if (auto checked = validate_compiled_statement(s); !checked) return Err(std::move(checked).error());
  }
  return compiled;
}

}  // namespace nuxo::core
