/*
 * Asks the analyzer for the span, text and class of each finding, and resolves the span against
 * the token table to build a located message. The whole-statement function runs the two single
 * converters over its input and sorts their messages into errors and warnings. A failed resolution
 * is handed up through each level in place of the result.
 */
#include "ql/diagnostics/analysis_diagnostics.h"

#include <utility>

#include "ql/diagnostics/messages.h"
#include "ql/diagnostics/source_location.h"

namespace nuxo::ql {
namespace {

// The result has two layers: a failed Result is a resolution error, while a successful one holding
// nothing means there is no location to show. The second case still gives a message.
Result<std::optional<ResolvedSpan>, FrontEndError> locate(const std::optional<TokenRange>& span,
                                                          std::string_view text,
                                                          const TokenSpanTable& table) {
  if (!span) return std::optional<ResolvedSpan>();
  return resolve_span_location(*span, text, table);
}

}  // namespace

Result<ClassifiedMessage, FrontEndError> semantic_error_to_diagnostic(const analyzer::SemanticError& error,
                                                                       std::string_view text,
                                                                       const TokenSpanTable& table) {
  auto span = locate(analyzer::semantic_error_span(error), text, table);
  // Tests the Result, not the optional inside it.
  if (!span) return Err(span.error());
  return ClassifiedMessage{analyzer::semantic_error_class(error),
                           DiagnosticMessage{analyzer::semantic_error_text(error), std::move(*span)}};
}

Result<DiagnosticMessage, FrontEndError> front_end_error_to_diagnostic(const analyzer::AnalysisError& failure,
                                                                       std::string_view text,
                                                                       const TokenSpanTable& table) {
  auto span = locate(analyzer::analysis_error_span(failure), text, table);
  if (!span) return Err(span.error());
  return DiagnosticMessage{std::string(analyzer::analysis_error_text(failure)), std::move(*span)};
}

Result<StatementDiagnostics, FrontEndError> statement_errors_to_diagnostics(
    std::span<const analyzer::SemanticError> errors, const std::optional<analyzer::AnalysisError>& main_failure,
    std::string_view text, const TokenSpanTable& table) {
  StatementDiagnostics out;
  for (const auto& e : errors) {
    auto m = semantic_error_to_diagnostic(e, text, table);
    // Returning here drops the messages gathered so far.
    if (!m) return Err(m.error());
    // Every class other than Error goes to the warnings.
    auto& target = m->error_class == analyzer::SemanticErrorClass::Error ? out.errors : out.warnings;
    target.push_back(std::move(m->message));
  }
  // Handled after the loop, so the main failure is the last error, wherever it lies in the text.
  if (main_failure) {
    auto m = front_end_error_to_diagnostic(*main_failure, text, table);
    if (!m) return Err(m.error());
    out.errors.push_back(std::move(*m));
  }
  return out;
}

std::string internal_failure_text(std::span<const FrontEndError> errors) {
  return msg::parser_is_unsound(front_end_error_list_display(errors));
}

}  // namespace nuxo::ql
