#pragma once
// The sidecar directory of a full-text index (one xapian database per index):
// its fields, the rebuild from the graph, the synchronisation that applies
// the dirty queue, and the reconciliation at open.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/index/fulltext_index_definition.h"

namespace Xapian {
class Database;
}

namespace nuxo::core {

// Field names of every sidecar.
inline constexpr std::string_view kFulltextIdField = "__nuxo_node_id";
inline constexpr std::string_view kFulltextAllField = "__nuxo_all";

// An opened sidecar: the database, its property fields, and which build of
// the index directory it is (none for an index of the earlier layout, kept
// in the index directory itself).
struct FulltextSidecar {
  std::shared_ptr<Xapian::Database> database;
  std::vector<std::string> property_fields;
  std::filesystem::path build_dir;
  std::optional<std::uint64_t> build;
};

// The term prefix of a property field (unambiguous for any property name).
std::string fulltext_field_prefix(std::string_view property);
// The unique term of an entity's document.
std::string fulltext_id_term(std::int64_t entity_id);

// Opens the current build of an index directory. While another process
// commits to the build or replaces it, the open is tried again until it
// sees one build whole: an error means that the current build (or the
// earlier layout's index) does not open, or that there is none.
[[nodiscard]] IndexValue<FulltextSidecar> open_fulltext_sidecar(const std::filesystem::path& index_dir,
                                                                const FulltextIndexDefinition& definition);

// Builds the index afresh from every entity of its kind, beside the current
// build, and makes it current once committed. The caller marks the index
// ONLINE. REQUIRES: `conn` holds the writer's lock, or reads the committed
// data while the caller's connection holds it.
[[nodiscard]] IndexResult rebuild_fulltext_sidecar(const Connection& conn, std::string_view root,
                                                   const FulltextIndexDefinition& definition);

// Whether the writer's lock is waited for (for as long as the busy timeout)
// or only taken when free.
enum class WriterLockWait { Wait, IfFree };

// After a COMMIT, outside any transaction, under the writer's lock taken
// here: rebuilds what an open left to the next writer (as the
// reconciliation below does), then applies the queue to every index and deletes
// exactly the entries it read. Nothing to do with neither. Whatever stops
// it (the lock not free, an index writer's lock held past a bounded wait, a
// file error) is rolled back and returned, and the work stays for the next
// write, open or catch-up: the caller's data is committed, so its outcome
// is success.
[[nodiscard]] IndexResult catch_up_fulltext_indexes(const Connection& conn, std::string_view root,
                                                    WriterLockWait wait = WriterLockWait::Wait);

// Without any lock: whether an index has no build that opens, or one of the
// earlier layout, or an open left a rebuild to the next writer.
[[nodiscard]] IndexValue<bool> fulltext_sidecars_need_rebuild(const Connection& conn, std::string_view root);
[[nodiscard]] IndexValue<bool> fulltext_queue_holds_rows(const Connection& conn);

// Under the writer's lock: each index whose current build does not open, or
// that is of the earlier layout, is rebuilt and marked ONLINE. A failing
// rebuild ends the reconciliation with its error and names its index in
// `failed_index` (the caller marks it FAILED once its transaction is rolled
// back).
[[nodiscard]] IndexResult reconcile_fulltext_indexes_at_open(const Connection& conn, std::string_view root,
                                                             std::string& failed_index);

}  // namespace nuxo::core
