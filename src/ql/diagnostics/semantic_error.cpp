/*
 * Turns what the analysis of a statement found into messages with resolved locations. Each
 * semantic error gets its text and class from its kind, has its span resolved against the script
 * text and the token table, and lands among the errors or the notes. The statement's main failure
 * takes the same route to a location but has no class and joins the errors last. A span that fails
 * to resolve ends the conversion, and the caller gets that failure instead of a partial result.
 */
#include "ql/diagnostics/semantic_error.h"

#include <utility>

#include "ql/diagnostics/messages.h"

namespace nuxo::ql {
namespace {

using Kind = SemanticErrorKind;

// A span set on one of the listed kinds is ignored. A new kind counts as located unless it is
// added here.
bool has_location(Kind kind) {
  switch (kind) {
    case Kind::IndexVariableMismatch:
    case Kind::VectorCachePolicy:
    case Kind::ConstraintVariableMismatch:
    case Kind::InvalidRange:
    case Kind::InvalidRelationshipDirection:
    case Kind::InvalidBareDots:
      return false;
    default:
      return true;
  }
}

Result<std::optional<ResolvedSpan>, FrontEndError> locate(const std::optional<TokenRange>& span,
                                                          std::string_view text,
                                                          const TokenSpanTable& table) {
  // No span is a success holding an empty optional, so callers must keep it apart from a failed
  // Result.
  if (!span) return std::optional<ResolvedSpan>();
  return resolve_span_location(*span, text, table);
}

}  // namespace

// Kinds not listed are errors, so a new kind is reported by default. IntegerDivisionByZero, for
// example, is an Error while RealDivisionByZero is a Note.
SemanticErrorClass semantic_error_class(SemanticErrorKind kind) {
  switch (kind) {
    case Kind::NoSuchVariable:
    case Kind::IllegalShadowing:
    case Kind::TypeMismatch:
    case Kind::RealDivisionByZero:
    case Kind::RealModuloByZero:
    case Kind::RealOverflow:
      return SemanticErrorClass::Note;
    default:
      return SemanticErrorClass::Error;
  }
}

std::string semantic_error_text(const SemanticError& e) {
  switch (e.kind) {
    case Kind::NoSuchVariable: return msg::no_such_variable(e.variable);
    case Kind::IllegalShadowing: return msg::illegally_shadowing_variable(e.variable);
    case Kind::TypeMismatch: return msg::type_mismatch(e.expected_types, e.found_type);
    case Kind::IntegerDivisionByZero: return std::string(msg::integer_division_by_zero());
    case Kind::IntegerModuloByZero: return std::string(msg::integer_modulo_by_zero());
    case Kind::RealDivisionByZero: return std::string(msg::real_divide_by_zero());
    case Kind::RealModuloByZero: return std::string(msg::real_modulo_by_zero());
    case Kind::IntegerOverflow: return std::string(msg::integer_numeric_overflow());
    case Kind::RealOverflow: return std::string(msg::real_numeric_overflow());
    case Kind::DuplicateMapKey: return std::string(msg::duplicate_map_key());
    case Kind::IndexVariableMismatch: return std::string(msg::index_variable_mismatch());
    case Kind::VectorCachePolicy: return std::string(msg::vector_cache_policy_requires_embedder());
    case Kind::ConstraintVariableMismatch: return std::string(msg::constraint_variable_mismatch());
    case Kind::InvalidRange: return std::string(msg::invalid_range());
    case Kind::InvalidRelationshipDirection: return std::string(msg::invalid_relationship_direction());
    case Kind::InvalidBareDots: return std::string(msg::invalid_bare_dots());
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return {};
}

Result<ClassifiedMessage, FrontEndError> semantic_error_to_diagnostic(
    const SemanticError& error, std::string_view text, const TokenSpanTable& table) {
  // The span is dropped before it is resolved, so a bad span on a kind without location cannot
  // fail the conversion.
  auto span = locate(has_location(error.kind) ? error.span : std::nullopt, text, table);
  if (!span) return Err(span.error());
  return ClassifiedMessage{semantic_error_class(error.kind),
                           DiagnosticMessage{semantic_error_text(error), std::move(*span)}};
}

Result<DiagnosticMessage, FrontEndError> front_end_error_to_diagnostic(
    const AnalysisFailure& failure, std::string_view text, const TokenSpanTable& table) {
  std::string_view message;
  switch (failure.kind) {
    case AnalysisFailure::Kind::UnsupportedFeature:
      message = msg::not_supported_yet();
      break;
    case AnalysisFailure::Kind::InvalidClauseComposition:
      message = msg::invalid_clause_composition();
      break;
    case AnalysisFailure::Kind::IntegerOutOfRange:
      message = msg::integer_literal_overflow();
      break;
  }
  auto span = locate(failure.span, text, table);
  if (!span) return Err(span.error());
  return DiagnosticMessage{std::string(message), std::move(*span)};
}

Result<StatementDiagnostics, FrontEndError> statement_errors_to_diagnostics(
    std::span<const SemanticError> errors, const std::optional<AnalysisFailure>& main_failure,
    std::string_view text, const TokenSpanTable& table) {
  StatementDiagnostics out;
  for (const auto& e : errors) {
    auto m = semantic_error_to_diagnostic(e, text, table);
    // This holds for notes too: one whose span does not resolve stops the whole statement.
    if (!m) return Err(m.error());
    // Order is kept within each list. TypeMismatch, DuplicateMapKey, RealOverflow plus a main
    // failure give errors {DuplicateMapKey, main failure} and notes {TypeMismatch, RealOverflow}.
    auto& target = m->error_class == SemanticErrorClass::Error ? out.errors : out.notes;
    target.push_back(std::move(m->message));
  }
  if (main_failure) {
    auto m = front_end_error_to_diagnostic(*main_failure, text, table);
    if (!m) return Err(m.error());
    out.errors.push_back(std::move(*m));
  }
  return out;
}

// The whole list is formatted first and then wrapped once, so several failures still make one
// text.
std::string internal_failure_text(std::span<const FrontEndError> errors) {
  return msg::parser_is_unsound(front_end_error_list_display(errors));
}

}  // namespace nuxo::ql
