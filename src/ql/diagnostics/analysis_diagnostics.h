#pragma once
// The analyzer's findings as they leave the front end: each semantic error
// and the failure that stopped an analysis become a message with its
// location, resolved leniently. Warnings are kept apart and never reported.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/analysis_error.h"
#include "ql/analyzer/semantic_error.h"
#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "ql/lexer/token_span.h"
#include "ql/lexer/token_span_table.h"
#include "types/result.h"

namespace nuxo::ql {

struct ClassifiedMessage {
  analyzer::SemanticErrorClass error_class{};
  DiagnosticMessage message;
};

// The message of one semantic error, located by lenient resolution.
[[nodiscard]] Result<ClassifiedMessage, FrontEndError> semantic_error_to_diagnostic(
    const analyzer::SemanticError& error, std::string_view text, const TokenSpanTable& table);

// The message of the failure that stopped a statement's analysis.
[[nodiscard]] Result<DiagnosticMessage, FrontEndError> front_end_error_to_diagnostic(
    const analyzer::AnalysisError& failure, std::string_view text, const TokenSpanTable& table);

struct StatementDiagnostics {
  std::vector<DiagnosticMessage> errors;    // reported, in the analyzer's order
  std::vector<DiagnosticMessage> warnings;  // kept beside the result, never reported
};

// Splits a statement's semantic errors by class and appends the main failure,
// if any, to the errors. A resolution failure stops it.
[[nodiscard]] Result<StatementDiagnostics, FrontEndError> statement_errors_to_diagnostics(
    std::span<const analyzer::SemanticError> errors, const std::optional<analyzer::AnalysisError>& main_failure,
    std::string_view text, const TokenSpanTable& table);

// "parser is unsound: [A, B]": the text internal failures leave the front end as.
std::string internal_failure_text(std::span<const FrontEndError> errors);

}  // namespace nuxo::ql
