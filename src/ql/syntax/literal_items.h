#pragma once
// The items of a long list literal written with literal tokens only
// ([1, 2.5, 'a', true, null, ...]), held at 16 bytes per item where the
// general form holds an expression node and a boxed atom each. A long
// literal list in a script is then about as large in the tree as in the text.
// Each item reads back as the literal atom the general form would hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/lexer/token.h"
#include "ql/lexer/token_range.h"

namespace nuxo::ql::syntax {

struct Expression;
struct Literal;
struct NullLiteral;
struct IntegerLiteral;

class LiteralItems {
 public:
  // Lists with fewer items keep the general form, so the form of a list
  // depends on its items alone.
  static constexpr std::size_t kMinItems = 32;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void reserve(std::size_t n) { items_.reserve(n); }

  // Appends the literal written as the one token at position `token`.
  void append_bool(std::uint32_t token, bool value) { push(token, value ? Kind::True : Kind::False, 0, {}); }
  void append_null(std::uint32_t token) { push(token, Kind::Null, 0, {}); }
  void append_string(std::uint32_t token, std::string_view value);
  void append_integer(std::uint32_t token, std::uint64_t magnitude, IntegerRadix radix) {
    push(token, Kind::Integer, magnitude, radix);
  }
  void append_float(std::uint32_t token, double value);

  // Item i as the general form holds it: a literal atom over its token.
  Literal literal(std::size_t i) const;
  TokenRange span(std::size_t i) const { return {items_[i].token, items_[i].token + std::size_t{1}}; }
  Expression expression(std::size_t i) const;

  friend bool operator==(const LiteralItems&, const LiteralItems&) = default;

 private:
  enum class Kind : std::uint8_t { False, True, Null, String, Integer, Float };
  struct Item {
    // The magnitude, the bits of the double, or the string's offset in
    // strings_ and its length << 32.
    std::uint64_t bits = 0;
    std::uint32_t token = 0;
    Kind kind{};
    IntegerRadix radix{};
    friend bool operator==(const Item&, const Item&) = default;
  };
  static_assert(sizeof(Item) == 16);

  void push(std::uint32_t token, Kind kind, std::uint64_t bits, IntegerRadix radix) {
    items_.push_back(Item{bits, token, kind, radix});
  }

  std::vector<Item> items_;
  std::string strings_;  // the string values, back to back
};

}  // namespace nuxo::ql::syntax
