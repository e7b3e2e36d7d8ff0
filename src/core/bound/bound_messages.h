/*
 * Supplies the error wording for binding host data as tables and for reading it back. Texts
 * without numbers are constants over literals. Texts that carry a position or a count are built on
 * demand by inline functions returning std::string, so callers pass raw sizes and no wording is
 * repeated at the point of failure.
 */
#pragma once
// Fixed message texts of bound row sources and their virtual tables.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuxo::core::msg {

inline constexpr std::string_view kRowIndexOutOfRange = "row index out of range";
inline constexpr std::string_view kColumnIndexOutOfRange = "column index out of range";
// Used when a list holds a map or a row batch at some depth, so no property list can be built from
// it.
inline constexpr std::string_view kRowSourceListNotStorable = "query parameter row source list value is not storable";
inline constexpr std::string_view kRowSourceListNotBlob = "query parameter list value did not encode as a blob";
inline constexpr std::string_view kRowSourceMapNotStorable = "query parameter row source map value is not storable";
inline constexpr std::string_view kRowSourceBatchNotStorable =
    "query parameter row source row-batch value is not storable";
inline constexpr std::string_view kBindRowsMissingPtr = "nuxo_bind_rows: missing ptr=<addr> in USING(...)";
inline constexpr std::string_view kBindRowsTooManyColumns =
    "nuxo_bind_rows: more columns requested than backing provides";
inline constexpr std::string_view kBindRowsTempOnly = "nuxo_bind_rows: bound tables live in the temp schema only";
// The number is the zero-based position: 2 names the third column.
inline std::string bound_column_name_nul(std::size_t column) {
  return "column name " + std::to_string(column) + " holds a NUL byte";
}

// Shape checks of Arrow columns: one array per column, or chunks per column.
inline constexpr std::string_view kArrowArraysNoColumns = "bind_arrow_tx_vtab_owned: no columns";
inline std::string arrow_arrays_count(std::size_t arrays, std::size_t columns) {
  return "bind_arrow_tx_vtab_owned: arrays len " + std::to_string(arrays) + " != columns len " + std::to_string(columns);
}
inline std::string arrow_array_length(std::size_t column, std::int64_t length, std::int64_t rows) {
  return "bind_arrow_tx_vtab_owned: column " + std::to_string(column) + " length " + std::to_string(length) +
         " != " + std::to_string(rows);
}
inline constexpr std::string_view kArrowChunksNoColumns = "bind_arrow_chunks: no columns";
// Takes the column count first, while arrow_arrays_count takes it second. Both are plain sizes, so
// swapped arguments would compile and only misreport: 3 names with 2 chunk lists reads "columns 3
// != chunks_per_col 2".
inline std::string arrow_chunk_lists_count(std::size_t columns, std::size_t chunk_lists) {
  return "bind_arrow_chunks: columns " + std::to_string(columns) + " != chunks_per_col " + std::to_string(chunk_lists);
}
inline std::string arrow_column_without_chunks(std::size_t column) {
  return "bind_arrow_chunks: column " + std::to_string(column) + " has zero chunks";
}
// The totals are row counts summed over chunks: chunks of 4 and 6 rows against an expected 12 read
// "total len 10 != 12".
inline std::string arrow_column_total(std::size_t column, std::int64_t total, std::int64_t previous) {
  return "bind_arrow_chunks: column " + std::to_string(column) + " total len " + std::to_string(total) +
         " != " + std::to_string(previous);
}
inline constexpr std::string_view kArrowColumnTooLong = "Arrow column length overflows";

}  // namespace nuxo::core::msg
