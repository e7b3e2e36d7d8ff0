#pragma once
// Arrow columns as the rows of a bound table: per column its chunks (one
// for a single array) and their cumulative end offsets.

#include <cstdint>
#include <string>
#include <vector>

#include "core/arrow/arrow_array.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

struct ArrowRows {
  std::vector<std::string> columns;
  std::vector<std::vector<ArrowArrayView>> chunks;
  std::vector<std::vector<std::int64_t>> ends;
  std::int64_t rows = 0;
};

// How the host handed the columns over; the shape messages name the form.
enum class ArrowColumnsForm : std::uint8_t {
  Arrays,  // one array per column
  Chunks,  // a list of chunks per column (an Arrow IPC file's too)
};

// Checks the shape (at least one column, one chunk list per name, at least
// one chunk per column, equal column lengths) and computes the end offsets.
Result<ArrowRows, std::string> arrow_rows(std::vector<std::string> names,
                                          std::vector<std::vector<ArrowArrayView>> chunks, ArrowColumnsForm form);

// Cell (row, column): NULL past the last row, else the converted value.
Result<types::SqlValue, std::string> arrow_rows_value_at(const ArrowRows& rows, std::uint64_t row,
                                                         std::uint64_t column);

}  // namespace nuxo::core
