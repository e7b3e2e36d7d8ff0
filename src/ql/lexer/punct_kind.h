#pragma once
// Punctuation kinds of the query language. The numbering is part of the
// token model that the grammar and the diagnostics share; do not reorder.

#include <cstdint>
#include <string_view>

namespace nuxo::ql {

enum class PunctKind : std::uint8_t {
  LessThanGreaterThan = 0,
  LessThanEqual = 1,
  LessThan = 2,
  GreaterThanEqual = 3,
  GreaterThan = 4,
  EqualTilde = 5,
  Tilde = 6,
  Equal = 7,
  PlusEqual = 8,
  Plus = 9,
  Minus = 10,
  Asterisk = 11,
  Slash = 12,
  Caret = 13,
  Percent = 14,
  Exclamation = 15,
  Ampersand = 16,
  Question = 17,
  Bar = 18,
  BarBar = 19,
  BarColon = 20,
  Dot = 21,
  Comma = 22,
  Colon = 23,
  ColonColon = 24,
  SemiColon = 25,
  Dollar = 26,
  LParen = 27,
  RParen = 28,
  LBracket = 29,
  RBracket = 30,
  LCurly = 31,
  RCurly = 32,
  // The three arrow kinds stand for several Unicode characters each; their
  // tokens keep the character they were written with.
  ArrowHeadLeft = 33,
  ArrowHeadRight = 34,
  ArrowLine = 35,
};

inline constexpr int kPunctKindCount = 36;

// The text by which a kind is shown in messages ("<" for ArrowHeadLeft).
std::string_view punct_symbol(PunctKind kind);

// The enumerator name, e.g. "LParen".
std::string_view punct_name(PunctKind kind);

// True for the kinds whose tokens carry their source character.
constexpr bool punct_carries_char(PunctKind kind) { return kind >= PunctKind::ArrowHeadLeft; }

}  // namespace nuxo::ql
