/*
 * Gets vectors from a host embedder and accepts them only if their count, size and values fit the
 * index. For entities, the pending requests go out as one batch, and each result is checked,
 * stored in the row cache and returned with its id. For a query, a numeric list or vector is used
 * directly and other values go to the embedder registered under the index's name for it. Query
 * vectors are not cached.
 */
#include "core/backends/default/index/vector_embedding.h"

#include <cmath>

#include <fmt/format.h>

#include "core/backends/default/index/vector_row_cache.h"

namespace nuxo::core {

IndexResult check_embedded_vector(const VectorIndexDefinition& d, std::int64_t entity_id,
                                  const std::vector<float>& vector) {
  // The index's dimension count is signed, so the size is cast before the two are compared.
  if (static_cast<std::int64_t>(vector.size()) != d.dimensions)
    return Err(fmt::format("vector embedder for index '{}' returned {} dimensions for node {} but the index expects {}",
                           d.index_name, vector.size(), entity_id, d.dimensions));
  for (std::size_t i = 0; i < vector.size(); ++i) {
    // NaN or an infinity would spread into every distance computed with the vector. The message
    // gives the first such position, counted from 0.
    if (!std::isfinite(vector[i]))
      return Err(fmt::format("vector embedder for index '{}' returned a non-finite value at dimension {} for node {}: {}",
                             d.index_name, i, entity_id, vector[i]));
  }
  return {};
}

VectorEmbeddingRequest entity_embedding_request(const VectorIndexDefinition& d, std::int64_t entity_id,
                                                VectorSourceValues values) {
  return VectorEmbeddingRequest{entity_id, d.index_name, std::move(values), static_cast<std::uint64_t>(d.dimensions),
                                false, d.entity_kind};
}

IndexValue<std::vector<VectorItem>> embed_pending_vectors(const Connection& conn, const VectorIndexDefinition& d,
                                                          VectorEmbedder& embedder,
                                                          const std::vector<PendingEmbedding>& pending) {
  std::vector<VectorItem> items;
  // With nothing pending the embedder is not called at all, so fully cached indexes cost no host
  // call.
  if (pending.empty()) return items;
  std::vector<VectorEmbeddingRequest> requests;
  requests.reserve(pending.size());
  // The requests are copied because `pending` is const and its hashes are still needed after the
  // call.
  for (const PendingEmbedding& p : pending) requests.push_back(p.request);
  const std::string embedder_name = d.embedder.value_or("<unnamed>");
  auto vectors = call_vector_embedder(embedder, requests);
  if (!vectors)
    return Err(fmt::format("vector embedder '{}' failed for index '{}': {}", embedder_name, d.index_name,
                           vectors.error()));
  // Results are matched to requests by position alone, so any other count would make the pairing
  // below meaningless.
  if (vectors->size() != requests.size())
    return Err(fmt::format("vector embedder '{}' returned {} embeddings for {} inputs", embedder_name,
                           vectors->size(), requests.size()));
  items.reserve(pending.size());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const std::int64_t id = pending[i].request.entity_id.value_or(0);
    std::vector<float>& vector = (*vectors)[i];
    // Checked before storing, so a vector of the wrong size or with a non-finite value does not
    // enter the cache. The vectors ahead of it in the batch have been stored by then.
    if (auto r = check_embedded_vector(d, id, vector); !r) return Err(std::move(r).error());
    if (auto r = store_cached_vector(conn, d, id, pending[i].source_hash, vector); !r) return Err(std::move(r).error());
    // The move empties the vector, so it has to come after the check and the store.
    items.emplace_back(id, std::move(vector));
  }
  return items;
}

IndexValue<std::vector<float>> resolve_query_vector(const VectorIndexDefinition& d,
                                                    const VectorEmbedderRegistry& registry,
                                                    const types::PropertyValue& query) {
  // Numeric input needs no embedder, so such queries work even when the index names none or the
  // named one is not registered.
  if (query.kind() == types::PropertyKind::List || query.kind() == types::PropertyKind::Vector)
    return vector_from_property_value(d, "query", query);
  if (!d.embedder)
    return Err(fmt::format(
        "vector index '{}' requires a numeric list/vector query or OPTIONS indexConfig.embedder for query text",
        d.index_name));
  // The shared pointer keeps the embedder alive through the call even if another one is registered
  // under its name meanwhile.
  auto embedder = registry.lookup(*d.embedder);
  if (!embedder)
    return Err(fmt::format("vector index '{}' requires registered vector embedder '{}'", d.index_name, *d.embedder));
  // A query is a batch of one without entity id, entity kind or property name; the `true` marks it
  // as a query for the embedder.
  std::vector<VectorEmbeddingRequest> request{VectorEmbeddingRequest{
      std::nullopt, d.index_name, VectorSourceValues{VectorSourceValue{std::nullopt, query}},
      static_cast<std::uint64_t>(d.dimensions), true, std::nullopt}};
  auto vectors = call_vector_embedder(*embedder, request);
  if (!vectors)
    return Err(fmt::format("vector embedder '{}' failed for query on index '{}': {}", *d.embedder, d.index_name,
                           vectors.error()));
  if (vectors->size() != 1)
    return Err(fmt::format("vector embedder '{}' returned {} embeddings for 1 query input", *d.embedder,
                           vectors->size()));
  // The same rules as in check_embedded_vector, written out here because the messages speak of a
  // query and there is no entity id to report.
  std::vector<float>& v = vectors->front();
  if (static_cast<std::int64_t>(v.size()) != d.dimensions)
    return Err(fmt::format("vector embedder for index '{}' returned {} dimensions for query but the index expects {}",
                           d.index_name, v.size(), d.dimensions));
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i]))
      return Err(fmt::format("vector embedder for index '{}' returned a non-finite query value at dimension {}: {}",
                             d.index_name, i, v[i]));
  }
  // `v` is a reference into the result, so without std::move the vector would be copied.
  return std::move(v);
}

}  // namespace nuxo::core
