/*
 * Keeps names, their ids and label groups from the database in memory, so that a known name needs
 * no query. Loading is incremental: each cache remembers the largest id it has read, its mark, and
 * a refresh asks only for rows above it. A name lookup refreshes after a miss and tries again,
 * while label group lookups refresh first. Caches and marks form one state, copied when a
 * transaction or savepoint starts and put back on rollback, so that ids of undone rows do not
 * linger.
 */
#include "core/backends/default/catalog/catalog.h"

#include <algorithm>
#include <utility>

#include "core/backends/default/catalog/name_collector.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// Each query must return the id first and the name second, as the refresh reads them by position.
// The parameter is the cache's mark.
std::string_view refresh_sql(Dict dict) {
  switch (dict) {
    case Dict::Keys: return "SELECT id, name FROM key_dict WHERE id > ? ORDER BY id";
    case Dict::EdgeTypes: return "SELECT id, type FROM edge_type WHERE id > ? ORDER BY id";
    case Dict::Labels: return "SELECT id, type FROM label_type WHERE id > ? ORDER BY id";
  }
  return {};
}

// Owns its text, so the rows outlast the statement they were read from.
struct GroupRow {
  std::int64_t id;
  std::string signature;
  std::string labels_json;
};

// Keeps the list ascending and free of duplicates, which the intersection of group lists depends
// on: adding 3 to 2, 5 gives 2, 3, 5, and adding it again changes nothing.
void insert_sorted_unique(std::vector<std::int64_t>& ids, std::int64_t id) {
  auto at = std::lower_bound(ids.begin(), ids.end(), id);
  if (at == ids.end() || *at != id) ids.insert(at, id);
}

// A template so that the const and non-const accessors share one switch; the returned reference is
// const when the state is.
template <class State>
auto& cache_in(State& state, Dict dict) {
  switch (dict) {
    case Dict::Keys: return state.keys;
    case Dict::EdgeTypes: return state.edge_types;
    case Dict::Labels: return state.labels;
  }
  return state.keys;
}

}  // namespace

DictCache& Catalog::cache(Dict dict) { return cache_in(state_, dict); }
const DictCache& Catalog::cache(Dict dict) const { return cache_in(state_, dict); }

// Returns how many rows were read. With a mark of 7 and new rows 8 and 9, it returns 2 and leaves
// the mark at 9. Rows at or below the mark are not read again, so new rows must have larger ids to
// be seen.
Result<std::size_t, StorageError> Catalog::dict_cache_refresh(const Connection& conn, Dict dict) {
  DictCache& c = cache(dict);
  auto stmt = conn.prepare(refresh_sql(dict));
  if (!stmt) return Err(std::move(stmt).error());
  if (auto bound = stmt->bind_int64(1, c.mark); !bound) return Err(std::move(bound).error());
  std::int64_t largest = c.mark;
  std::size_t rows = 0;
  for (;;) {
    auto more = stmt->step();
    if (!more) return Err(std::move(more).error());
    if (!*more) break;
    std::int64_t id = stmt->column_int64(0);
    c.ids.insert_or_assign(std::string(stmt->column_text(1)), id);
    largest = std::max(largest, id);
    ++rows;
  }
  // Moved only after the last row. If a step fails, the entries read so far stay, and the next
  // refresh reads them again and overwrites them with the same ids.
  c.mark = largest;
  return rows;
}

// An empty optional means that the table lacks the name even after a refresh; it is not an error.
// Misses are not remembered, so asking again for an unknown name queries again.
Result<std::optional<std::int64_t>, StorageError> Catalog::cached_dict_id(const Connection& conn, Dict dict,
                                                                          std::string_view name) {
  // A reference, not a copy: the refresh below adds to this same cache, so the second find sees
  // the new rows.
  const DictCache& c = cache(dict);
  if (auto it = c.ids.find(name); it != c.ids.end()) return std::optional<std::int64_t>(it->second);
  if (auto refreshed = dict_cache_refresh(conn, dict); !refreshed) return Err(std::move(refreshed).error());
  if (auto it = c.ids.find(name); it != c.ids.end()) return std::optional<std::int64_t>(it->second);
  return std::optional<std::int64_t>();
}

Result<std::optional<std::int64_t>, StorageError> Catalog::cached_key_id(const Connection& conn,
                                                                         std::string_view name) {
  return cached_dict_id(conn, Dict::Keys, name);
}

