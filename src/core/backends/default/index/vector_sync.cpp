#include "core/backends/default/index/vector_sync.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/index/dirty_triggers.h"
#include "core/backends/default/index/vector_embedded_items.h"
#include "core/backends/default/index/vector_index_definition.h"
#include "core/backends/default/index/vector_sidecar.h"
#include "core/backends/default/index/vector_source.h"
#include "core/backends/default/index/vector_trace.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// Indexes not ONLINE, those with entities noted since the last
// synchronisation, and embedder indexes with a queue (a source-backed
// index's queue waits for its drain: queries merge it).
IndexValue<std::vector<std::string>> names_needing_sync(const Connection& conn) {
  return read_index_names(
      conn, fmt::format("SELECT c.index_name\n FROM nuxo_vector_index_catalog AS c\n"
                        " WHERE c.state IN ('NEEDS_EMBEDDER', 'FAILED', 'POPULATING')\n"
                        " OR EXISTS (SELECT 1 FROM {} AS u WHERE u.index_name = c.index_name)\n"
                        " OR ((c.embedder IS NOT NULL OR c.cache_policy <> 'none')\n"
                        " AND EXISTS (SELECT 1 FROM nuxo_vector_dirty AS d WHERE d.index_name = c.index_name))\n"
                        " ORDER BY c.index_name",
                        kVectorUncheckedTable));
}

// A source-backed index drains its queue once the queue holds more than
// this share of the vectors its file states (and more than the floor), so
// that a drain's cost, in proportion to the file, is spread over the
// writes that filled the queue.
constexpr std::uint64_t kDrainShare = 32;
std::atomic<std::uint64_t> drain_floor{kVectorDrainFloor};

bool queue_is_due(std::int64_t queued, std::uint64_t file_rows) {
  return static_cast<std::uint64_t>(queued) > std::max(drain_floor.load(), file_rows / kDrainShare);
}

// A drained queue whose index this thread can keep in memory ahead of the
// file is saved only once it holds more than this share of the vectors the
// file states (and more than the floor): the files written stay in
// proportion to the index, and so does the queue that a query without the
// kept index scores exactly. A floor of 0 saves at every drain.
constexpr std::uint64_t kSaveShare = 4;

bool save_is_due(std::int64_t queued, std::uint64_t file_rows) {
  const std::uint64_t floor = drain_floor.load();
  return floor == 0 || static_cast<std::uint64_t>(queued) > std::max(floor, file_rows / kSaveShare);
}

// The entities noted for the index since the connection's last
// synchronisation, ascending.
IndexValue<std::vector<std::int64_t>> list_vector_unchecked_ids(const Connection& conn, std::string_view index_name) {
  auto stmt = conn.prepare(
      fmt::format("SELECT DISTINCT entity_id FROM {} WHERE index_name = ?1 ORDER BY entity_id", kVectorUncheckedTable));
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_text(1, index_name); !r) return Err(sqlite_text(r.error()));
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(sqlite_text(row.error()));
    if (!*row) return ids;
    ids.push_back(stmt->column_int64(0));
  }
}

