#pragma once
// Tidying of SQL texts that are embedded into larger statements.

#include <string>
#include <string_view>

namespace nuxo::core {

// `text` without ASCII white space at either end; a view into `text`.
std::string_view trim_ascii_whitespace(std::string_view text);

// Trims both ends, then drops trailing ";" one at a time, trimming again after
// each; a ";" inside the text stays.
std::string strip_trailing_semicolons(std::string_view text);

}  // namespace nuxo::core
