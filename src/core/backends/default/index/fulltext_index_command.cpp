#include "core/backends/default/index/fulltext_index_command.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/backends/default/index/fulltext_index_definition.h"
#include "core/backends/default/index/fulltext_sidecar.h"
#include "core/backends/default/index/index_messages.h"
#include "core/database/database.h"
#include "core/database/maintenance.h"
#include "core/errors.h"
#include "core/sqlite/connection.h"
#include "ql/analyzer/index_command.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

FulltextIndexDefinition ftcmd_definition_of(const qa::CreateFulltextIndex& index) {
  FulltextIndexDefinition d;
  d.index_name = index.name;
  d.entity_kind = index.entity == qa::IndexTarget::Relationship ? EntityKind::Relationship : EntityKind::Node;
  d.labels = index.labels;
  d.properties = index.properties;
  d.analyzer = index.analyzer;
  d.options_json = "{}";
  return d;
}

IndexResult ftcmd_create(const Connection& conn, std::string_view root, const FulltextIndexDefinition& d,
                         bool if_not_exists) {
  if (auto r = validate_fulltext_index_definition(d); !r) return r;
  const std::string labels_json = nlohmann::json(d.labels).dump();
  const std::string properties_json = nlohmann::json(d.properties).dump();
  auto existing = load_fulltext_index_definition(conn, d.index_name);
  if (!existing) return Err(std::move(existing).error());
  if (*existing) {
    if (if_not_exists) return {};
    return Err(fmt::format("fulltext index '{}' already exists", d.index_name));
  }
  auto stmt = conn.prepare(
      "INSERT INTO nuxo_fulltext_index_catalog(\n"
      "           index_name, entity_kind, labels_json, properties_json,\n"
      "           analyzer, options_json, state, generation, failure_message\n"
      "         )\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'POPULATING', 0, NULL)");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  for (auto r : {stmt->bind_text(1, d.index_name), stmt->bind_text(2, entity_kind_text(d.entity_kind)),
                 stmt->bind_text(3, labels_json), stmt->bind_text(4, properties_json), stmt->bind_text(5, d.analyzer),
                 stmt->bind_text(6, d.options_json)}) {
    if (!r) return Err(sqlite_text(r.error()));
  }
  if (auto r = stmt->run(); !r) return Err(sqlite_text(r.error()));
  if (auto r = rebuild_fulltext_sidecar(conn, root, d); !r) {
    (void)mark_fulltext_index_failed(conn, d.index_name, r.error());
    return r;
  }
  return mark_fulltext_index_online(conn, d.index_name);
}

}  // namespace

Result<StatementPlan, std::string> create_fulltext_index_plan(Database& db, const qa::CreateFulltextIndex& index) {
  if (auto r = ensure_schema_writable(db, "CREATE FULLTEXT INDEX"); !r) return Err(std::move(r).error());
  if (!db.fulltext_root())
    return Err(msg::index_needs_file_database("CREATE FULLTEXT INDEX", msg::kFulltextEngine));
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  plan.ops.push_back(Op{Op::Callback{[root = *db.fulltext_root(), d = ftcmd_definition_of(index),
                                      if_not_exists = index.if_not_exists](
                                         const Connection& conn) -> Status<StorageError> {
    if (auto r = ftcmd_create(conn, root, d, if_not_exists); !r) return Err(msg::index_failure(std::move(r).error()));
    return {};
  }}});
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

}  // namespace nuxo::core
