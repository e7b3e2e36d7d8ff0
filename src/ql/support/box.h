#pragma once
// Box<T>: the owning child link of the trees that own their children (syntax
// trees, analysed expressions, IR). A heap cell whose copy is a deep copy of
// the pointee. A Box always holds a value except after it was moved from; a
// moved-from Box may only be assigned to, copied, compared or destroyed.
//
// Trees nest as deep as their input (100,000 levels and more), so nothing a
// Box does recurses on the thread's stack:
// - Freeing: each cell knows how to delete itself. While a thread frees a
//   cell, every Box destroyed on that thread (the children of the cell's value,
//   at any depth) defers its cell to a per-thread list instead of freeing it in
//   place, and the outermost free drains the list in a loop. Stack use is
//   bounded by the members of one node, not by the depth of the tree, and the
//   deferral allocates nothing (the list is linked through the cells).
// - Copying and comparing recurse through the stack guard, which continues on
//   a new stack segment when the thread's stack runs low.
//
// T may be incomplete where a Box member is declared and where a Box of it is
// destroyed; it must be complete wherever a Box of it is built, copied or
// dereferenced.

#include <type_traits>
#include <utility>

#include "ql/support/stack_guard.h"

namespace nuxo::ql {

namespace box_detail {

struct CellHeader {
  CellHeader* next = nullptr;  // link of the per-thread deferred list
  void (*destroy)(CellHeader*) noexcept = nullptr;
};

template <class T>
struct Cell final : CellHeader {
  T value;
  template <class U>
  explicit Cell(U&& v) : value(std::forward<U>(v)) {
    destroy = [](CellHeader* c) noexcept { delete static_cast<Cell*>(c); };
  }
};

// Deletes `cell`, or defers it when this thread is already freeing cells.
void release(CellHeader* cell) noexcept;

}  // namespace box_detail

template <class T>
class Box {
 public:
  // Implicit, like the value it holds: a Box<ExprE> is built from anything an
  // ExprE is built from.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Box>) && std::is_convertible_v<U &&, T>
  Box(U&& value) : cell_(new box_detail::Cell<T>(std::forward<U>(value))) {}
  Box(const Box& other) : cell_(copy_of(other)) {}
  Box(Box&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
  Box& operator=(const Box& other) {
    if (this != &other) reset(copy_of(other));
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    if (this != &other) reset(std::exchange(other.cell_, nullptr));
    return *this;
  }
  ~Box() { reset(nullptr); }

  // False only after a move.
  explicit operator bool() const { return cell_ != nullptr; }

  T& operator*() { return cell()->value; }
  const T& operator*() const { return cell()->value; }
  T* operator->() { return &cell()->value; }
  const T* operator->() const { return &cell()->value; }

  friend bool operator==(const Box& a, const Box& b) {
    if (a.cell_ == nullptr || b.cell_ == nullptr) return a.cell_ == b.cell_;
    return guarded_recursion([&] { return *a == *b; });
  }

 private:
  box_detail::Cell<T>* cell() const { return static_cast<box_detail::Cell<T>*>(cell_); }

  static box_detail::CellHeader* copy_of(const Box& other) {
    if (other.cell_ == nullptr) return nullptr;
    return guarded_recursion([&]() -> box_detail::CellHeader* { return new box_detail::Cell<T>(*other); });
  }

  void reset(box_detail::CellHeader* replacement) noexcept {
    box_detail::CellHeader* old = std::exchange(cell_, replacement);
    if (old != nullptr) box_detail::release(old);
  }

  // Type-erased, so that a Box of an incomplete type can be destroyed.
  box_detail::CellHeader* cell_;
};

template <class T>
Box<T> box(T value) {
  return Box<T>(std::move(value));
}

}  // namespace nuxo::ql