// Only the queued entities of an ONLINE index: their keys are taken out of a
// copy of the current file and put back with their present vectors. With
// the index kept ahead of the file for this transaction (`ahead.on_ahead`),
// only the entities noted since are. The result is saved and the queue
// emptied, unless `ahead.may_stay` lets it stay ahead of the file in memory.
IndexResult drain_source_backed(const Connection& conn, std::string_view root, const VectorIndexDefinition& d,
                                VectorUpdateAhead ahead) {
  const auto started = VectorTraceClock::now();
  auto ids = ahead.on_ahead ? list_vector_unchecked_ids(conn, d.index_name) : list_vector_dirty_ids(conn, d.index_name);
  if (!ids) return Err(std::move(ids).error());
  if (ids->empty() && !ahead.on_ahead) return set_vector_index_state(conn, d.index_name, "ONLINE");
  const double dirty_ms = vector_trace_ms(started);
  if (auto r = set_vector_index_state(conn, d.index_name, "POPULATING"); !r) return r;
  auto phase = VectorTraceClock::now();
  auto upserts =
      collect_source_vectors(conn, d, ahead.on_ahead ? VectorSourceRows::Unchecked : VectorSourceRows::Queued);
  if (!upserts) return Err(std::move(upserts).error());
  std::vector<std::int64_t> removals;
  std::size_t u = 0;
  for (std::int64_t id : *ids) {
    while (u < upserts->size() && (*upserts)[u].first < id) ++u;
    if (u == upserts->size() || (*upserts)[u].first != id) removals.push_back(id);
  }
  const double collect_ms = vector_trace_ms(phase);
  auto token = next_vector_sidecar_token(conn, d.index_name);
  if (!token) return Err(std::move(token).error());
  VectorUpdateTiming update;
  auto changed = update_vector_sidecar(root, d, removals, *upserts, *token, {}, &update, &ahead);
  if (!changed) return Err(std::move(changed).error());
  phase = VectorTraceClock::now();
  // Ahead of the file in memory: the queue stays the record of the changes.
  if (ahead.stayed) {
    if (vector_trace_enabled()) {
      write_vector_trace(fmt::format(
          "stored-drain-kept index={} noted={} removals={} upserts={} collect_ms={:.3f} upsert_ms={:.3f} "
          "total_ms={:.3f}",
          d.index_name, ids->size(), removals.size(), upserts->size(), collect_ms, update.apply_ms,
          vector_trace_ms(started)));
    }
    return set_vector_index_state(conn, d.index_name, "ONLINE");
  }
  auto published = *changed ? publish_vector_sidecar_token(conn, d.index_name, *token)
                            : set_vector_index_state(conn, d.index_name, "ONLINE");
  if (!published) return published;
  if (auto r = clear_vector_dirty(conn, d.index_name); !r) return r;
  if (vector_trace_enabled()) {
    write_vector_trace(fmt::format(
        "stored-drain index={} dirty={} removals={} upserts={} dirty_ms={:.3f} open_ms={:.3f} collect_ms={:.3f} "
        "upsert_ms={:.3f} merge_ms={:.3f} add_ms={:.3f} check_ms={:.3f} save_clear_ms={:.3f} total_ms={:.3f}",
        d.index_name, ids->size(), removals.size(), upserts->size(), dirty_ms, update.open_ms, collect_ms,
        update.apply_ms, update.merge_ms, update.add_ms, update.check_ms, update.save_ms + vector_trace_ms(phase),
        vector_trace_ms(started)));
  }
  return {};
}

// An ONLINE source-backed index: the queue is drained once due; until then
// it stays queued, and the vectors noted since the last synchronisation are
// checked (one that cannot be indexed fails as a drain would). A drain
// reads every queued vector, those noted among them: it checks them itself.
// An index this thread keeps ahead of its file for the transaction that
// `serial` marks takes the noted entities at every synchronisation.
IndexResult follow_source_backed(const Connection& conn, std::string_view root, const VectorIndexDefinition& d,
                                 std::uint64_t serial) {
  auto queued = count_vector_dirty(conn, d.index_name);
  if (!queued) return Err(std::move(queued).error());
  // A file whose size cannot be read is left to the drain (and its rebuild).
  auto rows = vector_sidecar_rows(root, d);
  VectorUpdateAhead ahead{&conn, serial};
  ahead.on_ahead = rows && vector_index_ahead_of_file(root, d, conn, serial);
  if (rows && !ahead.on_ahead && !queue_is_due(*queued, *rows)) {
    if (auto checked = collect_source_vectors(conn, d, VectorSourceRows::Unchecked); !checked)
      return Err(std::move(checked).error());
    return {};
  }
  ahead.may_stay = rows && !save_is_due(*queued, *rows);
  return drain_source_backed(conn, root, d, ahead);
}

// The queued entities of an ONLINE embedder index: unchanged inputs come
// from the row cache (no change where the sidecar holds that vector), the
// rest from one embedder call.
IndexResult drain_embedder(const Connection& conn, std::string_view root, const VectorIndexDefinition& d,
                           VectorEmbedder& embedder) {
  auto ids = list_vector_dirty_ids(conn, d.index_name);
  if (!ids) return Err(std::move(ids).error());
  if (ids->empty()) return set_vector_index_state(conn, d.index_name, "ONLINE");
  if (auto r = set_vector_index_state(conn, d.index_name, "POPULATING"); !r) return r;
  auto sorted = sort_queued_embedder_entities(conn, d, *ids);
  if (!sorted) return Err(std::move(sorted).error());
  auto embedded = embed_pending_vectors(conn, d, embedder, sorted->pending);
  if (!embedded) return Err(std::move(embedded).error());
  auto token = next_vector_sidecar_token(conn, d.index_name);
  if (!token) return Err(std::move(token).error());
  auto changed = update_vector_sidecar(root, d, sorted->absent, *embedded, *token, sorted->cached);
  if (!changed) return Err(std::move(changed).error());
  auto published = *changed ? publish_vector_sidecar_token(conn, d.index_name, *token)
                            : set_vector_index_state(conn, d.index_name, "ONLINE");
  if (!published) return published;
  return clear_vector_dirty(conn, d.index_name);
}

