#pragma once
// UTF-8 checks of SQL function arguments, failing with the standard decoding
// messages ("invalid utf-8 sequence of 1 bytes from index 3", "incomplete
// utf-8 byte sequence from index 0").

#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/value/sql_function_error.h"
#include "types/result.h"

namespace nuxo::core {

// The decoding message of the first fault in `bytes`, none when they are
// well-formed UTF-8.
std::optional<std::string> utf8_error_message(std::string_view bytes);

// `bytes` unchanged when they are UTF-8.
[[nodiscard]] Result<std::string_view, SqlFunctionError> checked_utf8(std::string_view bytes);

}  // namespace nuxo::core
