/*
 * Upgrades a stored graph database to the current schema inside one write transaction.
 * migrate_database reads the stored version, rejects what it cannot upgrade and hands the rest to
 * run_migration_sql, which enters a ladder of version checks at the right rung and runs down to
 * the end. The version is written last within the same transaction, so the file shows either the
 * old schema with its old number or the new one with the new. The step table serves reporting:
 * migration_steps_from picks names from it, and no SQL is tied to it.
 */
#include "core/database/migration.h"

#include <array>
#include <string_view>

#include "core/backends/default/schema.h"
#include "core/backends/default/native/index_catalog_migration.h"
#include "core/database/database.h"
#include "core/database/messages.h"
#include "core/database/schema_version.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

struct Step {
  std::string_view name;
  std::int32_t from;
};

// Kept in ascending order of `from`, since the reported list follows the table order. A new step
// needs an entry here as well as its SQL in run_migration_sql.
constexpr std::array<Step, 6> kSteps{{
    {"v3_to_v4", 3},
    {"v4_to_v5_planner_graph_shape_deltas", 4},
    {"v5_to_v6_fulltext_catalog", 5},
    {"v6_to_v7_vector_catalog", 6},
    {"v7_to_v8_relationship_semantic_indexes", 7},
    {"v8_to_v9_semantic_index_catalog_not_null_primary_keys", 8},
}};

// Rebuilds the four graph-shape statistics tables from the stored graph. A
// node or relationship end without labels counts under label 0.
constexpr std::string_view kGraphShapeBackfill = R"sql(
DELETE FROM graph_shape_edge_property;
DELETE FROM graph_shape_edge_scope;
DELETE FROM graph_shape_node_property;
DELETE FROM graph_shape_node_scope;
INSERT INTO graph_shape_node_scope (label_id, owner_count)
SELECT COALESCE(m.type_id, 0), COUNT(*)
FROM node n
LEFT JOIN label_group_member m ON m.group_id = n.label_group_id
GROUP BY 1;
INSERT INTO graph_shape_node_property (label_id, key_id, storage_class, tag, present_count)
SELECT COALESCE(m.type_id, 0), p.key_id, typeof(p.value),
       CASE WHEN typeof(p.value) = 'blob' THEN hex(substr(p.value, 1, 1)) ELSE '' END, COUNT(*)
FROM node n
LEFT JOIN label_group_member m ON m.group_id = n.label_group_id
JOIN node_property p ON p.node_id = n.id
GROUP BY 1, 2, 3, 4;
INSERT INTO graph_shape_edge_scope (type_id, source_label_id, target_label_id, owner_count)
SELECT e.type_id, COALESCE(sm.type_id, 0), COALESCE(tm.type_id, 0), COUNT(*)
FROM edge e
JOIN node s ON s.id = e.from_node
JOIN node t ON t.id = e.to_node
LEFT JOIN label_group_member sm ON sm.group_id = s.label_group_id
LEFT JOIN label_group_member tm ON tm.group_id = t.label_group_id
GROUP BY 1, 2, 3;
INSERT INTO graph_shape_edge_property
  (type_id, source_label_id, target_label_id, key_id, storage_class, tag, present_count)
SELECT e.type_id, COALESCE(sm.type_id, 0), COALESCE(tm.type_id, 0), p.key_id, typeof(p.value),
       CASE WHEN typeof(p.value) = 'blob' THEN hex(substr(p.value, 1, 1)) ELSE '' END, COUNT(*)
FROM edge e
JOIN node s ON s.id = e.from_node
JOIN node t ON t.id = e.to_node
JOIN edge_property p ON p.edge_id = e.id
LEFT JOIN label_group_member sm ON sm.group_id = s.label_group_id
LEFT JOIN label_group_member tm ON tm.group_id = t.label_group_id
GROUP BY 1, 2, 3, 4, 5, 6;
)sql";

Status<std::string> exec(const Connection& conn, std::string_view sql) {
  if (auto r = conn.exec(std::string(sql)); !r) return Err(storage_error_to_text(r.error()));
  return {};
}

Status<std::string> checked(Status<StorageError> r) {
  if (!r) return Err(storage_error_to_text(r.error()));
  return {};
}

// The SQL of the whole migration from `version` (3 to 8), in order.
Status<std::string> run_migration_sql(const Connection& conn, std::int32_t version) {
  // Versions 3 and 4 share this block, so v3_to_v4 has no SQL of its own. The schema section must
  // come first, because the backfill deletes from and fills the graph_shape tables, which files
  // this old do not have yet.
  if (version <= 4) {
    if (auto r = exec(conn, graph_shape_schema_section()); !r) return r;
    if (auto r = exec(conn, kGraphShapeBackfill); !r) return r;
    if (auto r = exec(conn, GRAPH_SHAPE_TRIGGER_DROP_SQL); !r) return r;
  }
  if (version <= 5) {
    if (auto r = exec(conn, fulltext_schema_section()); !r) return r;
  }
  if (version <= 6) {
    if (auto r = exec(conn, vector_schema_section()); !r) return r;
  }
  if (version <= 7) {
    if (auto r = checked(relax_index_catalogs(conn)); !r) return r;
  }
  // Runs for every version accepted here; a file at version 8 gets only this and the version SQL.
  if (auto r = checked(require_index_catalog_keys(conn)); !r) return r;
  return exec(conn, SCHEMA_VERSION_SQL);
}

}  // namespace

std::vector<std::string> migration_steps_from(std::int32_t version) {
  std::vector<std::string> steps;
  // Without the lower bound, a version such as 2 would be below every `from` and list all six
  // steps.
  if (version < kMinSchemaVersion || version >= kCurrentSchemaVersion) return steps;
  for (const Step& step : kSteps) {
    // Version 7 gives the steps with `from` 7 and 8, in that order.
    if (step.from >= version) steps.emplace_back(step.name);
  }
  return steps;
}

Result<MigrationReport, std::string> migrate_database(const Connection& conn, std::int32_t& cached_version) {
  if (conn.in_transaction()) return Err(std::string(msg::kMigrateInTransaction));
  auto before = read_user_version(conn);
  if (!before) return Err(storage_error_to_text(before.error()));
  const std::int32_t from = *before;
  // For a file that is already current, the handle's number is refreshed and no transaction is
  // opened, so a repeated call writes nothing.
  if (from == kCurrentSchemaVersion) {
    cached_version = from;
    return MigrationReport{{}, from, from, false};
  }
  if (from < kMinSchemaVersion) return Err(msg::schema_version_too_old(from));
  if (from > kCurrentSchemaVersion) return Err(msg::schema_version_too_new(from));

  // IMMEDIATE takes the write lock up front, so a competing writer makes the call fail here,
  // before any schema SQL has run.
  if (auto r = exec(conn, "BEGIN IMMEDIATE"); !r) return Err(std::move(r).error());
  if (auto r = run_migration_sql(conn, from); !r) {
    (void)conn.exec("ROLLBACK");
    return Err(std::move(r).error());
  }
  if (auto r = exec(conn, "COMMIT"); !r) {
    // A COMMIT that fails (a deferred constraint, a busy reader) leaves the
    // transaction open; end it so the handle is not left inside it.
    (void)conn.exec("ROLLBACK");
    return Err(std::move(r).error());
  }
  auto after = read_user_version(conn);
  if (!after) return Err(storage_error_to_text(after.error()));
  // Set only after the commit, because ensure_schema_writable compares the handle's number and
  // would otherwise admit writes to a file not yet migrated.
  cached_version = *after;
  return MigrationReport{migration_steps_from(from), from, *after, true};
}

}  // namespace nuxo::core
