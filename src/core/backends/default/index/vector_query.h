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

// What a query measured for the trace of a filtered search: milliseconds of
// embedding the query, opening the index, searching and writing the table,
// and of all from the pending-update check on; the index size and the hits
// kept. `reached_sidecar` once every check before the sidecar passed.
struct VectorQueryTiming {
  bool reached_sidecar = false;
  double embed_ms = 0;
  double open_ms = 0;
  double search_ms = 0;
  double table_ms = 0;
  double query_ms = 0;
  std::size_t index_size = 0;
  std::size_t matched = 0;
};

// A query value other than one numeric list or vector is embedded with the
// index's embedder from `embedders`.
[[nodiscard]] IndexResult query_vector_index(const Connection& conn, std::string_view root,
                                             const VectorEmbedderRegistry& embedders, std::string_view index_name,
                                             const types::PropertyValue& query, std::uint64_t k,
                                             std::string_view result_table, EntityKind expected_kind,
                                             const VectorHitFilter* filter = nullptr,
                                             VectorQueryTiming* timing = nullptr);

// Higher is nearer: l2 gives the negated squared distance, the others
// 1 - distance.
float vector_score_from_distance(std::string_view metric, float distance);

}  // namespace nuxo::core
