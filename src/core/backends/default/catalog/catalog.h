#pragma once
// The per-database cache of the append-only dictionaries (property keys,
// relationship types, labels) and of the immutable label groups.
//
// Rows of these tables are never updated or deleted and their ids only grow,
// so each cache keeps a high-water mark and loads only rows above it. SQL runs
// only for names or groups not cached yet.
//
// Inside an explicit transaction the catalog keeps snapshots of itself so that
// rolling back the transaction or a savepoint also forgets rows that the
// rollback removed. Only the host transaction and savepoint operations call
// the snapshot functions.
//
// Thread safety: none. A Catalog belongs to one Database and is used on the
// thread that holds the handle for the current call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;
class NameCollector;

// The three dictionaries: key_dict.name, edge_type.type, label_type.type.
enum class Dict : std::uint8_t { Keys, EdgeTypes, Labels };

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Name -> id, exact (case-sensitive) UTF-8 text.
using NameIdMap = std::unordered_map<std::string, std::int64_t, NameHash, std::equal_to<>>;
// Name -> id ascending by name; -1 for a name without a row.
using OrderedNameIdMap = std::map<std::string, std::int64_t, std::less<>>;

struct DictCache {
  NameIdMap ids;
  std::int64_t mark = 0;  // largest id loaded so far
};

struct LabelGroupCache {
  std::unordered_map<std::string, std::int64_t, NameHash, std::equal_to<>> by_signature;
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> members;  // label ids by ordinal
  // Per label id, the cached groups containing it: ascending, no duplicates.
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> groups_by_label;
  std::unordered_map<std::int64_t, std::string> labels_json;
  std::int64_t mark = 0;
};

// The whole cached state; a snapshot is a copy of it.
struct CatalogSnapshot {
  DictCache keys;
  DictCache edge_types;
  DictCache labels;
  LabelGroupCache groups;
};

class Catalog {
 public:
  Catalog() = default;
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // Loads the dictionary rows above the mark; returns how many were read. On
  // a failure part-way the rows read so far stay cached and the mark stays.
  Result<std::size_t, StorageError> dict_cache_refresh(const Connection& conn, Dict dict);

  // Cached id of a name, refreshing once when it is not cached. Never inserts.
  Result<std::optional<std::int64_t>, StorageError> cached_dict_id(const Connection& conn, Dict dict,
                                                                   std::string_view name);
  Result<std::optional<std::int64_t>, StorageError> cached_key_id(const Connection& conn, std::string_view name);
  Result<std::optional<std::int64_t>, StorageError> cached_label_id(const Connection& conn, std::string_view name);
  Result<std::optional<std::int64_t>, StorageError> cached_edge_type_id(const Connection& conn,
                                                                        std::string_view name);

  // Ids of the given names; names without a row are left out. At most one
  // refresh, and only when some name is not cached.
  Result<NameIdMap, StorageError> lookup_dict_ids(const Connection& conn, Dict dict,
                                                  std::span<const std::string_view> names);
  Result<NameIdMap, StorageError> lookup_label_ids(const Connection& conn, std::span<const std::string_view> names);
  Result<NameIdMap, StorageError> lookup_collected_dict_ids(const Connection& conn, Dict dict,
                                                            const NameCollector& names);
  // Every referenced name of the collector with its cached id, or -1. Reads
  // the cache only; run lookup_collected_dict_ids first to bring it up to date.
  OrderedNameIdMap dict_ids_or_unknown(Dict dict, const NameCollector& names) const;
  // The cached id of a name without going to the database.
  std::optional<std::int64_t> peek_dict_id(Dict dict, std::string_view name) const;

  // Loads the label groups above the group mark; returns how many were new.
  Result<std::size_t, StorageError> refresh_label_groups(const Connection& conn);
  // Ascending ids of the groups containing the label, after a refresh.
  Result<std::vector<std::int64_t>, StorageError> cached_label_groups_with_label(const Connection& conn,
                                                                                 std::int64_t label_id);
  // Ascending ids of the groups containing every given label (and possibly
  // more); empty for an empty set. Refreshes first.
  Result<std::vector<std::int64_t>, StorageError> lookup_label_group_ids(const Connection& conn,
                                                                         std::span<const std::int64_t> label_ids);

  // Snapshot operations, in step with the host transaction's SQL: BEGIN,
  // SAVEPOINT, RELEASE, ROLLBACK TO (once per savepoint ended, newest first),
  // COMMIT and ROLLBACK. None fails.
  void begin_transaction();
  void commit_transaction();
  void rollback_transaction();
  void push_savepoint();
  void release_savepoint();
  void rollback_to_savepoint();

  // Forgets every cached row (snapshots are kept). Required after any
  // rollback that the snapshot operations do not see, such as a statement's
  // own rollback: SQLite may hand the undone rows' ids out again, and the
  // marks would then skip the new rows while stale names still map to them.
  void discard_caches();

  // Counts the resets of the cached state: discard_caches and every rollback
  // that restores a snapshot. Ids handed out again after such a rollback can
  // name other rows, so anything built from the ids of an earlier count is
  // void.
  std::uint64_t resets() const { return resets_; }

  std::int64_t high_water_mark(Dict dict) const { return cache(dict).mark; }
  std::int64_t label_group_mark() const { return state_.groups.mark; }
  bool holds_transaction_snapshot() const { return transaction_.has_value(); }
  std::size_t savepoint_depth() const { return savepoints_.size(); }

 private:
  DictCache& cache(Dict dict);
  const DictCache& cache(Dict dict) const;

  CatalogSnapshot state_;
  std::vector<CatalogSnapshot> savepoints_;  // oldest first
  std::optional<CatalogSnapshot> transaction_;
  std::uint64_t resets_ = 0;
};

}  // namespace nuxo::core
