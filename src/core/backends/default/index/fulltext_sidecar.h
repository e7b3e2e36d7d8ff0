#pragma once
// The sidecar directory of a full-text index (one xapian database per index):
// its fields, the rebuild from the graph, the synchronisation that applies
// the dirty queue, and the reconciliation at open.

#include <filesystem>
#include <memory>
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

// An opened sidecar: the database and its property fields.
struct FulltextSidecar {
  std::shared_ptr<Xapian::Database> database;
  std::vector<std::string> property_fields;
};

// The term prefix of a property field (unambiguous for any property name).
std::string fulltext_field_prefix(std::string_view property);
// The unique term of an entity's document.
std::string fulltext_id_term(std::int64_t entity_id);

[[nodiscard]] IndexValue<FulltextSidecar> open_fulltext_sidecar(const std::filesystem::path& dir,
                                                                const FulltextIndexDefinition& definition);

// Builds the index's directory afresh from every entity of its kind. The
// caller marks the index ONLINE.
[[nodiscard]] IndexResult rebuild_fulltext_sidecar(const Connection& conn, std::string_view root,
                                                   const FulltextIndexDefinition& definition);

// After a COMMIT, outside any transaction: applies the queue to every index
// and deletes exactly the entries it read, in a write transaction of its own.
// Nothing to do with an empty queue. Whatever stops it (a busy database, an
// index writer's lock held past a bounded wait, a file error) is rolled back
// and returned, and the entries stay queued for the next write, open or
// catch-up: the caller's data is committed, so its outcome is success.
[[nodiscard]] IndexResult catch_up_fulltext_indexes(const Connection& conn, std::string_view root);

// At open of a file database whose full-text root requires no identity: each
// index whose directory does not open is rebuilt. A failing rebuild ends the
// reconciliation with its error and names its index in `failed_index` (the
// caller marks it FAILED once its transaction is rolled back).
[[nodiscard]] IndexResult reconcile_fulltext_indexes_at_open(const Connection& conn, std::string_view root,
                                                             std::string& failed_index);

}  // namespace nuxo::core
