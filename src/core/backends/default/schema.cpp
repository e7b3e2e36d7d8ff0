/*
 * Runs the slices of the schema script on a connection, each step returning at its first failure
 * so that later steps, the version statement last of all, do not run.
 */
#include "core/backends/default/schema.h"

#include <string>

#include "core/sqlite/connection.h"

namespace nuxo::core {

Status<StorageError> install_storage_schema(const Connection& conn) {
  if (auto st = apply_storage_pragmas(conn); !st) return st;
  return install_storage_objects(conn);
}

Status<StorageError> apply_storage_pragmas(const Connection& conn) {
  return conn.exec(std::string(storage_schema_pragmas()));
}

Status<StorageError> apply_storage_journal_mode(const Connection& conn) {
  return conn.exec(std::string(STORAGE_JOURNAL_PRAGMA));
}

Status<StorageError> apply_storage_settings(const Connection& conn) {
  return conn.exec(std::string(storage_setting_pragmas()));
}

Status<StorageError> install_storage_objects(const Connection& conn) {
  // This slice also creates the graph-shape triggers, which is why the drop script has to follow
  // before the version is stored.
  if (auto st = conn.exec(std::string(storage_schema_objects())); !st) return st;
  if (auto st = conn.exec(std::string(GRAPH_SHAPE_TRIGGER_DROP_SQL)); !st) return st;
  return conn.exec(std::string(SCHEMA_VERSION_SQL));
}

}  // namespace nuxo::core
