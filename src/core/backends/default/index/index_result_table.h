#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/backends/default/index/vector_index_definition.h"
#include "core/sqlite/connection.h"
#include "types/result.h"

namespace nuxo::core {

struct IndexResultRow {
  std::int64_t node_id;
  double score;
};

// A search procedure answers in the temporary table `result_table`
// (node_id, score): emptied, then `rows` in their order, many per INSERT.
IndexResult write_index_result_table(const Connection& conn, std::string_view result_table,
                                     const std::vector<IndexResultRow>& rows);

}  // namespace nuxo::core
