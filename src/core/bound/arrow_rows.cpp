/*
 * Presents chunked Arrow columns as one table addressed by row and column. arrow_rows checks the
 * shape once and stores running end offsets; arrow_rows_value_at relies on those checks to find
 * the chunk of a row by binary search and converts the single cell on demand.
 */
#include "core/bound/arrow_rows.h"

#include <algorithm>

#include "core/arrow/arrow_value.h"
#include "core/bound/bound_messages.h"

namespace nuxo::core {

Result<ArrowRows, std::string> arrow_rows(std::vector<std::string> names,
                                          std::vector<std::vector<ArrowArrayView>> chunks, ArrowColumnsForm form) {
  const bool arrays = form == ArrowColumnsForm::Arrays;
  if (names.empty()) return Err(std::string(arrays ? msg::kArrowArraysNoColumns : msg::kArrowChunksNoColumns));
  if (chunks.size() != names.size()) {
    return Err(arrays ? msg::arrow_arrays_count(chunks.size(), names.size())
                      : msg::arrow_chunk_lists_count(names.size(), chunks.size()));
  }
  ArrowRows out;
  out.ends.reserve(chunks.size());
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    if (chunks[c].empty()) return Err(msg::arrow_column_without_chunks(c));
    std::vector<std::int64_t> ends;
    std::int64_t total = 0;
    for (const ArrowArrayView& chunk : chunks[c]) {
      // Compares with the room left, because adding first could overflow the signed total.
      if (chunk.length > INT64_MAX - total) return Err(std::string(msg::kArrowColumnTooLong));
      total += chunk.length;
      ends.push_back(total);
    }
    // The first column sets the row count that the later ones must match.
    if (c > 0 && total != out.rows) {
      return Err(arrays ? msg::arrow_array_length(c, total, out.rows) : msg::arrow_column_total(c, total, out.rows));
    }
    out.rows = total;
    out.ends.push_back(std::move(ends));
  }
  out.columns = std::move(names);
  out.chunks = std::move(chunks);
  return out;
}

Result<types::SqlValue, std::string> arrow_rows_value_at(const ArrowRows& rows, std::uint64_t row,
                                                         std::uint64_t column) {
  if (column >= rows.chunks.size()) return Err(std::string(msg::kColumnIndexOutOfRange));
  // Also guarantees that the row fits the signed cast and that some end offset lies above it.
  if (row >= static_cast<std::uint64_t>(rows.rows)) return types::SqlValue();
  const auto r = static_cast<std::int64_t>(row);
  const std::vector<std::int64_t>& ends = rows.ends[column];
  // Picks the first chunk whose end is greater than the row, which passes over empty chunks. With
  // lengths 3, 0, 2 the ends are 3, 3, 5: row 3 gives k = 2, start 3 and offset 0 in that chunk.
  const auto k = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), r) - ends.begin());
  const std::int64_t start = k == 0 ? 0 : ends[k - 1];
  return arrow_value_to_sql(rows.chunks[column][k], r - start);
}

}  // namespace nuxo::core
