#pragma once
// Argument readers of the temporal SQL functions. Each reader names its
// argument by a label in the messages it fails with ("TypeError: <label>
// must be a string"); stored values are read through the storage decoder, so
// a stored null counts as absent where SQL NULL does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/value/function_frame.h"
#include "types/property_value.h"
#include "types/result.h"
#include "types/sql_value.h"
#include "types/temporal/temporal_kind.h"
#include "types/temporal/temporal_map_fields.h"

namespace nuxo::core {

template <class T>
using ArgumentResult = Result<T, SqlFunctionError>;

// The constructor kind named by a text, case-insensitively. NULL fails with
// "TypeError: temporal constructor kind cannot be null".
[[nodiscard]] ArgumentResult<types::TemporalKind> read_temporal_kind(const types::SqlValueRef& arg);

// NULL and a stored null are absent; TEXT (UTF-8 checked) and a stored
// string are the string.
[[nodiscard]] ArgumentResult<std::optional<std::string>> read_temporal_string(const types::SqlValueRef& arg,
                                                                              std::string_view label);

// NULL and a stored null are absent; INTEGER and a stored integer are the
// integer. REAL and TEXT are refused, not converted.
[[nodiscard]] ArgumentResult<std::optional<std::int64_t>> read_temporal_integer(const types::SqlValueRef& arg,
                                                                                std::string_view label);

// Any argument as a property value: NULL is Null, TEXT must be UTF-8, BLOBs
// go through the storage decoder (run-time BLOBs are refused by it).
[[nodiscard]] ArgumentResult<types::PropertyValue> read_temporal_value(const types::SqlValueRef& arg);

// Name and value pairs in call order. A pair whose name is absent fails with
// `null_name_message`; a NULL value is a Null field.
[[nodiscard]] ArgumentResult<std::vector<types::TemporalField>> read_temporal_fields(
    SqlArgs pairs, std::string_view name_label, std::string_view null_name_message);

}  // namespace nuxo::core
