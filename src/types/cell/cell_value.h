#pragma once
// Result cells: one column value of a result row as the host receives it.

#include <cstdint>
#include <string>
#include <string_view>

#include "types/sql_value.h"

namespace nuxo::types {

// Kind numbers are part of the host-facing contract: do not reorder.
enum class CellKind : std::uint8_t {
  Null = 0,
  Bool = 1,
  Integer = 2,
  Float = 3,  // NaN possible
  BorrowedText = 4,
  BorrowedJson = 5,
  OwnedText = 6,
  OwnedJson = 7,
};

// Borrowed kinds point into the column value they came from and live only as
// long as it does (for a result column: until the statement is stepped,
// reset or finalized). Owned kinds hold their text in `owned`.
struct CellValue {
  CellKind kind = CellKind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string_view borrowed;
  std::string owned;

  // The text of kinds 4 to 7.
  std::string_view text() const {
    return kind == CellKind::OwnedText || kind == CellKind::OwnedJson ? std::string_view(owned) : borrowed;
  }
};

// Never fails: a value that cannot be decoded, rendered or cleaned falls back
// to a simpler form, ending at the column's raw bytes as borrowed text. TEXT
// columns are passed through as borrowed text, never inspected. Node and
// relationship objects lose their "__nuxo$type" marker member here, so the
// marker never leaves the engine.
CellValue render_value_cell(const SqlValueRef& value);

}  // namespace nuxo::types
