#pragma once
// Literal atoms. MapLiteral and Parameter also stand as the properties of node
// and relationship patterns and as command names, so they carry their own
// spans; inside an atom those equal the atom's span.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ql/lexer/token.h"
#include "ql/syntax/expression.h"
#include "ql/syntax/literal_items.h"
#include "ql/syntax/name.h"

namespace nuxo::ql::syntax {

struct NullLiteral {
  friend bool operator==(const NullLiteral&, const NullLiteral&) = default;
};

struct StringLiteral {
  std::string text;  // escapes decoded
  friend bool operator==(const StringLiteral&, const StringLiteral&) = default;
};

// The magnitude as written: a minus sign is never part of the literal, and
// magnitudes above the largest signed 64-bit value are the analyzer's to
// refuse (it takes 9223372036854775808 after a unary minus).
struct IntegerLiteral {
  std::uint64_t value = 0;
  IntegerRadix radix = IntegerRadix::Decimal;
  friend bool operator==(const IntegerLiteral&, const IntegerLiteral&) = default;
};

struct FloatLiteral {
  double value = 0.0;
  friend bool operator==(const FloatLiteral&, const FloatLiteral&) = default;
};

// TRUE / FALSE, NULL, or the value of a literal token as the lexer decoded it
// (strings with escapes decoded; integers keep the radix they were written in).
struct Literal {
  std::variant<bool, NullLiteral, StringLiteral, IntegerLiteral, FloatLiteral> value;
  friend bool operator==(const Literal&, const Literal&) = default;
};

// A long list of literal tokens holds its items as `literals` and no
// `items` (literal_items.h); every other list holds `items` only.
struct ListLiteral {
  std::vector<Expression> items;  // possibly empty
  LiteralItems literals;

  std::size_t size() const { return items.empty() ? literals.size() : items.size(); }
  // Calls f on each item in order while it yields true; true when every call did.
  template <class F>
  bool all_items(F&& f) const {
    for (const Expression& item : items) {
      if (!f(item)) return false;
    }
    for (std::size_t i = 0; i < literals.size(); ++i) {
      if (!f(literals.expression(i))) return false;
    }
    return true;
  }
  friend bool operator==(const ListLiteral&, const ListLiteral&) = default;
};

// The list of `items`, its items held compactly where they qualify.
ListLiteral list_literal_of(std::vector<Expression> items);

struct MapEntry {
  Name key;  // a key may occur more than once in one map
  Expression value;
  friend bool operator==(const MapEntry&, const MapEntry&) = default;
};

struct MapLiteral {
  std::vector<MapEntry> entries;  // possibly empty
  TokenRange span;                // "{" through "}"
  friend bool operator==(const MapLiteral&, const MapLiteral&) = default;
};

// $name, or $0 for a decimal integer (the name is then its decimal text).
struct Parameter {
  std::string name;  // without "$"
  TokenRange span;   // "$" through the name
  friend bool operator==(const Parameter&, const Parameter&) = default;
};

}  // namespace nuxo::ql::syntax
