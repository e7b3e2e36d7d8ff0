#pragma once
// What a rule did at positions of one input, kept so that trying the rule
// again at a position replays its outcome instead of parsing again. A rule
// may keep its outcomes here only if what it does depends on nothing but the
// input and the position: it must set the pending alternative aside while it
// runs, so that the error it leaves is its own, and record no secondary
// error. Ordered choices that try one construct in several ways (a list
// literal before a list comprehension over the same brackets) then cost a
// replay per retry, where they would otherwise parse nested constructs again
// at every level, in time exponential in the depth.
//
// An input nested in another that records no errors shares the outer
// input's memo, so a group's contents parsed again as a nested input replay
// what the outer parse found. Positions are then counted from the first
// token of the input that owns the memo, and an outcome holds in an input
// only when the rule saw there what it saw where it ran: it looked at no
// token past that input's end and never at an end the two do not share.
//
// A deep failure carries a label per level, and the errors kept at the
// levels around it share their inner labels: each kept error holds its cause
// and the outermost of a chain of labels, and a chain shares what it has in
// common with the chain kept before it (the error of the level below), so a
// level adds only its own labels. The labels stored are still bounded: past
// its budget the memo keeps only where an error was and whether it was
// custom; a replay that needs the error itself parses again (an error that
// is bound to lose needs no more, see ErrorState::beaten_by_aside).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ql/parser/error_state.h"

namespace nuxo::ql::parser {

class RuleMemo {
 public:
  // A kept error: its position and cause, and its labels as the chain that
  // ends at node `outermost` (1 + its index, 0 when it has none).
  struct KeptError {
    std::size_t pos = 0;
    decltype(TokenParseError::cause) cause;
    std::size_t outermost = 0;
    std::size_t labels = 0;
    bool is_custom() const { return labels != 0 || !std::holds_alternative<TokenParseError::ExpectedFound>(cause); }
  };

  struct Outcome {
    bool matched = false;
    std::size_t stop = 0;          // the cursor after the rule
    std::uint8_t alternative = 0;  // which alternative of the rule matched
    // The error the rule left for the pending alternative, when kept; see
    // RuleMemo::error.
    std::optional<KeptError> recorded;
    // Where the error the rule left stands when it was not kept, and whether
    // it is custom.
    std::optional<std::size_t> unkept_pos;
    bool unkept_custom = false;
    // The furthest position the rule looked at (`end` when it looked at the
    // end of the input) and the end of the input it ran in.
    std::size_t reach = 0;
    std::size_t end = 0;
  };

  // Label nodes stored per token of the input, beyond a fixed allowance.
  static constexpr std::size_t kLabelsPerToken = 64;
  static constexpr std::size_t kLabelAllowance = 4096;

  explicit RuleMemo(std::size_t input_size)
      : input_size_(input_size), label_budget_(kLabelAllowance + kLabelsPerToken * input_size) {}

  // For tests that compare parses with and without the memo, or with errors
  // not kept. Keeps nothing from now on: the rule parses again at every try.
  void disable() {
    enabled_ = false;
    slots_.clear();
    outcomes_.clear();
    nodes_.clear();
    last_chain_.clear();
  }
  bool enabled() const { return enabled_; }
  // Stores no more than `labels` label nodes from now on.
  void limit_labels(std::size_t labels) { label_budget_ = nodes_.size() + labels; }

  // The outcome kept for `pos` that holds in an input ending at `end` (by
  // default the memo's own input), if any. The pointer lives until the next
  // keep.
  const Outcome* find(std::size_t pos) const { return find(pos, input_size_); }
  const Outcome* find(std::size_t pos, std::size_t end) const {
    if (pos >= slots_.size() || slots_[pos] == 0) return nullptr;
    const Outcome& kept = outcomes_[slots_[pos] - 1];
    const bool holds = kept.end == end || (kept.reach < end && kept.reach < kept.end);
    return holds ? &kept : nullptr;
  }

  // The error `kept` stands for, as it was left.
  LocatedError error(const KeptError& kept) const;

  // Keeps what the rule did at `pos` in an input ending at `end`, having
  // looked as far as `reach`, and the error it left while the budget allows;
  // it replaces what was kept for pos. By default the rule ran in the
  // memo's own input and looked at its end. REQUIRES: pos <= end <= the
  // memo's input size.
  void keep(std::size_t pos, bool matched, std::size_t stop, std::uint8_t alternative,
            const std::optional<LocatedError>& recorded) {
    keep(pos, matched, stop, alternative, recorded, input_size_, input_size_);
  }
  void keep(std::size_t pos, bool matched, std::size_t stop, std::uint8_t alternative,
            const std::optional<LocatedError>& recorded, std::size_t reach, std::size_t end);

 private:
  std::size_t input_size_;
  std::size_t label_budget_;
  bool enabled_ = true;
  // By position, sized on first use: 1 + the index of the position's outcome,
  // 0 for none. Outcomes are few and large, so they are kept apart, in the
  // order they came, and the index stays small.
  std::vector<std::uint32_t> slots_;
  std::vector<Outcome> outcomes_;
  // The label chains of the kept errors, each node linked to the label inside
  // it (1 + its index, 0 for none).
  struct LabelNode {
    RuleFrame frame;
    std::size_t inner = 0;
  };
  std::vector<LabelNode> nodes_;
  // The nodes of the chain stored last, innermost first: where the next one
  // finds what it shares.
  std::vector<std::size_t> last_chain_;

  std::optional<KeptError> store(const LocatedError& recorded);
};

}  // namespace nuxo::ql::parser
