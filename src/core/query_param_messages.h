/*
 * Keeps the error wording of parameter handling in one place: constants where the text is fixed,
 * small functions where a parameter name goes into it.
 */
#pragma once
// Fixed message texts of the query-parameter set and its JSON conversion.

#include <string>
#include <string_view>

#include "ql/diagnostics/report_renderer.h"

namespace nuxo::core::msg {

inline constexpr std::string_view kParamNameEmpty = "query parameter name cannot be empty";
inline constexpr std::string_view kParamNameDollar = "query parameter name should not include the leading `$`";
inline constexpr std::string_view kParamFloatNotFinite = "floating point query parameters must be finite";
inline constexpr std::string_view kParamRowWidth = "query parameter row batch row width does not match column count";
// Also used for 9223372036854775808, one above the largest signed 64-bit value, which the parser
// still delivers as an unsigned integer.
inline constexpr std::string_view kJsonIntegerTooLarge = "JSON integer does not fit Cypher INTEGER";
inline constexpr std::string_view kJsonFloatNotFinite = "JSON floating point value must be finite";
// The 512 repeats kMaxDepth in query_param_json.cpp, so the two have to change together.
inline constexpr std::string_view kJsonTooDeep = "JSON value nests deeper than 512 levels";


// The `$` is added here, so the name is passed without it.
inline std::string missing_query_parameter(std::string_view name) {
  return "missing query parameter $" + ql::visible_text(name);
}
inline std::string pattern_properties_not_map(std::string_view name) {
  return "query parameter $" + ql::visible_text(name) + " used as pattern properties must be a map";
}
inline constexpr std::string_view kParamMarkerWithoutParameter =
    "internal error: pattern property parameter marker did not contain a parameter";

}  // namespace nuxo::core::msg
