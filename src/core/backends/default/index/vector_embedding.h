#pragma once
// Vectors through an index's embedder: the checks on its answers, the batch
// of pending entity embeddings (stored in the row cache) and the query
// vector of a vector query.

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/index/vector_embedder.h"
#include "core/backends/default/index/vector_source.h"

namespace nuxo::core {

struct PendingEmbedding {
  VectorEmbeddingRequest request;
  std::string source_hash;
};

// Length equal to the index's dimensions and every value finite.
[[nodiscard]] IndexResult check_embedded_vector(const VectorIndexDefinition& definition, std::int64_t entity_id,
                                                const std::vector<float>& vector);

// The request of an entity's index entry.
VectorEmbeddingRequest entity_embedding_request(const VectorIndexDefinition& definition, std::int64_t entity_id,
                                                VectorSourceValues values);

// One call with every pending request; each answer is checked and cached.
// (entity id, vector) in request order. No pending request: no call.
[[nodiscard]] IndexValue<std::vector<VectorItem>> embed_pending_vectors(const Connection& conn,
                                                                       const VectorIndexDefinition& definition,
                                                                       VectorEmbedder& embedder,
                                                                       const std::vector<PendingEmbedding>& pending);

// A single numeric list or vector stands as it is; any other query value
// goes through the index's registered embedder.
[[nodiscard]] IndexValue<std::vector<float>> resolve_query_vector(const VectorIndexDefinition& definition,
                                                                const VectorEmbedderRegistry& registry,
                                                                const types::PropertyValue& query);

}  // namespace nuxo::core
