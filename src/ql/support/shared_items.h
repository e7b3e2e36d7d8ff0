#pragma once
// An immutable vector shared by its copies: copying or moving a long list of
// items (an analysed constant, a parameter value) never copies the items.
// Writes go through mut(), which copies the items first when another copy
// shares them. Equality compares the items.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace nuxo::ql {

template <class T>
class SharedItems {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  SharedItems() = default;
  SharedItems(std::vector<T> items)  // NOLINT(google-explicit-constructor): a list of items is its shared form
      : items_(items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items))) {}
  SharedItems(std::initializer_list<T> items) : SharedItems(std::vector<T>(items)) {}

  const std::vector<T>& get() const { return items_ ? *items_ : no_items(); }
  operator const std::vector<T>&() const { return get(); }  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }
  decltype(auto) operator[](std::size_t i) const { return get()[i]; }
  decltype(auto) front() const { return get().front(); }
  decltype(auto) back() const { return get().back(); }

  // The items to change, copied first when shared.
  std::vector<T>& mut() {
    if (!items_) {
      items_ = std::make_shared<std::vector<T>>();
    } else if (items_.use_count() > 1) {
      items_ = std::make_shared<std::vector<T>>(*items_);
    }
    return const_cast<std::vector<T>&>(*items_);
  }
  void push_back(T item) { mut().push_back(std::move(item)); }
  void reserve(std::size_t n) { mut().reserve(n); }

  // Whether `other` holds the very same storage (not merely equal items).
  bool shares_with(const SharedItems& other) const { return items_ && items_ == other.items_; }

  friend bool operator==(const SharedItems& a, const SharedItems& b) {
    return a.items_ == b.items_ || a.get() == b.get();
  }

 private:
  static const std::vector<T>& no_items() {
    static const std::vector<T> none;
    return none;
  }

  // Null when empty. Always created as a non-const vector, so the cast in
  // mut() is sound.
  std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace nuxo::ql
