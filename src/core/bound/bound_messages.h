#pragma once
// Fixed message texts of bound row sources and their virtual tables.

#include <string_view>

namespace nuxo::core::msg {

inline constexpr std::string_view kRowIndexOutOfRange = "row index out of range";
inline constexpr std::string_view kColumnIndexOutOfRange = "column index out of range";
inline constexpr std::string_view kRowSourceListNotStorable = "query parameter row source list value is not storable";
inline constexpr std::string_view kRowSourceListNotBlob = "query parameter list value did not encode as a blob";
inline constexpr std::string_view kRowSourceMapNotStorable = "query parameter row source map value is not storable";
inline constexpr std::string_view kRowSourceBatchNotStorable =
    "query parameter row source row-batch value is not storable";
inline constexpr std::string_view kBindRowsMissingPtr = "nuxo_bind_rows: missing ptr=<addr> in USING(...)";
inline constexpr std::string_view kBindRowsTooManyColumns =
    "nuxo_bind_rows: more columns requested than backing provides";
inline constexpr std::string_view kBindRowsTempOnly = "nuxo_bind_rows: bound tables live in the temp schema only";

}  // namespace nuxo::core::msg
