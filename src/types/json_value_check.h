#pragma once
// Whether a text is exactly one JSON value, checked without building it.

#include <optional>
#include <string>
#include <string_view>

namespace nuxo::types {

// The reader's description of the fault (as json_reader_message gives it)
// when `text` is not exactly one JSON value; none when it is. The reader
// keeps its own stack, so deep nesting costs no C++ stack.
std::optional<std::string> json_value_fault(std::string_view text);

}  // namespace nuxo::types
