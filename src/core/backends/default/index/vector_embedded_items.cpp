/*
 * Sorts the entities of an embedder index into cached, pending and absent by comparing a hash of
 * their current source values with the row cache. One path loads each entity separately, the other
 * reads the queued entities with a single join; both apply the same checks and delete the cache
 * rows of absent entities. The collect functions run the sort over all entity ids of the index's
 * kind and then either refuse pending ones or have them embedded.
 */
#include "core/backends/default/index/vector_embedded_items.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/backends/default/index/vector_row_cache.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {

IndexValue<EmbedderEntities> sort_embedder_entities(const Connection& conn, const VectorIndexDefinition& d,
                                                    const std::vector<std::int64_t>& ids) {
  EmbedderEntities out;
  for (std::int64_t id : ids) {
    auto values = load_vector_source_values(conn, d, id);
    if (!values) return Err(std::move(values).error());
    // No values means that the entity does not belong in the index, so its cache row is dropped
    // too.
    if (!*values) {
      if (auto r = delete_cached_vector(conn, d, id); !r) return Err(std::move(r).error());
      out.absent.push_back(id);
      continue;
    }
    auto hash = vector_source_hash(d, **values);
    if (!hash) return Err(std::move(hash).error());
    // The lookup includes the hash of the current values, so a vector made from older values
    // counts as a miss.
    auto cached = load_cached_vector(conn, d, id, *hash);
    if (!cached) return Err(std::move(cached).error());
    if (*cached) {
      // A cached vector has to pass the same size and finiteness test as a fresh one; failing it
      // is an error for the whole call, not a miss.
      if (auto r = check_embedded_vector(d, id, **cached); !r) return Err(std::move(r).error());
      out.cached.emplace_back(id, std::move(**cached));
    } else {
      // The hash travels with the request, so embed_pending_vectors later stores the vector under
      // the values read here.
      out.pending.push_back(PendingEmbedding{entity_embedding_request(d, id, std::move(**values)), std::move(*hash)});
    }
  }
  return out;
}

IndexValue<EmbedderEntities> sort_queued_embedder_entities(const Connection& conn, const VectorIndexDefinition& d,
                                                           const std::vector<std::int64_t>& ids) {
  // The join below reads one named property of nodes. Relationships, several properties and the
  // "*" form go through the general path.
  if (d.entity_kind != EntityKind::Node || d.properties.size() != 1 || d.properties.front() == "*")
    return sort_embedder_entities(conn, d, ids);
  // The inner joins and the label filter drop queued nodes that are gone, lack the property or no
  // longer carry the label. The left join keeps nodes without a cache row, with NULL in the cache
  // columns. Parameter 1 is the index name, 2 the property, and the label filter's parameters
  // start at 3. The ORDER BY is required by the set difference further down.
  auto stmt = conn.prepare(fmt::format(
      "SELECT d.entity_id, np.value, c.source_hash, c.vector_blob, c.encoding, c.compression\n"
      " FROM nuxo_vector_dirty AS d\n"
      " JOIN node AS n ON n.id = d.entity_id\n"
      " JOIN node_property AS np ON np.node_id = n.id AND np.key_id = (SELECT id FROM key_dict WHERE name = ?2)\n"
      " LEFT JOIN nuxo_vector_embedding_row_cache AS c\n"
      " ON c.index_name = d.index_name AND c.entity_kind = 'NODE' AND c.entity_id = d.entity_id\n"
      " WHERE d.index_name = ?1{}\n"
      " ORDER BY d.entity_id",
      vector_label_filter_sql(d, 3)));
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_text(1, d.index_name); !r) return Err(sqlite_text(r.error()));
  if (auto r = stmt->bind_text(2, d.properties.front()); !r) return Err(sqlite_text(r.error()));
  if (auto r = bind_vector_label_filter(*stmt, d, 3); !r) return Err(sqlite_text(r.error()));
  EmbedderEntities out;
  std::vector<std::int64_t> found;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(sqlite_text(row.error()));
    if (!*row) break;
    const std::int64_t id = stmt->column_int64(0);
    auto value = decode_vector_source_value(stmt->get(), 1);
    if (!value) return Err(std::move(value).error());
    VectorSourceValues values;
    values.push_back(VectorSourceValue{d.properties.front(), std::move(*value)});
    auto hash = vector_source_hash(d, values);
    if (!hash) return Err(std::move(hash).error());
    std::optional<std::vector<float>> cached;
    // source_hash is NULL when the left join found no cache row. Under the "none" policy a stored
    // row is not even looked at, so the entity becomes pending.
    if (d.cache_policy != "none" && stmt->column_type(2) != SQLITE_NULL) {
      auto usable = usable_cached_vector(d, *hash, stmt->column_text(2), stmt->column_blob(3), stmt->column_text(4),
                                         stmt->column_text(5));
      if (!usable) return Err(std::move(usable).error());
      cached = std::move(*usable);
    }
    if (cached) {
      if (auto r = check_embedded_vector(d, id, *cached); !r) return Err(std::move(r).error());
      out.cached.emplace_back(id, std::move(*cached));
    } else {
      out.pending.push_back(PendingEmbedding{entity_embedding_request(d, id, std::move(values)), std::move(*hash)});
    }
    // Recorded for cached and pending entities alike; whatever is missing from this list is
    // treated as absent.
    found.push_back(id);
  }
  // Queued entities without a row no longer qualify.
  std::set_difference(ids.begin(), ids.end(), found.begin(), found.end(), std::back_inserter(out.absent));
  // The cache rows are deleted only after the last step, since the query above reads the same
  // cache.
  for (std::int64_t id : out.absent) {
    if (auto r = delete_cached_vector(conn, d, id); !r) return Err(std::move(r).error());
  }
  return out;
}