Result<std::optional<std::int64_t>, StorageError> Catalog::cached_label_id(const Connection& conn,
                                                                           std::string_view name) {
  return cached_dict_id(conn, Dict::Labels, name);
}

Result<std::optional<std::int64_t>, StorageError> Catalog::cached_edge_type_id(const Connection& conn,
                                                                               std::string_view name) {
  return cached_dict_id(conn, Dict::EdgeTypes, name);
}

// Collects all misses first, so the whole list costs at most one refresh. Unknown names are absent
// from the result, and a repeated name appears once.
Result<NameIdMap, StorageError> Catalog::lookup_dict_ids(const Connection& conn, Dict dict,
                                                         std::span<const std::string_view> names) {
  const DictCache& c = cache(dict);
  NameIdMap found;
  found.reserve(names.size());
  std::vector<std::string_view> missing;
  for (std::string_view name : names) {
    if (auto it = c.ids.find(name); it != c.ids.end()) {
      if (!found.contains(name)) found.emplace(name, it->second);
    } else {
      missing.push_back(name);
    }
  }
  if (missing.empty()) return found;
  if (auto refreshed = dict_cache_refresh(conn, dict); !refreshed) return Err(std::move(refreshed).error());
  for (std::string_view name : missing) {
    auto it = c.ids.find(name);
    if (it != c.ids.end() && !found.contains(name)) found.emplace(name, it->second);
  }
  return found;
}

Result<NameIdMap, StorageError> Catalog::lookup_label_ids(const Connection& conn,
                                                          std::span<const std::string_view> names) {
  return lookup_dict_ids(conn, Dict::Labels, names);
}

Result<NameIdMap, StorageError> Catalog::lookup_collected_dict_ids(const Connection& conn, Dict dict,
                                                                   const NameCollector& names) {
  std::vector<std::string_view> list(names.referenced().begin(), names.referenced().end());
  return lookup_dict_ids(conn, dict, list);
}

// Runs no query and gives -1 for each name not in the cache. That includes names stored since the
// last refresh, so load them first, for example with lookup_collected_dict_ids.
OrderedNameIdMap Catalog::dict_ids_or_unknown(Dict dict, const NameCollector& names) const {
  const DictCache& c = cache(dict);
  OrderedNameIdMap out;
  for (const std::string& name : names.referenced()) {
    auto it = c.ids.find(name);
    // The end hint makes inserts cheap when names arrive in key order; in another order the result
    // is the same.
    out.emplace_hint(out.end(), name, it != c.ids.end() ? it->second : -1);
  }
  return out;
}

// An empty result says only that the name is not cached; the database may still have it.
std::optional<std::int64_t> Catalog::peek_dict_id(Dict dict, std::string_view name) const {
  const DictCache& c = cache(dict);
  if (auto it = c.ids.find(name); it != c.ids.end()) return it->second;
  return std::nullopt;
}

// Works in two steps: it reads all new groups, then the members of each. A group enters the maps
// only once its members are complete.
Result<std::size_t, StorageError> Catalog::refresh_label_groups(const Connection& conn) {
  LabelGroupCache& g = state_.groups;
  std::vector<GroupRow> rows;
  {
    // Asked before every label lookup of a compiled read: prepared once, and
    // run to its end (or reset) so that it never holds a read open.
    auto cached = conn.prepare_cached("SELECT id, signature, labels_json FROM label_group WHERE id > ? ORDER BY id");
    if (!cached) return Err(std::move(cached).error());
    Statement& stmt = **cached;
    if (auto bound = stmt.bind_int64(1, g.mark); !bound) return Err(std::move(bound).error());
    for (;;) {
      auto more = stmt.step();
      if (!more) {
        stmt.reset();
        return Err(std::move(more).error());
      }
      if (!*more) break;
      rows.push_back({stmt.column_int64(0), std::string(stmt.column_text(1)), std::string(stmt.column_text(2))});
    }
  }
  // With nothing new, the member query is not even prepared.
  if (rows.empty()) return std::size_t{0};

  auto members = conn.prepare("SELECT type_id FROM label_group_member WHERE group_id = ? ORDER BY ordinal");
  if (!members) return Err(std::move(members).error());
  std::int64_t largest = g.mark;
  for (GroupRow& row : rows) {
    largest = std::max(largest, row.id);
    // SQLite refuses to bind a statement that has been stepped and not reset, so this must come
    // before the bind.
    members->reset();
    if (auto bound = members->bind_int64(1, row.id); !bound) return Err(std::move(bound).error());
    std::vector<std::int64_t> label_ids;
    for (;;) {
      auto more = members->step();
      // The mark has not moved yet, so the next refresh repeats the groups already stored. That
      // does no harm: the maps overwrite and the sorted lists skip duplicates.
      if (!more) return Err(std::move(more).error());
      if (!*more) break;
      label_ids.push_back(members->column_int64(0));
    }
    g.by_signature.insert_or_assign(std::move(row.signature), row.id);
    g.labels_json.insert_or_assign(row.id, std::move(row.labels_json));
    // Must come before the move below, which empties label_ids. Group 12 with labels 3 and 1 is
    // added to the lists of both, while `members` keeps the labels in ordinal order.
    for (std::int64_t label : label_ids) insert_sorted_unique(g.groups_by_label[label], row.id);
    g.members.insert_or_assign(row.id, std::move(label_ids));
  }
  g.mark = largest;
  return rows.size();
}

