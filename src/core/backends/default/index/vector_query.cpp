/*
 * Answers a nearest-neighbour query on one named vector index and leaves the best entities, with
 * scores, in a result table. The definition, sidecar identity, entity kind and state are checked
 * first, and only then is the query value turned into a vector. Hits come from an index this
 * thread keeps ahead of its file, from the opened sidecar file, or from stored vectors scored
 * exactly. For a source-backed index, changes still queued are part of the answer. Hits carry
 * distances, smaller being nearer, until the last step filters them, cuts them and turns them into
 * scores.
 */
#include "core/backends/default/index/vector_query.h"

#include <algorithm>
#include <cmath>

#include <sqlite3.h>

#include <fmt/format.h>

#include "core/backends/default/index/index_result_table.h"
#include "core/backends/default/index/sidecar_paths.h"
#include "core/backends/default/index/vector_embedding.h"
#include "core/backends/default/index/vector_sidecar.h"
#include "core/backends/default/index/vector_source.h"
#include "core/backends/default/index/vector_sync.h"
#include "core/backends/default/index/vector_trace.h"
#include "core/backends/default/runtime/ordering_comparators.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// Each item's exact distance to `q`, nearest first, ties by the smaller id.
IndexValue<std::vector<VectorMatch>> scored_exactly(const VectorIndexDefinition& d, const std::vector<float>& q,
                                                    const std::vector<VectorItem>& items) {
  std::vector<VectorHit> hits;
  for (const auto& [id, v] : items) {
    // One stored vector of another length fails the whole query instead of being skipped. The loop
    // below indexes v by the length of q, so the lengths must agree before it runs.
    if (v.size() != q.size())
      return Err(fmt::format("vector index '{}' query has {} dimensions but indexed vector has {}", d.index_name,
                             q.size(), v.size()));
    // The sums are kept in double and narrowed to float only once the distance is known, so long
    // vectors lose less to rounding.
    double dot = 0, qq = 0, vv = 0, sq = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
      dot += double(q[i]) * v[i];
      qq += double(q[i]) * q[i];
      vv += double(v[i]) * v[i];
      sq += (double(q[i]) - v[i]) * (double(q[i]) - v[i]);
    }
    double distance;
    // With q = (1, 0) and v = (0.6, 0.8), l2 gives 0.16 + 0.64 = 0.8, with no square root taken,
    // and dot gives 1 - 0.6 = 0.4. Cosine gives 0.4 too, as both lengths are 1. A zero vector has
    // no direction, so cosine sets its distance to 1.0, a score of 0, rather than divide by zero.
    if (d.metric == "l2") distance = sq;
    else if (d.metric == "dot") distance = 1 - dot;
    else if (d.metric == "cosine") distance = (qq == 0 || vv == 0) ? 1.0 : 1 - dot / (std::sqrt(vv) * std::sqrt(qq));
    else return Err(fmt::format("unsupported vector metric '{}' for exact scoring", d.metric));
    hits.push_back(VectorHit{static_cast<std::uint64_t>(id), static_cast<float>(distance)});
  }
  // Ordering goes through vector_hit_order, the comparator merged_matches uses as well, so exact
  // and merged answers break ties alike.
  std::stable_sort(hits.begin(), hits.end(), vector_hit_order);
  std::vector<VectorMatch> matches;
  for (const VectorHit& hit : hits) matches.push_back(VectorMatch{static_cast<std::int64_t>(hit.key), hit.distance});
  return matches;
}

// Reads and scores every stored vector without touching the sidecar, so the cost grows with the
// index and not with k. The query uses it when k covers the whole index, or when a reader has no
// usable file. The cut to k comes after the sort, and an error passes through untouched.
IndexValue<std::vector<VectorMatch>> exact_matches(const Connection& conn, const VectorIndexDefinition& d,
                                                   const std::vector<float>& q, std::uint64_t k) {
  auto items = collect_source_vectors(conn, d);
  if (!items) return Err(std::move(items).error());
  auto matches = scored_exactly(d, q, *items);
  if (matches && matches->size() > k) matches->resize(static_cast<std::size_t>(k));
  return matches;
}

