#pragma once
// Readers of single SQL function arguments that stand for one Cypher
// parameter (a string, a count): each names its argument by a label in the
// messages it fails with ("TypeError: <label> must be a string").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/value/sql_function_error.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

// NULL and a stored null are absent; TEXT (UTF-8 checked) and a stored string
// are the string; anything else fails with "TypeError: <label> must be a
// string". A BLOB the storage decoder refuses fails with its message.
[[nodiscard]] Result<std::optional<std::string>, SqlFunctionError> read_string_argument(
    const types::SqlValueRef& arg, std::string_view label);

// INTEGER or a stored integer, at least 0. NULL fails with "TypeError: <label>
// cannot be null", other kinds with "... must be an integer", negative values
// with "... must be non-negative".
[[nodiscard]] Result<std::int64_t, SqlFunctionError> read_non_negative_integer(
    const types::SqlValueRef& arg, std::string_view label);

}  // namespace nuxo::core
