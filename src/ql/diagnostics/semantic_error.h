#pragma once
// Analysis failures and semantic errors as they leave the front end: each
// becomes a message with its location; semantic errors of class note are
// kept apart and never reported.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/source_location.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "ql/lexer/token_span.h"
#include "ql/lexer/token_span_table.h"
#include "types/result.h"

namespace nuxo::ql {

enum class SemanticErrorKind : std::uint8_t {
  NoSuchVariable,
  IllegalShadowing,
  TypeMismatch,
  IntegerDivisionByZero,
  IntegerModuloByZero,
  RealDivisionByZero,
  RealModuloByZero,
  IntegerOverflow,
  RealOverflow,
  DuplicateMapKey,
  IndexVariableMismatch,
  VectorCachePolicy,
  ConstraintVariableMismatch,
  InvalidRange,
  InvalidRelationshipDirection,
  InvalidBareDots,
};

enum class SemanticErrorClass : std::uint8_t { Error, Note };

SemanticErrorClass semantic_error_class(SemanticErrorKind kind);

// One finding of the analyzer. `span` is the variable's span, the span of the
// offending expression (absent for expressions that carry none) or the
// duplicate key's span; the kinds that have no location ignore it.
struct SemanticError {
  SemanticErrorKind kind{};
  std::string variable;                     // NoSuchVariable, IllegalShadowing
  std::vector<std::string> expected_types;  // TypeMismatch, in display form
  std::string found_type;                   // TypeMismatch, in display form
  std::optional<TokenRange> span;
};

std::string semantic_error_text(const SemanticError& error);

struct ClassifiedMessage {
  SemanticErrorClass error_class{};
  DiagnosticMessage message;
};

// The message of one semantic error, located by lenient resolution.
[[nodiscard]] Result<ClassifiedMessage, FrontEndError> semantic_error_to_diagnostic(
    const SemanticError& error, std::string_view text, const TokenSpanTable& table);

// The main failure of a statement's analysis.
struct AnalysisFailure {
  enum class Kind : std::uint8_t { UnsupportedFeature, InvalidClauseComposition, IntegerOutOfRange };
  Kind kind{};
  // The construct's span for an unsupported feature (absent when it has
  // none), the subquery body's query, or the integer literal.
  std::optional<TokenRange> span;
};

[[nodiscard]] Result<DiagnosticMessage, FrontEndError> front_end_error_to_diagnostic(
    const AnalysisFailure& failure, std::string_view text, const TokenSpanTable& table);

struct StatementDiagnostics {
  std::vector<DiagnosticMessage> errors;  // reported, in the analyzer's order
  std::vector<DiagnosticMessage> notes;   // kept beside the result, never reported
};

// Splits a statement's semantic errors by class and appends the main failure,
// if any, to the errors. A resolution failure stops it.
[[nodiscard]] Result<StatementDiagnostics, FrontEndError> statement_errors_to_diagnostics(
    std::span<const SemanticError> errors, const std::optional<AnalysisFailure>& main_failure,
    std::string_view text, const TokenSpanTable& table);

// "parser is unsound: [A, B]": the text internal failures leave the front end as.
std::string internal_failure_text(std::span<const FrontEndError> errors);

}  // namespace nuxo::ql