// The k nearest of a source-backed index whose queue is not empty: the
// file's nearest k + |queue| without the queued entities (their vectors in
// the file may be old or gone), merged with the queued entities' stored
// vectors scored exactly.
IndexValue<std::vector<VectorMatch>> merged_matches(const Connection& conn, const VectorIndexDefinition& d,
                                                    const OpenedVectorIndex& opened, std::size_t size,
                                                    const std::vector<float>& q, std::uint64_t k,
                                                    const std::vector<std::int64_t>& queued) {
  std::vector<VectorMatch> matches;
  if (size > 0) {
    // Asking for k plus the queue length leaves enough hits even if every queued entity ranks near
    // the top: with k = 10, 3 queued and 100 held, 13 are fetched, at most 3 are dropped and at
    // least 10 remain. Testing k against size first also keeps the sum from wrapping for a huge k.
    const std::uint64_t wanted = k >= size ? size : std::min<std::uint64_t>(k + queued.size(), size);
    auto found = search_opened_vector_index(opened, q, static_cast<std::size_t>(wanted));
    if (!found) return Err(std::move(found).error());
    matches = std::move(*found);
    // The binary search needs queued in ascending order. Dropping these ids here is also what
    // keeps an entity from appearing twice once its stored vector is appended below.
    std::erase_if(matches, [&](const VectorMatch& m) { return std::binary_search(queued.begin(), queued.end(), m.id); });
  }
  auto current = collect_source_vectors(conn, d, VectorSourceRows::Queued);
  if (!current) return Err(std::move(current).error());
  auto scored = scored_exactly(d, q, *current);
  if (!scored) return Err(std::move(scored).error());
  matches.insert(matches.end(), scored->begin(), scored->end());
  std::stable_sort(matches.begin(), matches.end(), [](const VectorMatch& a, const VectorMatch& b) {
    return vector_hit_order(VectorHit{static_cast<std::uint64_t>(a.id), a.distance},
                            VectorHit{static_cast<std::uint64_t>(b.id), b.distance});
  });
  if (matches.size() > k) matches.resize(static_cast<std::size_t>(k));
  return matches;
}

// Whether the connection holds the write lock: only then may a query write
// a new sidecar file and publish it.
bool holds_write_lock(const Connection& conn) { return sqlite3_txn_state(conn.get(), "main") == SQLITE_TXN_WRITE; }

// The matches kept (the k nearest, or the nearest `filter` allows) written
// to a new temporary table, nearest first.
IndexResult write_matches(const Connection& conn, const VectorIndexDefinition& d,
                          IndexValue<std::vector<VectorMatch>> matches, std::uint64_t k, const VectorHitFilter* filter,
                          std::string_view result_table, VectorQueryTiming& times) {
  if (!matches) return Err(std::move(matches).error());
  std::uint64_t kept = k;
  // The filter works on the hits already found and does not search further. With k = 10, hit_count
  // = 5 and only 4 of the 10 allowed, 4 rows are written.
  if (filter != nullptr) {
    std::erase_if(*matches, [&](const VectorMatch& m) { return !filter->allowed->contains(m.id); });
    kept = filter->hit_count;
  }
  const auto phase = VectorTraceClock::now();
  std::vector<IndexResultRow> rows;
  rows.reserve(std::min<std::size_t>(matches->size(), kept));
  // The matches arrive nearest first and erasing keeps their order, so stopping at the limit keeps
  // the nearest ones.
  for (const VectorMatch& m : *matches) {
    if (rows.size() == kept) break;
    rows.push_back(IndexResultRow{m.id, vector_score_from_distance(d.metric, m.distance)});
  }
  if (auto r = write_index_result_table(conn, result_table, rows); !r) return r;
  // The row count is added to what the timing already holds, while table_ms is overwritten.
  times.matched += rows.size();
  times.table_ms = vector_trace_ms(phase);
  return {};
}

}  // namespace

// For dot the distance is 1 - dot, so the score is the dot product itself. A cosine distance of
// 0.4 scores 0.6, and an l2 distance of 0.8 scores -0.8.
float vector_score_from_distance(std::string_view metric, float distance) {
  return metric == "l2" ? -distance : 1.0f - distance;
}

