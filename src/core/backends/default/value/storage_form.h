#pragma once
// The storage form of a value that generated SQL computed for a property.
//
// Stored forms pass unchanged. A run-time list (JSON) becomes the list its
// elements make when written as a literal: the typed list of the one scalar
// kind its present elements share (nulls in the validity bitmap; a list
// without present elements is a boolean list), else a generic list. Integers
// and floats keep their kinds, so [1, 2.5] is a generic list. A value no
// property can hold is refused (types/codec/storage_refusals.h): a map, node,
// relationship or path, a list holding one of them, and a non-finite float.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/backends/default/value/sql_function_error.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

[[nodiscard]] Result<types::SqlValue, SqlFunctionError> property_storage_form(const types::SqlValueRef& value);

// The refusal of a value no property holds, in Cypher's words: `what` is
// what the value is ("a map", "a list holding a date").
SqlFunctionError unstorable_value(std::string_view what);

// "a date", "a duration", ... for a temporal storage tag; none for any other.
std::optional<std::string_view> temporal_kind_phrase(std::uint8_t tag);

// property_storage_form of a value a host bound (a row-batch cell or a bound
// table's cell) before it is written under `key`: a BLOB must also decode as
// a stored value (a boolean, a run-time list, or a stored BLOB form). Every
// refusal names the key: "bound value of key '{key}' is not storable: ...".
[[nodiscard]] Result<types::SqlValue, SqlFunctionError> bound_property_storage_form(const types::SqlValueRef& value,
                                                                                     std::string_view key);

// A host-bound cell as a row of a bound source carries it: a BLOB must
// decode as above, with the same refusal; every value that does passes
// unchanged (a map, say, which a read may use and a write then refuses).
[[nodiscard]] Result<types::SqlValue, SqlFunctionError> checked_bound_cell(const types::SqlValueRef& value,
                                                                           std::string_view key);

}  // namespace nuxo::core
