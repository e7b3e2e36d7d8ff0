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

// A copy of the current file with `removals` taken out and `upserts` put in
// (replacing a key that is there), saved as the file of `token` when
// anything changed. Whether it did. `refreshed` items change nothing where
// the key already holds exactly their vector. Keys the changes may have cut
// off from the graph are searched for and linked again; what that does not
// mend is saved as a new graph of the same vectors. The calling thread keeps
// the index it saved: its next update of that same file (on disk as saved)
// starts from it instead of a loaded copy.
[[nodiscard]] IndexValue<bool> update_vector_sidecar(std::string_view root, const VectorIndexDefinition& definition,
                                                   const std::vector<std::int64_t>& removals,
                                                   const std::vector<VectorItem>& upserts, std::string_view token,
                                                   const std::vector<VectorItem>& refreshed = {},
                                                   VectorUpdateTiming* timing = nullptr);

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

// A handle on the database of a sidecar root opens and closes: once the
// last one closes, every thread's kept indexes of its files go.
void hold_vector_sidecar_root(std::string_view root);
void release_vector_sidecar_root(std::string_view root);

}  // namespace nuxo::core
