#pragma once
// SQL functions that render a value (JSON text, display text, sort key),
// bring computed property values into their storage form, and convert values
// the way Cypher's toBoolean, toInteger, toFloat and toString do.

#include "core/backends/default/value/function_frame.h"

namespace nuxo::core {

// The JSON text of a stored value, as nuxo_value_to_json_text gives it (a
// path as its marker object).
Result<std::string, SqlFunctionError> stored_value_json_text(const types::SqlValueRef& value);
FunctionResult value_to_json_text(SqlArgs args, int param);
// value_to_json_text of an element of a list that is written to a property:
// a temporal value, which the list's JSON would keep only as its text, is
// refused as a stored list refuses it.
FunctionResult stored_element_json_text(SqlArgs args, int param);
// value_to_json_text of an element of a map (or of a list inside one): a
// temporal value becomes its marker object (types/codec/temporal_marker.h),
// so that it is read back as the temporal value it is.
FunctionResult element_json_text(SqlArgs args, int param);
FunctionResult value_to_display_text(SqlArgs args, int param);
FunctionResult cypher_sort_key(SqlArgs args, int param);
// (value): what groups values that are equal in Cypher: NULL, numbers and
// text as they are (SQLite's own equality groups 1 with 1.0), any BLOB as its
// sort key, so that [1] groups with [1.0] and a node with its reference.
FunctionResult cypher_group_key(SqlArgs args, int param);
// cypher_group_key's answer for every value but a BLOB: the value itself.
bool cypher_group_key_as_is(sqlite3_context* ctx, sqlite3_value** argv);
FunctionResult cypher_canonical_property_value(SqlArgs args, int param);
// (value, key): the storage form of a host-bound value written under key.
FunctionResult bound_property_value(SqlArgs args, int param);
// (value, key): a host-bound cell, unchanged once its BLOB decodes.
FunctionResult bound_cell_value(SqlArgs args, int param);
// A value small enough to compare cheaply for MERGE to group its rows by: a
// text or BLOB longer than 32 bytes becomes the 8 bytes of its hash, any
// other value stays as it is. Equal values give equal digests; equal
// digests of long values still need their values compared.
FunctionResult merge_key_digest(SqlArgs args, int param);
FunctionResult cypher_to_boolean(SqlArgs args, int param);
FunctionResult cypher_to_integer(SqlArgs args, int param);
FunctionResult cypher_to_float(SqlArgs args, int param);
FunctionResult cypher_to_string(SqlArgs args, int param);

}  // namespace nuxo::core
