#pragma once
// The items of a long list literal written with literal tokens only
// ([1, 2.5, 'a', true, null, ...]), held at about 8 bytes per item (and the
// token index of each where the items have tokens of their own) where the
// general form holds an expression node and a boxed atom each. A long
// literal list in a script is then about as large in the tree as in the text.
// Each item reads back as the literal atom the general form would hold.
//
// The lexer folds such a list, its numbers optionally negated, into one
// token holding its items (token_list.h): those items have no token of their
// own, and each is located at that one token. A negated item reads back as
// unary minus over the literal atom.
//
// The items are shared by copies: a list built once (by the lexer) is held
// by the token list and by every tree parsed from it at no further cost.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ql/lexer/token.h"
#include "ql/lexer/token_range.h"

namespace nuxo::ql::syntax {

struct Expression;
struct Literal;

class LiteralItems {
 public:
  // Lists with fewer items keep the general form, so the form of a list
  // depends on its items alone.
  static constexpr std::size_t kMinItems = 32;

  std::size_t size() const { return data_ ? data_->bits.size() : 0; }
  bool empty() const { return size() == 0; }
  void reserve(std::size_t n);

  // Appends the literal written as the one token at position `token`.
  void append_bool(std::uint32_t token, bool value) { at_token(token).append_folded_bool(value); }
  void append_null(std::uint32_t token) { at_token(token).append_folded_null(); }
  void append_string(std::uint32_t token, std::string_view value) { at_token(token).append_folded_string(value); }
  void append_integer(std::uint32_t token, std::uint64_t magnitude, IntegerRadix radix) {
    at_token(token).append_folded_integer(magnitude, radix, false);
  }
  void append_float(std::uint32_t token, double value) { at_token(token).append_folded_float(value, false); }

  // The items of a list the lexer folds: appended without tokens of their
  // own, then all located at the one token `token` (fold_into).
  void append_folded_bool(bool value) { push(value ? Kind::True : Kind::False, 0, {}, false); }
  void append_folded_null() { push(Kind::Null, 0, {}, false); }
  void append_folded_string(std::string_view value);
  void append_folded_integer(std::uint64_t magnitude, IntegerRadix radix, bool negated) {
    push(Kind::Integer, magnitude, radix, negated);
  }
  void append_folded_float(double value, bool negated);
  // REQUIRES: every item was appended folded.
  void fold_into(std::uint32_t token);

  // Item i as the general form holds it: a literal atom over its token, or
  // unary minus over one for a negated item.
  Literal literal(std::size_t i) const;
  bool negated(std::size_t i) const { return (kind_byte(i) & kNegated) != 0; }
  // The tokens of item i: its literal token (and the minus before it), or
  // the one token of a folded list.
  TokenRange span(std::size_t i) const;
  Expression expression(std::size_t i) const;

  friend bool operator==(const LiteralItems& a, const LiteralItems& b);

 private:
  enum class Kind : std::uint8_t { False, True, Null, String, Integer, Float };
  // An item's kind byte: the Kind, the radix << 3 and kNegated.
  static constexpr std::uint8_t kNegated = 0x80;
  static std::uint8_t kind_byte_of(Kind kind, IntegerRadix radix, bool negated) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(kind) | (static_cast<unsigned>(radix) << 3) |
                                     (negated ? kNegated : 0));
  }

  struct Data {
    // Per item: the magnitude, the bits of the double, or the string's
    // offset in `strings` and its length << 32.
    std::vector<std::uint64_t> bits;
    // Per item, once the items differ in kind; until then `uniform` is the
    // kind byte of every item.
    std::vector<std::uint8_t> kinds;
    std::uint8_t uniform = 0;
    // Per item, for items with tokens of their own; empty when every item
    // is at `folded_token`.
    std::vector<std::uint32_t> tokens;
    std::uint32_t folded_token = 0;
    std::string strings;  // the string values, back to back
  };

  std::uint8_t kind_byte(std::size_t i) const { return data_->kinds.empty() ? data_->uniform : data_->kinds[i]; }
  // The data to append to, unshared.
  Data& writable();
  // Notes the token of the item about to be appended.
  LiteralItems& at_token(std::uint32_t token);
  void push(Kind kind, std::uint64_t bits, IntegerRadix radix, bool negated);

  std::shared_ptr<Data> data_;
};

}  // namespace nuxo::ql::syntax
