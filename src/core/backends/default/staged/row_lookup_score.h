#pragma once
// The order of a pattern node's property lookups: the lookup with the
// highest score searches the property indexes by value, and the others
// only test the node it found. A per-row value whose key has its own text
// index comes first, then per-row values, string literals and numeric
// literals.

#include <cstdint>

namespace nuxo::core {

enum class LookupKind : std::uint8_t {
  IntLiteral,
  FloatLiteral,
  StringLiteral,
  RowValue,   // a value of the row whose type is known at run time only
  RowText,    // a value of the row known to be a text
  RowNumber,  // a value of the row known to be a number
  Other,
};

// `own_text_index`: the key has a text-equality index of its own.
int row_lookup_score(LookupKind kind, bool own_text_index);

}  // namespace nuxo::core
