#pragma once
// A whole result table as one compact JSON document: an array of rows, each
// an array of its cells in column order ("[]" without rows).

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "types/result.h"

namespace nuxo::core {

class ResultTable;

struct JsonRowsOptions {
  // JSON-text cells (lists, maps, entities) written as JSON values, compact
  // with sorted keys, rather than as JSON strings.
  bool parse_json_cells = false;
  // Positions of text columns that hold JSON already: a text cell there is
  // embedded as it is when it is exactly one JSON value, else refused.
  // Positions past the last column are ignored.
  std::span<const std::size_t> json_text_columns;
};

// Reads the table from its first row (its row limit applies) with a cursor
// of its own, which is ended before the call returns.
Result<std::string, std::string> result_json_rows(const std::shared_ptr<ResultTable>& table,
                                                  const JsonRowsOptions& options);

}  // namespace nuxo::core
