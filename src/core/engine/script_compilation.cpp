#include "core/engine/script_compilation.h"

#include <utility>

#include "core/engine/empty_variable_name.h"
#include "core/engine/function_catalog.h"
#include "core/engine/statement_compilation.h"
#include "core/engine/statement_validation.h"
#include "ql/front_end/front_end.h"
#include "ql/support/known_stack.h"

namespace nuxo::core {

Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> compile_script(std::string_view text) {
  // The front end and the compilation recurse through the stack guard: on a
  // stack of unknown bounds they move to a segment once, not at every call.
  return ql::on_known_stack([&]() -> Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> {
    // The analysis refuses the calls the engine's catalogue refuses.
    ql::FrontEndSteps steps;
    steps.analyze = [](const ql::syntax::Statement& statement, std::string_view source,
                       const ql::TokenSpanTable& table) {
      return ql::analyzer::analyze_statement(statement, source, table, &engine_function_catalog());
    };
    auto analysed = ql::parse_and_analyze_script(text, steps);
    if (!analysed) return Err(QueryError::parse_error(std::move(analysed).error()));
    return compile_statements(std::move(*analysed));
  });
}

Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> compile_statements(
    std::vector<ql::analyzer::AnalyzedStatement> statements) {
  std::vector<ql::analyzer::AnalyzedStatement> compiled;
  compiled.reserve(statements.size());
  for (auto& s : statements) compiled.push_back(compile_analyzed_statement(rename_unusable_variables(std::move(s))));
  for (const auto& s : compiled) {
    if (auto checked = validate_compiled_statement(s); !checked) return Err(std::move(checked).error());
  }
  return compiled;
}

}  // namespace nuxo::core
