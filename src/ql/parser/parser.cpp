#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

Parser Parser::nested_input(const Parser& outer, TokenRange slice) {
  // Kept errors hold positions of the input they were recorded in, so only
  // inputs that record none share a memo.
  if (outer.errors_.recording()) {
    return Parser(*outer.tokens_, outer.base_ + slice.start, slice.end - slice.start, Recording::On, nullptr, 0,
                  outer.nesting_);
  }
  return Parser(*outer.tokens_, outer.base_ + slice.start, slice.end - slice.start, Recording::Off, outer.memo_,
                outer.memo_offset_ + slice.start, outer.nesting_);
}

std::optional<std::size_t> Parser::group_end(std::uint32_t group_id) const {
  const std::optional<std::size_t> end = tokens_->group_end(group_id);
  if (!end || *end < base_ + pos_ || *end >= base_ + size_) {
    reach_ = size_;  // as a search that runs to the end of the input
    return std::nullopt;
  }
  reach_ = std::max(reach_, *end - base_);
  return *end - base_;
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
