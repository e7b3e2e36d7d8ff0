#pragma once
// The owning child link of the trees that own their children (analysed
// expressions, IR): a heap cell whose copy is a deep copy of the pointee.
// A Box always holds a value except after it was moved from; a moved-from
// Box may only be assigned to, copied or destroyed.
//
// T may be incomplete where a Box member is declared; it must be complete
// wherever a Box of it is built, copied or destroyed.

#include <memory>
#include <type_traits>
#include <utility>

namespace nuxo::ql {

template <class T>
class Box {
 public:
  // Implicit, like the value it holds: a Box<ExprE> is built from anything an
  // ExprE is built from.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Box>) && std::is_convertible_v<U &&, T>
  Box(U&& value) : cell_(std::make_unique<T>(std::forward<U>(value))) {}
  Box(const Box& other) : cell_(other.cell_ ? std::make_unique<T>(*other.cell_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) cell_ = other.cell_ ? std::make_unique<T>(*other.cell_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  // False only after a move.
  explicit operator bool() const { return cell_ != nullptr; }

  T& operator*() { return *cell_; }
  const T& operator*() const { return *cell_; }
  T* operator->() { return cell_.get(); }
  const T* operator->() const { return cell_.get(); }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.cell_ || !b.cell_) return a.cell_ == b.cell_;
    return *a.cell_ == *b.cell_;
  }

 private:
  std::unique_ptr<T> cell_;
};

}  // namespace nuxo::ql
