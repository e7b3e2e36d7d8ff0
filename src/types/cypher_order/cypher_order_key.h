#pragma once
// Cypher order as byte strings: comparing two keys with memcmp (the shorter
// first when one begins the other, as SQLite compares BLOBs) gives the Cypher
// order of the two values, and equal keys mean equal rank.
//
// Every key starts with a class byte, ascending:
//   0x01 map, 0x02 node, 0x03 relationship, 0x04 list, 0x05 path,
//   0x06 other stored kinds (then a sub-class byte: 0x10 to 0x15 the temporal
//        kinds, 0x20 to 0x22 the spatial kinds, 0x40 vector, 0x41 bytes),
//   0x07 string, 0x08 boolean, 0x09 number, 0x0A NaN, 0x0B null.
// Byte strings are escaped (each byte b as 0x01 b, then 0x00) so that a
// prefix sorts first. Numbers are a sign byte and a big-endian (exponent,
// 64-bit mantissa) pair, so integers and doubles of one value share a key and
// every 64-bit integer keeps all its digits.
//
// These keys are compared, never stored; they may change between versions
// as long as generated SQL and the native readers build them the same way.

#include <cstdint>
#include <vector>

#include "types/cypher_order/sort_key_error.h"
#include "types/property_value.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::types {

// The key of a column value: a stored property value or a run-time value
// built by generated SQL (JSON lists, maps, entities and paths, references,
// the NaN marker). A BLOB that is no property value is tried as JSON text.
[[nodiscard]] Result<std::vector<std::uint8_t>, SortKeyError> cypher_order_key(const SqlValueRef& value);

// The key of a property value.
[[nodiscard]] Result<std::vector<std::uint8_t>, SortKeyError> property_order_key(const PropertyValueRef& value);

}  // namespace nuxo::types
