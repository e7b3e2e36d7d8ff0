#pragma once
// Arrow cells as the SQLite values bind tables hand to SQL: scalars as plain
// storage classes, lists as the codec's list BLOBs, structs and maps as
// 0x32-tagged compact JSON objects with their members sorted by key.

#include <cstdint>
#include <string>

#include "core/arrow/arrow_array.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

// Slot `i` of `array`; a null slot is NULL whatever the type. Fails with the
// conversion's message. REQUIRES: 0 <= i < array.length.
Result<types::SqlValue, std::string> arrow_value_to_sql(const ArrowArrayView& array, std::int64_t i);

}  // namespace nuxo::core
