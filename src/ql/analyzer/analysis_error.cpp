/*
 * Turns the error that stopped an analysis into its message and its source position. Both
 * functions visit the same variant with one handler per alternative, so a new kind of error needs
 * a handler in each.
 */
#include "ql/analyzer/analysis_error.h"

#include "ql/diagnostics/messages.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {

// std::visit needs one return type from all handlers, hence the std::string wrapped around the
// fixed messages.
std::string analysis_error_text(const AnalysisError& error) {
  return std::visit(Overloaded{
                        [](const AnalysisError::Unsupported& e) {
                          // Without a feature name the general message is used, and any advice is
                          // dropped.
                          if (e.feature.empty()) return std::string(msg::not_supported_yet());
                          return msg::not_supported(e.feature, e.advice);
                        },
                        [](const AnalysisError::InvalidClauseComposition&) { return std::string(msg::invalid_clause_composition()); },
                        [](const AnalysisError::IntegerOverflow&) { return std::string(msg::integer_literal_overflow()); },
                        [](const AnalysisError::ConstraintsUnsupported&) { return std::string(msg::constraints_not_supported()); },
                        [](const AnalysisError::ForeachUnsupported&) { return std::string(msg::foreach_not_supported()); },
                        [](const AnalysisError::ExpressionTooDeep& e) {
                          // A filled chain_operator selects the message: "+" with 300 links
                          // reports the chain and its length, while an empty one reports levels.
                          if (!e.chain_operator.empty()) return msg::operator_chain_too_long(e.chain_operator, e.chain_links);
                          return msg::expression_too_deep(e.levels);
                        },
                    },
                    error.kind);
}

// Unsupported takes its position from the construct, the others from their own span. The result is
// empty when no position was recorded, so callers must allow for that.
std::optional<TokenRange> analysis_error_span(const AnalysisError& error) {
  return std::visit(Overloaded{
                        [](const AnalysisError::Unsupported& e) { return e.construct.span; },
                        [](const AnalysisError::InvalidClauseComposition& e) { return e.span; },
                        [](const AnalysisError::IntegerOverflow& e) { return e.span; },
                        [](const AnalysisError::ConstraintsUnsupported& e) { return e.span; },
                        [](const AnalysisError::ForeachUnsupported& e) { return e.span; },
                        [](const AnalysisError::ExpressionTooDeep& e) { return e.span; },
                    },
                    error.kind);
}

}  // namespace nuxo::ql::analyzer
