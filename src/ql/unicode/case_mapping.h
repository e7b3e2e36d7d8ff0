#pragma once
// Full Unicode case mappings: upper case (ß becomes SS, ſ becomes S) and
// lower case (İ becomes i and a combining dot, a final Σ becomes ς).

#include <string>
#include <string_view>

namespace nuxo::ql::unicode {

// REQUIRES: `text` is valid UTF-8.
std::string to_upper_full(std::string_view text);

// REQUIRES: `text` is valid UTF-8.
std::string to_lower_full(std::string_view text);

}  // namespace nuxo::ql::unicode
