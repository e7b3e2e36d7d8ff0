#pragma once
// How SQLite itself reads values as numbers, for the engine functions that
// stand in for SQL templates and must give what the template gives.

#include <cstdint>
#include <optional>
#include <string_view>

#include "types/sql_value.h"

namespace nuxo::core {

struct SqliteNumber {
  bool is_integer = true;
  std::int64_t i = 0;
  double d = 0.0;
};

// An arithmetic operand read from text (or a BLOB's bytes): the longest
// numeric prefix after leading spaces; an integer when it has neither a point
// nor an exponent and fits, a float otherwise; 0 without a prefix ('12abc' is
// 12, '2.0' is 2.0, 'abc' is 0).
SqliteNumber sqlite_text_number(std::string_view text);

// The number a text becomes under numeric affinity (a comparison with an
// INTEGER-affinity operand): the whole text, spaces around it allowed, must be
// one integer or real literal; none otherwise ('12x', 'abc', '0x10').
std::optional<SqliteNumber> sqlite_affinity_number(std::string_view text);

// CAST(real AS INTEGER): truncated toward zero, clamped to the range.
std::int64_t sqlite_real_to_integer(double d);

// CAST(x AS INTEGER); none for NULL. Texts and BLOBs give their leading
// integer digits, clamped ('2.7' is 2, 'abc' is 0).
std::optional<std::int64_t> sqlite_cast_integer(const types::SqlValueRef& x);

}  // namespace nuxo::core
