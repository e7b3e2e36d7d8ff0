/*
 * Keeps one outcome per position and turns the flat labels of an error into linked nodes and back.
 * keep() passes the error to store(), which adds nodes only for labels the previous chain lacks,
 * and error() walks the links to rebuild the list. Stored indices are one too high, so that 0 can
 * mean none.
 */
#include "ql/parser/rule_memo.h"

namespace nuxo::ql::parser {

void RuleMemo::keep(std::size_t pos, bool matched, std::size_t stop, std::uint8_t alternative,
                    const std::optional<LocatedError>& recorded, std::size_t reach, std::size_t end) {
  if (!enabled_) return;
  // The extra slot serves a rule tried at the end, where pos equals the input size.
  if (slots_.empty()) slots_.resize(input_size_ + 1);
  Outcome fresh{matched, stop, alternative, std::nullopt, std::nullopt, false, reach, end};
  if (recorded) {
    fresh.recorded = store(*recorded);
    if (!fresh.recorded) {
      fresh.unkept_pos = recorded->pos;
      fresh.unkept_custom = recorded->error.is_custom();
    }
  }
  if (slots_[pos] != 0) {
    outcomes_[slots_[pos] - 1] = std::move(fresh);
  } else {
    outcomes_.push_back(std::move(fresh));
    slots_[pos] = static_cast<std::uint32_t>(outcomes_.size());
  }
}

// Shares the labels `recorded` has in common with the chain stored last
// (innermost first) and stores the rest, within the budget.
std::optional<RuleMemo::KeptError> RuleMemo::store(const LocatedError& recorded) {
  const std::vector<RuleFrame>& labels = recorded.error.labels;
  std::size_t shared = 0;
  while (shared < labels.size() && shared < last_chain_.size() &&
         nodes_[last_chain_[shared] - 1].frame == labels[shared]) {
    ++shared;
  }
  // Tested before anything changes, so a refused error leaves the nodes and the last chain intact.
  if (labels.size() - shared > label_budget_ - nodes_.size()) return std::nullopt;
  last_chain_.resize(shared);
  std::size_t outermost = shared == 0 ? 0 : last_chain_.back();
  // After a chain A, B, the labels A, C add one node for C, linked to A's.
  for (std::size_t i = shared; i < labels.size(); ++i) {
    nodes_.push_back(LabelNode{labels[i], outermost});
    outermost = nodes_.size();
    last_chain_.push_back(outermost);
  }
  return KeptError{recorded.pos, recorded.error.cause, outermost, labels.size()};
}

LocatedError RuleMemo::error(const KeptError& kept) const {
  LocatedError out{kept.pos, TokenParseError{kept.cause, std::vector<RuleFrame>(kept.labels)}};
  std::size_t node = kept.outermost;
  // Links lead from the outermost label inward, so the list fills from its back.
  for (std::size_t i = kept.labels; i > 0; --i) {
    out.error.labels[i - 1] = nodes_[node - 1].frame;
    node = nodes_[node - 1].inner;
  }
  return out;
}

}  // namespace nuxo::ql::parser
