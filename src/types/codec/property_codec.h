#pragma once
// The one-column storage form of property values: Null, Integer, Float and
// String as SQLite's own storage classes, every other kind as a BLOB whose
// first byte is its tag (types/codec/property_format.h). Pure functions: no
// connection, no state.

#include <cstdint>
#include <span>

#include "types/codec_error.h"
#include "types/property_value.h"
#include "types/result.h"
#include "types/sql_value.h"
#include "types/value_error.h"

namespace nuxo::types {

// Fails only on the value: a NaN or infinite Float, or a list, vector or
// spatial value that has no canonical form. `value` is left unchanged.
[[nodiscard]] Result<SqlValue, ValueError> encode_property_value(const PropertyValue& value);

// Reads one stored column value back. A REAL holding an infinity is accepted
// (it does not encode again). Run-time BLOBs (types/codec/runtime_format.h)
// are refused with UnexpectedTag "property tag".
[[nodiscard]] Result<PropertyValue, CodecError> decode_property_value(const SqlValueRef& value);

// The BLOB branch of decode_property_value.
[[nodiscard]] Result<PropertyValue, CodecError> decode_property_blob(std::span<const std::uint8_t> blob);

}  // namespace nuxo::types
