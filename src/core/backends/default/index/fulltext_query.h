#pragma once
// A full-text query: the best k entities of an index for a query text, with
// their relevance scores, written to a temporary table (node_id, score).

#include <cstdint>
#include <string_view>

#include "core/backends/default/index/fulltext_index_definition.h"

namespace nuxo::core {

[[nodiscard]] IndexResult query_fulltext_index(const Connection& conn, std::string_view root,
                                               std::string_view index_name, std::string_view query, std::uint64_t k,
                                               std::string_view result_table, EntityKind expected_kind);

}  // namespace nuxo::core
