#pragma once
// The vectors of an embedder index: per entity from the row cache when its
// source values are unchanged, else one embedder call for all the rest.

#include <cstdint>
#include <vector>

#include "core/backends/default/index/vector_embedding.h"

namespace nuxo::core {

// The entities of `ids` sorted out for an embedder index.
struct EmbedderEntities {
  std::vector<VectorItem> cached;        // unchanged inputs, vector from the row cache
  std::vector<PendingEmbedding> pending; // need the embedder
  std::vector<std::int64_t> absent;      // no longer in the index (cache rows deleted)
};
[[nodiscard]] IndexValue<EmbedderEntities> sort_embedder_entities(const Connection& conn,
                                                                 const VectorIndexDefinition& definition,
                                                                 const std::vector<std::int64_t>& ids);

// The queued entities of the index sorted out as above; `ids` are the
// queued ids, ascending. A node index over one named property reads them,
// their values and their cache rows with one joined query.
[[nodiscard]] IndexValue<EmbedderEntities> sort_queued_embedder_entities(const Connection& conn,
                                                                        const VectorIndexDefinition& definition,
                                                                        const std::vector<std::int64_t>& ids);

// Every qualifying entity from the cache alone; a miss fails ("cannot be
// rebuilt from cache").
[[nodiscard]] IndexValue<std::vector<VectorItem>> collect_cached_vectors(const Connection& conn,
                                                                       const VectorIndexDefinition& definition);
// Every qualifying entity, misses embedded in one call; ascending ids.
[[nodiscard]] IndexValue<std::vector<VectorItem>> collect_embedded_vectors(const Connection& conn,
                                                                         const VectorIndexDefinition& definition,
                                                                         VectorEmbedder& embedder);

}  // namespace nuxo::core
