#include "ql/parser/rule_memo.h"

namespace nuxo::ql::parser {

void RuleMemo::keep(std::size_t pos, bool matched, std::size_t stop, std::uint8_t alternative,
                    const std::optional<LocatedError>& recorded) {
  if (!enabled_) return;
  if (slots_.empty()) slots_.resize(input_size_ + 1);
  Outcome& kept = outcomes_.emplace_back(Outcome{matched, stop, alternative, std::nullopt, std::nullopt, false});
  slots_[pos] = static_cast<std::uint32_t>(outcomes_.size());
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
