#pragma once
// Full Unicode upper-case mapping (ß becomes SS, ſ becomes S).

#include <string>
#include <string_view>

namespace nuxo::ql::unicode {

// REQUIRES: `text` is valid UTF-8.
std::string to_upper_full(std::string_view text);

}  // namespace nuxo::ql::unicode
