#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

Parser Parser::nested_input(const Parser& outer, TokenRange slice) {
  return Parser(*outer.tokens_, outer.base_ + slice.start, slice.end - slice.start,
                outer.errors_.recording() ? Recording::On : Recording::Off);
}

std::optional<TokenRef> Parser::any_token() {
  if (at_end()) {
    record_refused(ExpectedPattern::AnyToken);
    return std::nullopt;
  }
  return token(pos_++);
}

bool Parser::end_of_input() {
  if (at_end()) return true;
  errors_.add_expected_alternative(pos_, ExpectedPattern::InputEnd, base_ + pos_, {pos_, pos_ + 1});
  return false;
}

void Parser::record_refused(ExpectedPattern pattern_at_end) {
  if (at_end()) {
    errors_.add_expected_alternative(pos_, pattern_at_end, std::nullopt, {pos_, pos_});
  } else {
    errors_.add_expected_alternative(pos_, ExpectedPattern::UnspecifiedToken, base_ + pos_, {pos_, pos_ + 1});
  }
}

}  // namespace nuxo::ql::parser
