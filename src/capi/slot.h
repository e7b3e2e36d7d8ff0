#pragma once
// The content of a consumable handle (transaction, savepoint): present until
// an ending call takes it out. Header-only so tests can exercise it directly.

#include <optional>
#include <utility>

namespace nuxo::capi {

template <class T>
class Slot {
 public:
  Slot() = default;
  explicit Slot(T value) : content_(std::move(value)) {}

  // The content, or nullptr once taken.
  T* get() { return content_ ? &*content_ : nullptr; }

  // Marks the slot taken before anything else happens and hands over what
  // it held (nothing when it was taken already).
  std::optional<T> take() {
    std::optional<T> previous = std::move(content_);
    content_.reset();
    return previous;
  }

 private:
  std::optional<T> content_;
};

}  // namespace nuxo::capi
