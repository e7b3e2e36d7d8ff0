/*
 * Turns an analysed command into a plan of ops and does no index work while planning. Planning can
 * already refuse the command; otherwise the ops run in order on the connection they are given. The
 * first callback validates the definition, inserts the catalog row and fills the dirty queue, and
 * the second synchronises from that state, so their order matters. Both callbacks own their data,
 * since they run after the planning call has returned.
 */
#include "core/backends/default/index/vector_index_command.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/backends/default/index/index_messages.h"
#include "core/backends/default/index/vector_index_definition.h"
#include "core/backends/default/index/vector_index_host.h"
#include "core/backends/default/index/vector_sync.h"
#include "core/database/database.h"
#include "core/database/maintenance.h"
#include "core/sqlite/connection.h"
#include "ql/analyzer/index_command.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// The sidecar token keeps its default of none, because no sidecar exists yet. An entity other than
// Relationship counts as Node.
VectorIndexDefinition definition_of(const qa::CreateVectorIndex& index) {
  VectorIndexDefinition d;
  d.index_name = index.name;
  d.labels = index.labels;
  d.properties = index.properties;
  d.embedder = index.embedder;
  d.embedder_fingerprint = index.embedder_fingerprint;
  d.dimensions = index.dimensions;
  d.metric = index.metric;
  d.scalar_kind = index.scalar_kind;
  d.sidecar_engine = index.sidecar_engine;
  d.sidecar_options_json = index.sidecar_options_json;
  d.cache_policy = index.cache_policy;
  d.cache_engine = index.cache_engine;
  d.cache_options_json = index.cache_options_json;
  d.cache_schema_version = index.cache_schema_version;
  d.entity_kind = index.entity == qa::IndexTarget::Relationship ? EntityKind::Relationship : EntityKind::Node;
  return d;
}

// The index functions report plain text, while ops must return a StorageError; this joins the two.
StorageError engine_error(std::string message) { return msg::index_failure(std::move(message)); }

// NULL keeps "no embedder" apart from an empty name, and loading the row turns it back into
// nullopt.
Status<StorageError> bind_optional(Statement& stmt, int index, const std::optional<std::string>& text) {
  return text ? stmt.bind_text(index, *text) : stmt.bind_null(index);
}

// Opens no transaction of its own: the row and its queue stay together because the plan wraps this
// call in one. Validation comes first, so a bad definition fails even when the name exists and
// if_not_exists is set.
Status<StorageError> create_vector_index(const Connection& conn, const VectorIndexDefinition& d, bool if_not_exists) {
  if (auto r = validate_vector_index_definition(d); !r) return Err(engine_error(std::move(r).error()));
  auto existing = load_vector_index_definition(conn, d.index_name);
  if (!existing) return Err(engine_error(std::move(existing).error()));
  if (*existing) {
    // The existing definition is not compared with the new one. Asking for 768 dimensions where
    // the index has 384 succeeds and changes nothing, and no entity is queued by this step.
    if (if_not_exists) return {};
    return Err(engine_error(fmt::format("vector index '{}' already exists", d.index_name)));
  }
  // Publishing a sidecar later sets the state to ONLINE, raises generation from 0 to 1 and fills
  // in the token.
  auto stmt = conn.prepare(
      "INSERT INTO nuxo_vector_index_catalog(\n"
      "           index_name, entity_kind, labels_json, properties_json,\n"
      "           embedder, embedder_fingerprint, dimensions, metric, scalar_kind,\n"
      "           sidecar_engine, sidecar_options_json,\n"
      "           cache_policy, cache_engine, cache_options_json, cache_schema_version,\n"
      "           state, generation, sidecar_token, failure_message\n"
      "         )\n"
      "         VALUES (\n"
      "           ?1, ?2, ?3, ?4,\n"
      "           ?5, ?6, ?7, ?8, ?9,\n"
      "           ?10, ?11,\n"
      "           ?12, ?13, ?14, ?15,\n"
      "           'NEEDS_EMBEDDER', 0, NULL, NULL\n"
      "         )");
  if (!stmt) return Err(std::move(stmt).error());
  const std::string labels_json = nlohmann::json(d.labels).dump();
  const std::string properties_json = nlohmann::json(d.properties).dump();
  // The list is built in full before the loop starts, so every bind is tried and the first failure
  // in list order is returned.
  for (auto r : {stmt->bind_text(1, d.index_name), stmt->bind_text(2, entity_kind_text(d.entity_kind)),
                 stmt->bind_text(3, labels_json), stmt->bind_text(4, properties_json),
                 bind_optional(*stmt, 5, d.embedder), bind_optional(*stmt, 6, d.embedder_fingerprint),
                 stmt->bind_int64(7, d.dimensions), stmt->bind_text(8, d.metric), stmt->bind_text(9, d.scalar_kind),
                 stmt->bind_text(10, d.sidecar_engine), stmt->bind_text(11, d.sidecar_options_json),
                 stmt->bind_text(12, d.cache_policy), stmt->bind_text(13, d.cache_engine),
                 stmt->bind_text(14, d.cache_options_json), stmt->bind_int64(15, d.cache_schema_version)}) {
    if (!r) return r;
  }
  if (auto r = stmt->run(); !r) return r;
  if (auto r = mark_vector_index_all_dirty(conn, d); !r) return Err(engine_error(std::move(r).error()));
  return {};
}

}  // namespace

// The callback holds the root by value and shares ownership of the host, so both outlive the
// caller. The host is dereferenced without a test and must not be null.
RuntimeCallback sync_vector_indexes_callback(std::string root, std::shared_ptr<VectorIndexHost> host) {
  return [root = std::move(root), host = std::move(host)](const Connection& conn) -> Status<StorageError> {
    if (auto r = sync_vector_indexes(conn, root, *host); !r) return Err(engine_error(std::move(r).error()));
    return {};
  };
}

Result<StatementPlan, std::string> create_vector_index_plan(Database& db, const qa::CreateVectorIndex& index) {
  if (auto r = ensure_schema_writable(db, "CREATE VECTOR INDEX"); !r) return Err(std::move(r).error());
  // This check also guards the dereference of vector_root() further down.
  if (!db.vector_root())
    return Err(msg::index_needs_file_database("CREATE VECTOR INDEX", msg::kVectorEngine));
  StatementPlan plan;
  // An immediate transaction takes SQLite's write lock at the start, so no other connection can
  // add the same index between the existence check and the insert.
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  plan.ops.push_back(Op{Op::Callback{[d = definition_of(index), if_not_exists = index.if_not_exists](
                                         const Connection& conn) { return create_vector_index(conn, d, if_not_exists); }}});
  // The root and the host are fetched now, at planning time, not when the op runs.
  plan.ops.push_back(Op{Op::CallbackStandaloneTx{sync_vector_indexes_callback(*db.vector_root(), vector_index_host(db))}});
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

}  // namespace nuxo::core