// Each check that can refuse the query without the query vector comes before resolve_query_vector,
// so a wrong name, kind or state costs no embedder call. An index without vectors still gets its
// result table, with no rows.
IndexResult query_vector_index(const Connection& conn, std::string_view root, const VectorEmbedderRegistry& embedders,
                               std::string_view index_name,
                               const types::PropertyValue& query, std::uint64_t k, std::string_view result_table,
                               EntityKind expected_kind,
                               const VectorHitFilter* filter, VectorQueryTiming* timing) {
  VectorQueryTiming unused;
  VectorQueryTiming& times = timing != nullptr ? *timing : unused;
  auto loaded = load_vector_index_definition(conn, index_name);
  if (!loaded) return Err(std::move(loaded).error());
  if (!*loaded) return Err(fmt::format("vector index '{}' does not exist", index_name));
  VectorIndexDefinition d = std::move(**loaded);
  // The flag is needed again if the file does not open: true makes that an error asking for
  // reconciliation, false lets a source-backed index score its stored vectors or rebuild the file.
  auto in_step = check_sidecar_identity(root, "vector", index_name);
  if (!in_step) return Err(std::move(in_step).error());
  if (auto r = validate_vector_index_definition(d); !r) return r;
  if (d.entity_kind != expected_kind)
    return Err(fmt::format("vector index '{}' indexes {}s, but this query expects a {} index", index_name,
                           entity_kind_word(d.entity_kind), entity_kind_word(expected_kind)));
  auto state = vector_index_state(conn, index_name);
  if (!state) return Err(std::move(state).error());
  if (*state != "ONLINE") return Err(fmt::format("vector index '{}' is not queryable; state is {}", index_name, *state));
  auto phase = VectorTraceClock::now();
  auto q = resolve_query_vector(d, embedders, query);
  if (!q) return Err(std::move(q).error());
  times.embed_ms = vector_trace_ms(phase);
  times.reached_sidecar = true;
  // Started after the embedding, so query_ms leaves out the time spent in the embedder.
  const VectorTraceStopwatch querying(times.query_ms);
  // The index this thread keeps ahead of the file holds the queued changes
  // that this connection committed, with nothing committed since.
  if (is_source_backed(d)) {
    // Null when this connection is in a write transaction or the database version has moved since
    // the commit the index belongs to; the query then goes on with the file and the queue. When an
    // index is returned, the queue must not be merged, as its changes are already inside.
    if (auto ahead = vector_index_ahead_for_query(root, d, conn)) {
      phase = VectorTraceClock::now();
      const std::size_t size = vector_index_size(*ahead);
      times.open_ms = vector_trace_ms(phase);
      times.index_size = size;
      phase = VectorTraceClock::now();
      IndexValue<std::vector<VectorMatch>> matches = std::vector<VectorMatch>{};
      // With 7 entities held and k = 10 all 7 are returned whatever the graph says, so exact
      // scoring loses nothing and cannot miss one.
      if (size >= 1 && size <= k) {
        matches = exact_matches(conn, d, *q, k);
      } else if (size > 0) {
        matches = search_opened_vector_index(*ahead, *q, static_cast<std::size_t>(std::min<std::uint64_t>(k, size)));
      }
      times.search_ms = vector_trace_ms(phase);
      return write_matches(conn, d, std::move(matches), k, filter, result_table, times);
    }
  }
  // A source-backed index's queue is merged into the answer; an embedder
  // index's is drained by every synchronisation.
  std::vector<std::int64_t> queued;
  if (is_source_backed(d)) {
    auto ids = list_vector_dirty_ids(conn, index_name);
    if (!ids) return Err(std::move(ids).error());
    queued = std::move(*ids);
  } else {
    auto dirty = vector_index_has_dirty_rows(conn, index_name);
    if (!dirty) return Err(std::move(dirty).error());
    if (*dirty) return Err(fmt::format("vector index '{}' has pending updates and is not queryable", index_name));
  }

  phase = VectorTraceClock::now();
  auto opened = open_vector_sidecar(root, d);
  if (!opened) {
    if (*in_step)
      return Err(fmt::format("vector index '{}' is unavailable because its local sidecar is invalid; reconciliation "
                             "is required: {}",
                             index_name, opened.error()));
    if (!is_source_backed(d)) return Err(std::move(opened).error());
    // Only the holder of the write lock writes a new file: a reader's would
    // race the writer's file of the same generation. The reader scores the
    // stored vectors and leaves the file to the next writer or open.
    if (!holds_write_lock(conn)) {
      mark_sidecar_work_pending(root);
      return write_matches(conn, d, exact_matches(conn, d, *q, k), k, filter, result_table, times);
    }
    // The order matters: the file is written first, then its token is published, then the local
    // definition takes the token. open_vector_sidecar finds the file through d.sidecar_token, so
    // without that assignment the second open would look for the old file again.
    auto token = rebuild_vector_sidecar_from_source(conn, root, d);
    if (!token) return Err(std::move(token).error());
    if (auto r = publish_vector_sidecar_token(conn, index_name, *token); !r) return r;
    d.sidecar_token = *token;
    opened = open_vector_sidecar(root, d);
    if (!opened) return Err(std::move(opened).error());
  }
  const std::size_t size = vector_index_size(**opened);
  times.open_ms = vector_trace_ms(phase);
  times.index_size = size;
  phase = VectorTraceClock::now();
  IndexValue<std::vector<VectorMatch>> matches = std::vector<VectorMatch>{};
  // Scored exactly when every vector would be returned anyway.
  const std::uint64_t bound = std::uint64_t{size} + queued.size();
  if (is_source_backed(d) && bound >= 1 && bound <= k) {
    matches = exact_matches(conn, d, *q, k);
  } else if (!queued.empty()) {
    matches = merged_matches(conn, d, **opened, size, *q, k, queued);
  } else if (size > 0) {
    matches = search_opened_vector_index(**opened, *q, static_cast<std::size_t>(std::min<std::uint64_t>(k, size)));
  }
  times.search_ms = vector_trace_ms(phase);
  return write_matches(conn, d, std::move(matches), k, filter, result_table, times);
}

}  // namespace nuxo::core