IndexValue<std::vector<VectorItem>> collect_cached_vectors(const Connection& conn, const VectorIndexDefinition& d) {
  if (auto r = validate_vector_index_definition(d); !r) return Err(std::move(r).error());
  auto ids = list_entity_ids(conn, d.entity_kind);
  if (!ids) return Err(std::move(ids).error());
  auto sorted = sort_embedder_entities(conn, d, *ids);
  if (!sorted) return Err(std::move(sorted).error());
  // One missing or stale vector fails the whole collection, so the caller never gets a partial set
  // to rebuild from.
  if (!sorted->pending.empty())
    return Err(fmt::format("vector sidecar for index '{}' cannot be rebuilt from cache; {} node embeddings are missing "
                           "or stale",
                           d.index_name, sorted->pending.size()));
  // A member reached through the result is not moved implicitly on return; without std::move all
  // vectors would be copied.
  return std::move(sorted->cached);
}

IndexValue<std::vector<VectorItem>> collect_embedded_vectors(const Connection& conn, const VectorIndexDefinition& d,
                                                             VectorEmbedder& embedder) {
  if (auto r = validate_vector_index_definition(d); !r) return Err(std::move(r).error());
  auto ids = list_entity_ids(conn, d.entity_kind);
  if (!ids) return Err(std::move(ids).error());
  auto sorted = sort_embedder_entities(conn, d, *ids);
  if (!sorted) return Err(std::move(sorted).error());
  // New vectors are also written to the row cache here, so a later run with unchanged values can
  // find them there, subject to the cache policy.
  auto embedded = embed_pending_vectors(conn, d, embedder, sorted->pending);
  if (!embedded) return Err(std::move(embedded).error());
  std::vector<VectorItem> items = std::move(sorted->cached);
  items.insert(items.end(), std::make_move_iterator(embedded->begin()), std::make_move_iterator(embedded->end()));
  // Cached and new vectors are each in id order but only appended to one another: cached 1, 4, 6
  // and embedded 2, 5 become 1, 2, 4, 5, 6.
  std::stable_sort(items.begin(), items.end(), [](const VectorItem& a, const VectorItem& b) { return a.first < b.first; });
  return items;
}

}  // namespace nuxo::core
