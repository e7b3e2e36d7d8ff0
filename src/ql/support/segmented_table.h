#pragma once
// An append-only table that never moves its elements. Segment k holds
// kFirst << k elements, so appending never copies, memory is at most twice
// what is used, and only the slots written are touched. Indexing costs a bit
// scan and two loads.
//
// Freed segments are kept per thread, one of each size up to kSpareMaxBytes,
// for the next table built on that thread: the memory a table writes is then
// already mapped, where fresh pages would cost a page fault each (on some
// virtual machines tens of microseconds). A thread thus keeps at most twice
// kSpareMaxBytes, released when it exits.
//
// For trivially copyable, trivially destructible element types (records).

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace nuxo::ql {

namespace segmented_table_detail {

inline constexpr std::size_t kSegments = 40;  // far beyond 4 Gi elements
inline constexpr std::size_t kSpareMaxBytes = std::size_t{8} << 20;

// Raw segment memory, and the spare segments of the calling thread, by
// segment index and element size.
void* take_segment(std::size_t k, std::size_t bytes);
void give_segment(std::size_t k, std::size_t bytes, void* segment) noexcept;

}  // namespace segmented_table_detail

template <class T>
class SegmentedTable {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  SegmentedTable() = default;
  SegmentedTable(SegmentedTable&& other) noexcept { take(other); }
  SegmentedTable& operator=(SegmentedTable&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  SegmentedTable(const SegmentedTable&) = delete;
  SegmentedTable& operator=(const SegmentedTable&) = delete;
  ~SegmentedTable() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Slots allocated so far.
  std::size_t capacity() const { return size_ + static_cast<std::size_t>(limit_ - next_); }

  const T& operator[](std::size_t i) const { return slot(i); }
  T& operator[](std::size_t i) { return slot(i); }

  void push_back(const T& value) {
    if (next_ == limit_) grow();
    std::construct_at(next_++, value);
    ++size_;
  }

  friend bool operator==(const SegmentedTable& a, const SegmentedTable& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  static constexpr unsigned kFirstBits = 6;
  static constexpr std::size_t kFirst = std::size_t{1} << kFirstBits;
  static constexpr std::size_t kSegments = segmented_table_detail::kSegments;

  static constexpr std::size_t segment_length(std::size_t k) { return kFirst << k; }
  // Index of the first element of segment k.
  static constexpr std::size_t segment_start(std::size_t k) { return kFirst * ((std::size_t{1} << k) - 1); }
  static std::size_t segment_of(std::size_t i) {
    return static_cast<std::size_t>(std::bit_width((i >> kFirstBits) + 1)) - 1;
  }

  T& slot(std::size_t i) const {
    assert(i < size_);
    const std::size_t k = segment_of(i);
    return segments_[k][i - segment_start(k)];
  }

  // Starts the next segment; the current one is full.
  void grow() {
    const std::size_t k = segment_of(size_);
    assert(k < kSegments && segments_[k] == nullptr);
    segments_[k] = static_cast<T*>(segmented_table_detail::take_segment(k, segment_length(k) * sizeof(T)));
    next_ = segments_[k];
    limit_ = next_ + segment_length(k);
  }

  void take(SegmentedTable& other) {
    segments_ = std::exchange(other.segments_, {});
    next_ = std::exchange(other.next_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }

  void release() {
    for (std::size_t k = 0; k < kSegments && segments_[k] != nullptr; ++k) {
      segmented_table_detail::give_segment(k, segment_length(k) * sizeof(T), segments_[k]);
    }
    segments_ = {};
    next_ = limit_ = nullptr;
    size_ = 0;
  }

  std::array<T*, kSegments> segments_{};
  T* next_ = nullptr;   // next free slot of the last segment
  T* limit_ = nullptr;  // end of the last segment
  std::size_t size_ = 0;
};

}  // namespace nuxo::ql