IndexResult rebuild_embedder_vector_index(const Connection& conn, std::string_view root,
                                          const VectorIndexDefinition& d, VectorEmbedder& embedder) {
  if (auto r = set_vector_index_state(conn, d.index_name, "POPULATING"); !r) return r;
  auto items = collect_embedded_vectors(conn, d, embedder);
  if (!items) return Err(std::move(items).error());
  auto token = next_vector_sidecar_token(conn, d.index_name);
  if (!token) return Err(std::move(token).error());
  if (auto r = build_vector_sidecar(root, d, *token, *items); !r) return r;
  if (auto r = publish_vector_sidecar_token(conn, d.index_name, *token); !r) return r;
  return clear_vector_dirty(conn, d.index_name);
}

IndexValue<std::string> rebuild_vector_sidecar_from_cache(const Connection& conn, std::string_view root,
                                                          const VectorIndexDefinition& d) {
  auto items = collect_cached_vectors(conn, d);
  if (!items) return Err(std::move(items).error());
  auto token = next_vector_sidecar_token(conn, d.index_name);
  if (!token) return Err(std::move(token).error());
  if (auto r = build_vector_sidecar(root, d, *token, *items); !r) return Err(std::move(r).error());
  return token;
}

}  // namespace

void set_vector_drain_floor(std::uint64_t floor) { drain_floor.store(floor); }

IndexValue<std::string> rebuild_vector_sidecar_from_source(const Connection& conn, std::string_view root,
                                                           const VectorIndexDefinition& definition) {
  const auto started = VectorTraceClock::now();
  auto items = collect_source_vectors(conn, definition);
  if (!items) return Err(std::move(items).error());
  const double collect_ms = vector_trace_ms(started);
  auto token = next_vector_sidecar_token(conn, definition.index_name);
  if (!token) return Err(std::move(token).error());
  const auto building = VectorTraceClock::now();
  if (auto r = build_vector_sidecar(root, definition, *token, *items); !r) return Err(std::move(r).error());
  if (vector_trace_enabled()) {
    write_vector_trace(fmt::format("rebuild-stored index={} items={} collect_ms={:.3f} build_ms={:.3f} total_ms={:.3f}",
                                   definition.index_name, items->size(), collect_ms, vector_trace_ms(building),
                                   vector_trace_ms(started)));
  }
  return token;
}

IndexResult rebuild_source_backed_vector_index(const Connection& conn, std::string_view root,
                                               const VectorIndexDefinition& definition) {
  if (auto r = set_vector_index_state(conn, definition.index_name, "POPULATING"); !r) return r;
  auto token = rebuild_vector_sidecar_from_source(conn, root, definition);
  if (!token) return Err(std::move(token).error());
  if (auto r = publish_vector_sidecar_token(conn, definition.index_name, *token); !r) return r;
  return clear_vector_dirty(conn, definition.index_name);
}

