/*
 * Builds the set in a form chosen by density; lookups then tell the two forms apart by whether
 * words_ is empty.
 */
#include "core/backends/default/index/allowed_node_set.h"

#include <algorithm>

namespace nuxo::core {

AllowedNodeSet AllowedNodeSet::of(std::vector<std::int64_t> ids) {
  AllowedNodeSet set;
  if (ids.empty()) return set;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  set.size_ = ids.size();
  // Unsigned: the span of the extreme ids wraps to 0 at worst.
  const std::uint64_t span = static_cast<std::uint64_t>(ids.back()) - static_cast<std::uint64_t>(ids.front()) + 1;
  // Ids 100, 103, 140 span 41, within 16 * 3 = 48, and fit one word; with 170 instead of 140 the
  // span is 71 and they are hashed.
  if (span == 0 || span > 10'000'000 || span > 16 * static_cast<std::uint64_t>(ids.size())) {
    set.hashed_.insert(ids.begin(), ids.end());
    return set;
  }
  set.base_ = ids.front();
  set.words_.assign(static_cast<std::size_t>((span + 63) / 64), 0);
  for (std::int64_t id : ids) {
    const auto bit = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(set.base_);
    set.words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  return set;
}

bool AllowedNodeSet::contains(std::int64_t id) const {
  if (words_.empty()) return hashed_.contains(id);
  // The unsigned subtraction below wraps for a smaller id and, at extreme values, could land on a
  // valid bit.
  if (id < base_) return false;
  const auto bit = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(base_);
  if (bit / 64 >= words_.size()) return false;
  return (words_[bit / 64] >> (bit % 64)) & 1;
}

}  // namespace nuxo::core
