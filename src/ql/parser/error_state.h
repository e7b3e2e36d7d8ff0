#pragma once
// The error state of one parse run: the pending alternative, which holds the
// failure recorded furthest into the input, and the secondary errors, which
// were recorded without failing the parse.
//
// Furthest-position rule, with P the position of a new error and Q that of
// the pending one: Q > P drops the new error, Q < P replaces the pending one,
// Q == P keeps merge_parse_errors(pending, new). Rewinding cuts the secondary
// list back; the pending alternative is never rewound, so a failure on an
// abandoned path still competes.
//
// A state that does not record keeps no error at all: a parse that succeeds
// shows none of them, so parse_whole tries the input that way first and
// parses again, recording, only when it fails.

#include <cassert>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "ql/parser/parse_error.h"

namespace nuxo::ql::parser {

// Whether an error state keeps what steps record.
enum class Recording : bool { Off, On };

struct LocatedError {
  std::size_t pos = 0;  // position in the input the error was recorded in
  TokenParseError error;
  friend bool operator==(const LocatedError&, const LocatedError&) = default;
};

class ErrorState {
 public:
  explicit ErrorState(Recording recording = Recording::On) : recording_(recording == Recording::On) {}

  // Whether errors are kept. Steps that build an error of their own before
  // recording it skip building it when they are not.
  bool recording() const { return recording_; }
  // Whether a secondary error was recorded while not recording: the parse
  // then yields an error even when it succeeds.
  bool dropped_secondary() const { return dropped_secondary_; }

  // Records an ExpectedFound error with one pattern at `pos`. The error is
  // built only when the furthest-position rule keeps or merges it, so a
  // failure that loses costs a comparison.
  void add_expected_alternative(std::size_t pos, ExpectedPattern pattern, std::optional<std::size_t> found,
                                TokenRange span);
  // Records a built error at `pos` under the same rule.
  void add_alternative_error(std::size_t pos, TokenParseError error);
  void add_alternative_error(std::optional<LocatedError> error);

  const std::optional<LocatedError>& pending() const { return pending_; }
  // Whether a custom error recorded at `pos` now would be kept. Lets a step
  // skip building an error that is bound to lose.
  bool would_keep_custom(std::size_t pos) const { return recording_ && (!pending_ || pending_->pos < pos); }
  // Takes the pending alternative out, leaving the slot empty; steps that
  // look at what one sub-rule left set the outer one aside this way.
  std::optional<LocatedError> take_pending() { return std::exchange(pending_, std::nullopt); }
  // Puts a taken alternative back. REQUIRES: the slot is empty.
  void restore_pending(std::optional<LocatedError> error) {
    assert(!pending_);
    pending_ = std::move(error);
  }

  // The furthest position among the alternatives that steps have set aside
  // (combinators.h) and will put back before what is recorded now leaves
  // them; none when nothing is set aside.
  std::optional<std::size_t> aside_floor() const {
    if (aside_floor_ == 0) return std::nullopt;
    return aside_floor_ - 1;
  }
  // Counts an alternative set aside at `pos`; yields the floor before, which
  // lower_aside_floor puts back when the alternative is restored.
  std::size_t raise_aside_floor(std::size_t pos) {
    const std::size_t before = aside_floor_;
    if (pos + 1 > aside_floor_) aside_floor_ = pos + 1;
    return before;
  }
  void lower_aside_floor(std::size_t before) { aside_floor_ = before; }

  // Sets the pending alternative aside, leaving the slot empty, and raises
  // the floor to it. The alternatives set aside are kept here, last in first
  // out, not on the frames of the steps that set them aside: those frames
  // are on the stack once per level of nesting. Yields the token that
  // put_back_aside takes.
  std::size_t set_aside() {
    if (!pending_) return kNothingAside;
    const std::size_t before = raise_aside_floor(pending_->pos);
    aside_.push_back(std::move(*pending_));
    pending_.reset();
    return before;
  }
  // Takes the pending alternative out and puts back the one set aside by the
  // set_aside that yielded `token`, which must be the last not yet put back.
  std::optional<LocatedError> put_back_aside(std::size_t token) {
    std::optional<LocatedError> left = std::exchange(pending_, std::nullopt);
    if (token != kNothingAside) {
      lower_aside_floor(token);
      pending_ = std::move(aside_.back());
      aside_.pop_back();
    }
    return left;
  }
  static constexpr std::size_t kNothingAside = static_cast<std::size_t>(-1);
  // Whether an error at `pos`, custom or not, recorded now would change
  // nothing: the pending alternative beats it.
  bool beaten_by_pending(std::size_t pos, bool custom) const;
  // Whether an error at `pos`, custom or not, recorded now is bound to lose
  // to an alternative set aside once that is put back.
  bool beaten_by_aside(std::size_t pos, bool custom) const;

  void add_secondary_error(std::size_t pos, TokenParseError error);
  std::size_t secondary_count() const { return secondary_.size(); }
  const std::vector<LocatedError>& secondary() const { return secondary_; }
  // Drops every secondary error past the first `length`.
  void truncate_secondary_errors(std::size_t length) {
    if (secondary_.size() > length) secondary_.resize(length);
  }
  std::vector<LocatedError> take_secondary();

 private:
  std::optional<LocatedError> pending_;
  std::vector<LocatedError> aside_;  // alternatives set aside, the last on top
  std::size_t aside_floor_ = 0;      // the floor plus one; 0 when nothing is aside
  std::vector<LocatedError> secondary_;
  bool recording_ = true;
  bool dropped_secondary_ = false;
};

}  // namespace nuxo::ql::parser
