#pragma once
// Tidying of SQL texts that are embedded into larger statements, and the
// leading keyword of a generated statement.

#include <string>
#include <string_view>

namespace nuxo::core {

// `text` without ASCII white space at either end; a view into `text`.
std::string_view trim_ascii_whitespace(std::string_view text);

// Trims both ends, then drops trailing ";" one at a time, trimming again after
// each; a ";" inside the text stays.
std::string strip_trailing_semicolons(std::string_view text);

// The first keyword after leading white space and "--" and "/* */"
// comments: the run of ASCII letters there, in upper case. Empty when a
// comment is not closed or no letter comes first.
std::string skip_sql_comments(std::string_view sql);

}  // namespace nuxo::core
