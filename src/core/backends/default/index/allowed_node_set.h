#pragma once
// A set of node ids tested once per vector hit: a bitset over the id span
// when the ids are dense enough, else a hash set.

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace nuxo::core {

class AllowedNodeSet {
 public:
  AllowedNodeSet() = default;  // empty
  // Duplicates count once. A span above 10,000,000 ids or above 16 times
  // the number of distinct ids takes the hash set.
  static AllowedNodeSet of(std::vector<std::int64_t> ids);

  bool contains(std::int64_t id) const;
  std::size_t size() const { return size_; }
  bool is_bitset() const { return !words_.empty(); }

 private:
  std::int64_t base_ = 0;
  std::vector<std::uint64_t> words_;
  std::unordered_set<std::int64_t> hashed_;
  std::size_t size_ = 0;
};

}  // namespace nuxo::core
