/*
 * Builds the error values of the token-level grammar, starting each with no labels, and lets the
 * rules around a failure add theirs one by one from the inside out.
 */
#include "ql/parser/parse_error.h"

#include <utility>

namespace nuxo::ql::parser {

std::vector<RuleFrame> TokenParseError::labels_outermost_first() const {
  return {labels.rbegin(), labels.rend()};
}

TokenParseError syntax_error_expected_found(ExpectedPattern pattern, std::optional<std::size_t> found,
                                            TokenRange span) {
  return {TokenParseError::ExpectedFound{pattern, found, span}, {}};
}

TokenParseError empty_syntax_error(std::optional<std::size_t> found, TokenRange span) {
  return {TokenParseError::ExpectedFound{std::nullopt, found, span}, {}};
}

TokenParseError pseudo_kind_error(TokenPseudoKind kind, TokenRange span) {
  return {TokenParseError::PseudoKind{kind, span}, {}};
}

TokenParseError internal_parse_error(FrontEndError code) { return {TokenParseError::Internal{code}, {}}; }

TokenParseError label_parse_error(GrammarRule rule, TokenRange span, TokenParseError inner) {
  // Appending keeps the list innermost first, so an inner rule must label before the rule around
  // it: pushing A, then B reports B, A.
  inner.labels.push_back(RuleFrame{rule, span});
  return inner;
}

TokenParseError merge_parse_errors(TokenParseError first, TokenParseError second) {
  // Two custom or two plain errors also tie in favour of `first`, so argument order matters.
  if (first.is_custom() && !second.is_custom()) return second;
  return first;
}

}  // namespace nuxo::ql::parser
