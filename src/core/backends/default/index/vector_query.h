#pragma once
// A vector query: the k entities of an index nearest to a query vector, with
// their scores, written to a temporary table (node_id, score).

#include <cstdint>
#include <string>
#include <string_view>

#include "core/backends/default/index/allowed_node_set.h"
#include "core/backends/default/index/vector_embedder.h"
#include "core/backends/default/index/vector_index_definition.h"
#include "types/property_value.h"

namespace nuxo::core {

// Of the k nearest hits, nearest first, only those in `allowed`, at most
// `hit_count` of them.
struct VectorHitFilter {
  const AllowedNodeSet* allowed;
  std::uint64_t hit_count;
};

// A query value other than one numeric list or vector is embedded with the
// index's embedder from `embedders`.
[[nodiscard]] IndexResult query_vector_index(const Connection& conn, std::string_view root,
                                             const VectorEmbedderRegistry& embedders, std::string_view index_name,
                                             const types::PropertyValue& query, std::uint64_t k,
                                             std::string_view result_table, EntityKind expected_kind,
                                             const VectorHitFilter* filter = nullptr);

// Higher is nearer: l2 gives the negated squared distance, the others
// 1 - distance.
float vector_score_from_distance(std::string_view metric, float distance);

}  // namespace nuxo::core
