#include "core/engine/script_compilation.h"

#include <optional>
#include <utility>

#include "core/engine/empty_variable_name.h"
#include "core/engine/function_catalog.h"
#include "core/engine/statement_compilation.h"
#include "core/engine/statement_validation.h"
#include "ql/diagnostics/source_location.h"
#include "ql/front_end/front_end.h"
#include "ql/support/known_stack.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

ql::analyzer::AnalyzedStatement compile_one(qa::AnalyzedStatement statement) {
  return compile_analyzed_statement(rename_unusable_variables(std::move(statement)));
}

// The analysis of one statement, then its compilation and validation: a
// statement the validation refuses is rejected like one the analysis
// refuses, its report located at the statement.
qa::StatementAnalysis analyze_and_compile(const ql::syntax::Statement& statement, std::string_view source,
                                          const ql::TokenSpanTable& table) {
  // The analysis refuses the calls the engine's catalogue refuses.
  qa::StatementAnalysis analysis = qa::analyze_statement(statement, source, table, &engine_function_catalog());
  auto* analysed = std::get_if<qa::StatementAnalysis::Analyzed>(&analysis.outcome);
  if (analysed == nullptr) return analysis;
  analysed->statement = compile_one(std::move(analysed->statement));
  auto checked = validate_compiled_statement(analysed->statement);
  if (checked) return analysis;
  auto where = ql::resolve_span_location(statement.span, source, table);
  std::optional<ql::ResolvedSpan> span;
  if (where) span = std::move(*where);
  qa::StatementAnalysis::Rejected rejected{std::move(analysed->warnings),
                                           {ql::DiagnosticMessage{std::move(checked.error().message), std::move(span)}}};
  return {std::move(rejected)};
}

}  // namespace

Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> compile_script(std::string_view text) {
  // The front end and the compilation recurse through the stack guard: on a
  // stack of unknown bounds they move to a segment once, not at every call.
  return ql::on_known_stack([&]() -> Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> {
    ql::FrontEndSteps steps;
    steps.analyze = analyze_and_compile;
    auto compiled = ql::parse_and_analyze_script(text, steps);
    if (!compiled) return Err(QueryError::parse_error(std::move(compiled).error()));
    return std::move(*compiled);
  });
}

Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> compile_statements(
    std::vector<ql::analyzer::AnalyzedStatement> statements) {
  std::vector<ql::analyzer::AnalyzedStatement> compiled;
  compiled.reserve(statements.size());
  for (auto& s : statements) compiled.push_back(compile_one(std::move(s)));
  for (const auto& s : compiled) {
    if (auto checked = validate_compiled_statement(s); !checked) return Err(std::move(checked).error());
  }
  return compiled;
}

}  // namespace nuxo::core
