#include "ql/parser/rule_memo.h"

namespace nuxo::ql::parser {

void RuleMemo::keep(std::size_t pos, bool matched, std::size_t stop, std::uint8_t alternative,
                    const std::optional<LocatedError>& recorded, std::size_t reach, std::size_t end) {
  if (!enabled_) return;
  if (slots_.empty()) slots_.resize(input_size_ + 1);
  const Outcome fresh{matched, stop, alternative, std::nullopt, std::nullopt, false, reach, end};
  Outcome* slot = nullptr;
  if (slots_[pos] != 0) {
    slot = &outcomes_[slots_[pos] - 1];
    *slot = fresh;
  } else {
    slot = &outcomes_.emplace_back(fresh);
    slots_[pos] = static_cast<std::uint32_t>(outcomes_.size());
  }
  Outcome& kept = *slot;
  if (!recorded) return;
  const std::size_t labels = recorded->error.labels.size();
  if (labels <= label_budget_ - labels_) {
    labels_ += labels;
    kept.recorded = recorded;
  } else {
    kept.unkept_pos = recorded->pos;
    kept.unkept_custom = recorded->error.is_custom();
  }
}

}  // namespace nuxo::ql::parser
