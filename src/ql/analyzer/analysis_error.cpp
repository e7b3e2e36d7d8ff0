#include "ql/analyzer/analysis_error.h"

#include "ql/diagnostics/messages.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {

using E = AnalysisError;

std::string analysis_error_text(const AnalysisError& error) {
  return std::visit(Overloaded{
                        [](const E::Unsupported&) { return std::string(msg::not_supported_yet()); },
                        [](const E::InvalidClauseComposition&) { return std::string(msg::invalid_clause_composition()); },
                        [](const E::IntegerOverflow&) { return std::string(msg::integer_literal_overflow()); },
                        [](const E::ConstraintsUnsupported&) { return std::string(msg::constraints_not_supported()); },
                        [](const E::ExpressionTooDeep& e) { return msg::expression_too_deep(e.levels); },
                    },
                    error.kind);
}

std::optional<TokenRange> analysis_error_span(const AnalysisError& error) {
  return std::visit(Overloaded{
                        [](const E::Unsupported& e) { return e.construct.span; },
                        [](const E::InvalidClauseComposition& e) { return e.span; },
                        [](const E::IntegerOverflow& e) { return e.span; },
                        [](const E::ConstraintsUnsupported& e) { return e.span; },
                        [](const E::ExpressionTooDeep& e) { return e.span; },
                    },
                    error.kind);
}

}  // namespace nuxo::ql::analyzer
