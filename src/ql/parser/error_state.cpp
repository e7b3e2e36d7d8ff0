#include "ql/parser/error_state.h"

#include <utility>

namespace nuxo::ql::parser {

void ErrorState::add_expected_alternative(std::size_t pos, ExpectedPattern pattern,
                                          std::optional<std::size_t> found, TokenRange span) {
  if (!recording_) return;
  if (!pending_) {
    pending_.emplace(LocatedError{pos, syntax_error_expected_found(pattern, found, span)});
    return;
  }
  if (pending_->pos > pos) return;
  // At an equal position a plain ExpectedFound displaces only a custom error.
  if (pending_->pos == pos && !pending_->error.is_custom()) return;
  // Failures are frequent: the pending error is overwritten in place.
  pending_->pos = pos;
  pending_->error.labels.clear();
  pending_->error.cause.emplace<TokenParseError::ExpectedFound>(TokenParseError::ExpectedFound{pattern, found, span});
}

void ErrorState::add_alternative_error(std::size_t pos, TokenParseError error) {
  if (!recording_) return;
  if (!pending_ || pending_->pos < pos) {
    pending_ = LocatedError{pos, std::move(error)};
  } else if (pending_->pos == pos) {
    pending_->error = merge_parse_errors(std::move(pending_->error), std::move(error));
  }
}

void ErrorState::add_alternative_error(std::optional<LocatedError> error) {
  if (error) add_alternative_error(error->pos, std::move(error->error));
}

bool ErrorState::beaten_by_pending(std::size_t pos, bool custom) const {
  return pending_ && (pending_->pos > pos || (pending_->pos == pos && (custom || !pending_->error.is_custom())));
}

// An alternative set aside at the floor beats a custom error at its position
// whatever it is itself (the tie keeps the first unless a plain one follows a
// custom one); a plain error there might win.
bool ErrorState::beaten_by_aside(std::size_t pos, bool custom) const {
  return aside_floor_ > pos + 1 || (aside_floor_ == pos + 1 && custom);
}

void ErrorState::add_secondary_error(std::size_t pos, TokenParseError error) {
  if (!recording_) {
    dropped_secondary_ = true;
    return;
  }
  secondary_.push_back(LocatedError{pos, std::move(error)});
}

std::vector<LocatedError> ErrorState::take_secondary() { return std::exchange(secondary_, {}); }

}  // namespace nuxo::ql::parser
