#pragma once
// JSON text of values: the canonical text of a value, handed to the host for
// lists, spatial values and the like. Compact, no white space; numbers and
// strings as types/json_writer.h writes them; temporal values as their ISO
// 8601 text in quotes; bytes as the quoted "0x.." text; spatial values as
// GeoJSON.

#include <string>

#include "types/json_writer.h"
#include "types/property_value.h"
#include "types/render/render_error.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::types {

// Fails on a NaN or infinite float at any depth (NonCanonical), a text that
// is not UTF-8 (Decode InvalidUtf8), a non-finite spatial coordinate
// (Encode) and a list nested deeper than kMaxListDepth (Encode).
[[nodiscard]] Result<std::string, RenderError> render_property_value_json(const PropertyValue& value);

// Appends the JSON of `value` through `writer`, which places the separator.
// On failure the writer's output holds a partial value and must be dropped.
[[nodiscard]] Status<RenderError> write_property_json(JsonWriter& writer, const PropertyValueRef& value);

// A column value as SQLite holds it: run-time JSON BLOBs give their text as
// it is, temporal BLOBs their quoted text, other BLOBs are decoded as stored
// property values (a failure gives Decode).
[[nodiscard]] Result<std::string, RenderError> render_stored_value_json(const SqlValueRef& value);

}  // namespace nuxo::types
