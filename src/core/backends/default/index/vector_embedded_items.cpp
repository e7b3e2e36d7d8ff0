#include "core/backends/default/index/vector_embedded_items.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "core/backends/default/index/vector_row_cache.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {

IndexValue<EmbedderEntities> sort_embedder_entities(const Connection& conn, const VectorIndexDefinition& d,
                                                    const std::vector<std::int64_t>& ids) {
  EmbedderEntities out;
  for (std::int64_t id : ids) {
    auto values = load_vector_source_values(conn, d, id);
    if (!values) return Err(std::move(values).error());
    if (!*values) {
      if (auto r = delete_cached_vector(conn, d, id); !r) return Err(std::move(r).error());
      out.absent.push_back(id);
      continue;
    }
    auto hash = vector_source_hash(d, **values);
    if (!hash) return Err(std::move(hash).error());
    auto cached = load_cached_vector(conn, d, id, *hash);
    if (!cached) return Err(std::move(cached).error());
    if (*cached) {
      if (auto r = check_embedded_vector(d, id, **cached); !r) return Err(std::move(r).error());
      out.cached.emplace_back(id, std::move(**cached));
    } else {
      out.pending.push_back(PendingEmbedding{entity_embedding_request(d, id, std::move(**values)), std::move(*hash)});
    }
  }
  return out;
}

IndexValue<std::vector<VectorItem>> collect_cached_vectors(const Connection& conn, const VectorIndexDefinition& d) {
  if (auto r = validate_vector_index_definition(d); !r) return Err(std::move(r).error());
  auto ids = list_entity_ids(conn, d.entity_kind);
  if (!ids) return Err(std::move(ids).error());
  auto sorted = sort_embedder_entities(conn, d, *ids);
  if (!sorted) return Err(std::move(sorted).error());
  if (!sorted->pending.empty())
    return Err(fmt::format("vector sidecar for index '{}' cannot be rebuilt from cache; {} node embeddings are missing "
                           "or stale",
                           d.index_name, sorted->pending.size()));
  return std::move(sorted->cached);
}

IndexValue<std::vector<VectorItem>> collect_embedded_vectors(const Connection& conn, const VectorIndexDefinition& d,
                                                             VectorEmbedder& embedder) {
  if (auto r = validate_vector_index_definition(d); !r) return Err(std::move(r).error());
  auto ids = list_entity_ids(conn, d.entity_kind);
  if (!ids) return Err(std::move(ids).error());
  auto sorted = sort_embedder_entities(conn, d, *ids);
  if (!sorted) return Err(std::move(sorted).error());
  auto embedded = embed_pending_vectors(conn, d, embedder, sorted->pending);
  if (!embedded) return Err(std::move(embedded).error());
  std::vector<VectorItem> items = std::move(sorted->cached);
  items.insert(items.end(), std::make_move_iterator(embedded->begin()), std::make_move_iterator(embedded->end()));
  std::stable_sort(items.begin(), items.end(), [](const VectorItem& a, const VectorItem& b) { return a.first < b.first; });
  return items;
}

}  // namespace nuxo::core
