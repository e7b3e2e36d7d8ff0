#pragma once
// Digit parsing inside SQL function bodies, failing with the standard
// messages ("invalid digit found in string", "number too large to fit in
// target type", "cannot parse integer from empty string", ...).

#include <cstdint>
#include <string_view>

#include "core/backends/default/value/sql_function_error.h"
#include "types/result.h"

namespace nuxo::core {

// An optional '+' or '-', then ASCII digits only: no spaces, no fraction.
[[nodiscard]] Result<std::int64_t, SqlFunctionError> parse_decimal_i64(std::string_view text);

}  // namespace nuxo::core
