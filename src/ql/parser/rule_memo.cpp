#include "ql/parser/rule_memo.h"

namespace nuxo::ql::parser {

void RuleMemo::keep(std::size_t pos, bool matched, std::size_t stop, std::uint8_t alternative,
                    const std::optional<LocatedError>& recorded) {
  const std::size_t labels = recorded ? recorded->error.labels.size() : 0;
  if (!enabled_ || labels > label_budget_ - labels_) return;
  if (outcomes_.empty()) outcomes_.resize(input_size_ + 1);
  labels_ += labels;
  outcomes_[pos] = Outcome{matched, stop, alternative, recorded};
}

}  // namespace nuxo::ql::parser
