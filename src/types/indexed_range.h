#pragma once
// A forward range over the positions 0..size-1 of a container, yielding what
// `At(container, i)` returns for each. Lists and vectors hand out their
// elements this way without materialising them.

#include <cstddef>
#include <iterator>
#include <utility>

namespace nuxo::types {

template <class Container, auto At, auto Size>
class IndexedRange {
 public:
  using value_type = decltype(At(std::declval<const Container&>(), std::size_t{}));

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = IndexedRange::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    iterator() = default;
    iterator(const Container* c, std::size_t index) : c_(c), index_(index) {}
    value_type operator*() const { return At(*c_, index_); }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const iterator& o) const { return index_ == o.index_; }

   private:
    const Container* c_ = nullptr;
    std::size_t index_ = 0;
  };

  // REQUIRES: the container outlives the range.
  explicit IndexedRange(const Container& c) : c_(&c) {}
  iterator begin() const { return {c_, 0}; }
  iterator end() const { return {c_, Size(*c_)}; }

 private:
  const Container* c_;
};

}  // namespace nuxo::types