IndexResult sync_vector_indexes(const Connection& conn, std::string_view root, VectorIndexHost& host) {
  host.failure.reset();
  if (auto r = conn.exec(create_vector_unchecked_table_sql()); !r) return Err(sqlite_text(r.error()));
  const std::uint64_t serial = carry_vector_indexes_ahead(conn);
  auto names = names_needing_sync(conn);
  if (!names) return Err(std::move(names).error());
  for (const std::string& name : *names) {
    auto definition = load_vector_index_definition(conn, name);
    if (!definition) return Err(std::move(definition).error());
    if (!*definition) continue;
    const VectorIndexDefinition& d = **definition;
    if (auto r = validate_vector_index_definition(d); !r) return r;
    std::shared_ptr<VectorEmbedder> embedder;
    if (!is_source_backed(d)) {
      if (d.embedder) embedder = host.embedders.lookup(*d.embedder);
      if (!embedder) {
        if (auto r = set_vector_index_state(conn, name, "NEEDS_EMBEDDER"); !r) return r;
        continue;
      }
    }
    auto state = vector_index_state(conn, name);
    if (!state) return Err(std::move(state).error());
    // A drain that fails for any reason falls back to a full rebuild.
    if (*state == "ONLINE") {
      if (embedder ? bool(drain_embedder(conn, root, d, *embedder)) : bool(follow_source_backed(conn, root, d, serial)))
        continue;
    }
    IndexResult rebuilt = embedder ? rebuild_embedder_vector_index(conn, root, d, *embedder)
                                   : rebuild_source_backed_vector_index(conn, root, d);
    if (!rebuilt) {
      const std::string message = rebuilt.error();
      (void)set_vector_index_state(conn, name, "FAILED", message);
      host.failure = VectorSyncFailure{name, message};
      return Err(message);
    }
  }
  if (auto r = conn.exec(fmt::format("DELETE FROM {}", kVectorUncheckedTable)); !r) return Err(sqlite_text(r.error()));
  return {};
}

void write_vector_sync_failure(const Connection& conn, VectorIndexHost& host) {
  if (!host.failure) return;
  const VectorSyncFailure failure = std::move(*host.failure);
  host.failure.reset();
  if (conn.in_transaction()) return;
  (void)set_vector_index_state(conn, failure.index_name, "FAILED", failure.message);
}

IndexResult sync_vector_indexes_now(const Connection& conn, std::string_view root, VectorIndexHost& host) {
  if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) return Err(sqlite_text(r.error()));
  if (auto r = sync_vector_indexes(conn, root, host); !r) {
    (void)conn.exec("ROLLBACK");
    write_vector_sync_failure(conn, host);
    return r;
  }
  if (auto r = conn.exec("COMMIT"); !r) {
    (void)conn.exec("ROLLBACK");
    return Err(sqlite_text(r.error()));
  }
  confirm_vector_indexes_ahead(conn);
  return {};
}

IndexResult reconcile_vector_indexes_at_open(const Connection& conn, std::string_view root,
                                             std::optional<VectorSyncFailure>& failure) {
  failure.reset();
  auto definitions = list_vector_indexes(conn);
  if (!definitions) return Err(std::move(definitions).error());
  for (VectorIndexDefinition& d : *definitions) {
    const std::string& name = d.index_name;
    if (auto r = validate_vector_index_definition(d); !r) return r;
    auto opened = open_vector_sidecar(root, d);
    if (opened && !vector_sidecar_old_layout(**opened)) {
      if (auto r = remove_stale_vector_sidecars(root, d); !r) return r;
      continue;
    }
    // A file of the old layout is rebuilt once, into one point per distinct
    // vector; it stays in use if that cannot be done now.
    const bool usable = bool(opened);
    IndexValue<std::string> token = is_source_backed(d) ? rebuild_vector_sidecar_from_source(conn, root, d)
                                                        : rebuild_vector_sidecar_from_cache(conn, root, d);
    if (!token && usable) {
      if (auto r = remove_stale_vector_sidecars(root, d); !r) return r;
      continue;
    }
    if (!token && !is_source_backed(d)) {
      // No embedder is registered at open: the next synchronisation with one
      // rebuilds the index.
      if (auto r = mark_vector_index_all_dirty(conn, d); !r) return r;
      if (auto r = set_vector_index_state(conn, name, "NEEDS_EMBEDDER"); !r) return r;
      continue;
    }
    if (!token) {
      failure = VectorSyncFailure{name, token.error()};
      return Err(std::move(token).error());
    }
    if (auto r = publish_vector_sidecar_token(conn, name, *token); !r) return r;
    d.sidecar_token = *token;
    if (auto r = remove_stale_vector_sidecars(root, d); !r) return r;
  }
  return {};
}

void write_vector_reconcile_failure(const Connection& conn, const std::optional<VectorSyncFailure>& failure) {
  if (!failure || conn.in_transaction()) return;
  (void)set_vector_index_state(conn, failure->index_name, "FAILED", failure->message);
}

}  // namespace nuxo::core
