#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/backends/default/index/vector_index_definition.h"
#include "core/sqlite/connection.h"
#include "types/result.h"

namespace nuxo::core {

// A search procedure answers in the temporary table `result_table`
// (node_id, score), emptied; the statement returned (the connection's,
// kept) inserts one row.
Result<Statement*, std::string> open_index_result_table(const Connection& conn, std::string_view result_table);

// One (node_id, score) row through the statement of open_index_result_table.
IndexResult insert_index_result(Statement& insert, std::int64_t node_id, double score);

}  // namespace nuxo::core
