#pragma once
// The HNSW sidecar of a vector index: one file per published generation in
// the index's directory, never changed once written. Options, build, open
// (through a per-thread cache of opened indexes), search and stale files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/index/vector_index_definition.h"
#include "core/backends/default/index/vector_source.h"

namespace nuxo::core {

class OpenedVectorIndex;

struct VectorSidecarOptions {
  std::optional<std::size_t> connectivity;
  std::optional<std::size_t> expansion_add;
  std::optional<std::size_t> expansion_search;
};
[[nodiscard]] IndexValue<VectorSidecarOptions> parse_vector_sidecar_options(std::string_view options_json);

// "g" and the generation as 16 lower-case hex digits.
std::string vector_sidecar_token(std::int64_t generation);
// The token of generation + 1 of the named index.
[[nodiscard]] IndexValue<std::string> next_vector_sidecar_token(const Connection& conn, std::string_view index_name);
[[nodiscard]] IndexValue<std::string> vector_sidecar_file_path(std::string_view root, std::string_view index_name,
                                                             std::string_view token);

// Builds an index of `items` and saves it as the file of `token`; the
// catalog is not touched. Large inputs are added on up to 8 threads.
[[nodiscard]] IndexResult build_vector_sidecar(std::string_view root, const VectorIndexDefinition& definition,
                                               std::string_view token, const std::vector<VectorItem>& items);

// Milliseconds an update spent opening the current file, applying the
// changes and saving the new one; the threads that added points, and the
// points a check did not find (each added again).
struct VectorUpdateTiming {
  double open_ms = 0;
  double apply_ms = 0;
  double save_ms = 0;
  // Parts of apply_ms: the copies merged, the points added, the check that
  // each new point is found.
  double merge_ms = 0;
  double add_ms = 0;
  double check_ms = 0;
  std::size_t workers = 1;
  std::size_t unfound = 0;
  // Changed the index this thread kept from its last save of the file
  // instead of a loaded copy.
  bool kept = false;
};

// An update that may leave its changes in memory instead of saving a file:
// the index this thread then keeps is ahead of the current file by changes
// that stay queued in the database until a later update saves them. Such an
// index is of the transaction of `conn` that `serial` marks (see
// carry_vector_indexes_ahead) and is used again only by that connection
// while nothing else has committed.
struct VectorUpdateAhead {
  const Connection* conn = nullptr;
  std::uint64_t serial = 0;
  // In: whether the changes are only those since the index kept ahead for
  // this transaction (which must then be there), and whether the update may
  // end without a save.
  bool on_ahead = false;
  bool may_stay = false;
  // Out: whether it did (nothing was saved; the changes stay queued).
  bool stayed = false;
};

// A copy of the current file with `removals` taken out and `upserts` put in
// (replacing a key that is there), saved as the file of `token` when
// anything changed. Whether it did. `refreshed` items change nothing where
// the key already holds exactly their vector. Keys the changes may have cut
// off from the graph are searched for and linked again; what that does not
// mend is saved as a new graph of the same vectors. The calling thread keeps
// the index it saved: its next update of that same file (on disk as saved)
// starts from it instead of a loaded copy. With `ahead`, the update starts
// from the index this thread keeps ahead of the file for that transaction
// (the changes then name only what it does not hold yet), and with
// `ahead->may_stay` it keeps the result ahead instead of saving it, when
// the cache's byte limit lets it keep the index.
[[nodiscard]] IndexValue<bool> update_vector_sidecar(std::string_view root, const VectorIndexDefinition& definition,
                                                   const std::vector<std::int64_t>& removals,
                                                   const std::vector<VectorItem>& upserts, std::string_view token,
                                                   const std::vector<VectorItem>& refreshed = {},
                                                   VectorUpdateTiming* timing = nullptr,
                                                   VectorUpdateAhead* ahead = nullptr);

// At the start of a synchronisation inside a transaction of `conn`: the
// indexes this thread keeps ahead of their files for `conn`, whose changes
// were committed with nothing committed since, are carried into this
// transaction under a new serial (noted in a temporary table, so that a
// rollback takes the note back); every other index kept ahead for `conn`
// goes. The serial (never 0).
std::uint64_t carry_vector_indexes_ahead(const Connection& conn);
// Whether this thread keeps the index ahead of the definition's current
// file for the transaction that `serial` marks.
bool vector_index_ahead_of_file(std::string_view root, const VectorIndexDefinition& definition,
                                const Connection& conn, std::uint64_t serial);
// After a commit of `conn`, outside any transaction: the indexes kept ahead
// for the committed transaction may answer its queries until anything else
// commits; those of a rolled-back one go.
void confirm_vector_indexes_ahead(const Connection& conn);
// The index kept ahead of the definition's current file for `conn` with
// every queued change of the index in it: committed, nothing committed
// since, and no write open on the connection. Null when there is none.
std::shared_ptr<const OpenedVectorIndex> vector_index_ahead_for_query(std::string_view root,
                                                                      const VectorIndexDefinition& definition,
                                                                      const Connection& conn);
// Queries of the calling thread answered by an index kept ahead of its
// file (for tests).
std::uint64_t vector_queries_answered_ahead();
// The indexes kept ahead for a connection that closes go.
void forget_vector_indexes_ahead(const Connection& conn);

// The definition's current file, verified against the definition; through
// the calling thread's cache when NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES allows.
[[nodiscard]] IndexValue<std::shared_ptr<const OpenedVectorIndex>> open_vector_sidecar(
    std::string_view root, const VectorIndexDefinition& definition);

// The vector count the current file states in its first word (removed
// vectors included): a size read without opening the index.
[[nodiscard]] IndexValue<std::uint64_t> vector_sidecar_rows(std::string_view root,
                                                           const VectorIndexDefinition& definition);

// Removes every index-*.usearch (and index.usearch) but the current one, and
// the files that stopped saves left beside them.
[[nodiscard]] IndexResult remove_stale_vector_sidecars(std::string_view root, const VectorIndexDefinition& definition);

struct VectorMatch {
  std::int64_t id;
  float distance;
};
// Entities the index holds.
std::size_t vector_index_size(const OpenedVectorIndex& index);
// Whether the index was read from a file saved before entities with one
// vector shared a point (still searchable: each point is one entity).
bool vector_sidecar_old_layout(const OpenedVectorIndex& index);
// At most max(k, 1) nearest keys of the opened index, nearest first.
[[nodiscard]] IndexValue<std::vector<VectorMatch>> search_opened_vector_index(const OpenedVectorIndex& index,
                                                                            const std::vector<float>& query,
                                                                            std::size_t k);

// An update builds the graph anew once the points added into the slots of
// removed points since its last build pass 1 / `divisor` of its points; 0
// never does (for tests and benchmarks).
inline constexpr std::uint64_t kVectorRebuildDivisor = 8;
void set_vector_rebuild_divisor(std::uint64_t divisor);

// Entries kept by the calling thread's cache (for tests).
std::size_t vector_index_cache_entries();
// Updates of the calling thread that changed the index it kept in memory
// from its last save of the file (for tests).
std::uint64_t vector_updates_kept_in_memory();
// Indexes kept for updates by all threads (for tests).
std::size_t vector_indexes_kept_for_updates();
// Of those, the ones ahead of their files, as counted for the checks of
// queries and synchronisations (for tests).
std::size_t vector_indexes_kept_ahead();

// A handle on the database of a sidecar root opens and closes: once the
// last one closes, every thread's kept indexes of its files go.
void hold_vector_sidecar_root(std::string_view root);
void release_vector_sidecar_root(std::string_view root);

}  // namespace nuxo::core
