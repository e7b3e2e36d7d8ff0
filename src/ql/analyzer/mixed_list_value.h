#pragma once
// A literal list of scalar constants of differing kinds ([1, 'a', 2.5, true,
// null, ...]), held at a kind byte and 8 bytes per item, the string bytes in
// one buffer, where the general form holds an expression per item. The items
// are immutable and shared by copies: a copy of an analysed statement, or a
// move into the IR, copies none of them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nuxo::ql::analyzer {

struct MixedListData;

class MixedListV {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Integer, Float, String };

  // Appends items, then hands the finished list over.
  class Builder {
   public:
    void reserve(std::size_t n);
    void push_null() { push(Kind::Null, 0); }
    void push_bool(bool value) { push(Kind::Bool, value ? 1 : 0); }
    void push_integer(std::int64_t value) { push(Kind::Integer, static_cast<std::uint64_t>(value)); }
    void push_float(double value);
    void push_string(std::string_view value);
    MixedListV finish() &&;

   private:
    void push(Kind kind, std::uint64_t bits);
    std::shared_ptr<MixedListData> data_;
  };

  MixedListV();

  std::size_t size() const;
  Kind kind(std::size_t i) const;
  bool boolean(std::size_t i) const;
  std::int64_t integer(std::size_t i) const;
  double real(std::size_t i) const;
  std::string_view text(std::size_t i) const;

  // f(std::monostate), f(bool), f(std::int64_t), f(double) or
  // f(std::string_view), as item i is.
  template <class F>
  decltype(auto) visit(std::size_t i, F&& f) const {
    switch (kind(i)) {
      case Kind::Bool: return std::forward<F>(f)(boolean(i));
      case Kind::Integer: return std::forward<F>(f)(integer(i));
      case Kind::Float: return std::forward<F>(f)(real(i));
      case Kind::String: return std::forward<F>(f)(text(i));
      case Kind::Null: break;
    }
    return std::forward<F>(f)(std::monostate{});
  }

  // Item by item, floats as doubles compare (as the typed lists do).
  friend bool operator==(const MixedListV& a, const MixedListV& b);

 private:
  explicit MixedListV(std::shared_ptr<const MixedListData> data) : data_(std::move(data)) {}
  std::uint64_t bits(std::size_t i) const;

  std::shared_ptr<const MixedListData> data_;
};

}  // namespace nuxo::ql::analyzer