// Returns a copy in ascending order, so later refreshes do not change it. A label without groups
// gives an empty list.
Result<std::vector<std::int64_t>, StorageError> Catalog::cached_label_groups_with_label(const Connection& conn,
                                                                                        std::int64_t label_id) {
  if (auto refreshed = refresh_label_groups(conn); !refreshed) return Err(std::move(refreshed).error());
  const auto& by_label = state_.groups.groups_by_label;
  if (auto it = by_label.find(label_id); it != by_label.end()) return it->second;
  return std::vector<std::int64_t>();
}

// Finds the groups that carry all the given labels, by intersecting their lists. With label 1 in
// groups 4, 6, 9 and label 2 in 6, 9, 11, the result is 6, 9. An empty request gives no groups,
// not every group.
Result<std::vector<std::int64_t>, StorageError> Catalog::lookup_label_group_ids(
    const Connection& conn, std::span<const std::int64_t> label_ids) {
  if (auto refreshed = refresh_label_groups(conn); !refreshed) return Err(std::move(refreshed).error());
  std::vector<std::int64_t> labels(label_ids.begin(), label_ids.end());
  std::sort(labels.begin(), labels.end());
  // Works on neighbours only, hence the sort before it; it saves intersecting a list with itself.
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  std::vector<std::int64_t> result;
  const auto& by_label = state_.groups.groups_by_label;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto it = by_label.find(labels[i]);
    if (it == by_label.end()) return std::vector<std::int64_t>();
    if (i == 0) {
      // The first list seeds the result; intersecting with an empty start would always give
      // nothing.
      result = it->second;
    } else {
      std::vector<std::int64_t> both;
      std::set_intersection(result.begin(), result.end(), it->second.begin(), it->second.end(),
                            std::back_inserter(both));
      result = std::move(both);
    }
    if (result.empty()) return result;
  }
  return result;
}

// A second call while a snapshot exists keeps the first, so a rollback returns to the outermost
// start.
void Catalog::begin_transaction() {
  if (!transaction_) transaction_ = state_;
}

// Savepoint snapshots belong to the transaction: one left behind would
// restore rows of an ended transaction into a later one.
void Catalog::commit_transaction() {
  transaction_.reset();
  savepoints_.clear();
}

// The counter rises even when there is no snapshot to restore.
void Catalog::rollback_transaction() {
  ++resets_;
  savepoints_.clear();
  if (!transaction_) return;
  // The marks go back with the entries. Otherwise rows written later under reused ids would lie
  // below the mark and never be loaded.
  state_ = std::move(*transaction_);
  transaction_.reset();
}

// Outside a transaction no snapshot is taken, and the matching release finds nothing to drop.
void Catalog::push_savepoint() {
  if (transaction_) savepoints_.push_back(state_);
}

void Catalog::release_savepoint() {
  if (!savepoints_.empty()) savepoints_.pop_back();
}

// Uses up the innermost snapshot: a second call goes back to the next outer savepoint.
void Catalog::rollback_to_savepoint() {
  ++resets_;
  if (savepoints_.empty()) return;
  state_ = std::move(savepoints_.back());
  savepoints_.pop_back();
}

// The marks start over as well, so the next refresh loads again from the beginning. Snapshots
// already taken are kept, and a later rollback brings their entries back.
void Catalog::discard_caches() {
  ++resets_;
  state_ = CatalogSnapshot{};
}

}  // namespace nuxo::core
