/*
 * Checks that a handle may be written at its schema version, and rebuilds the database file once
 * that check has passed.
 */
#include "core/database/maintenance.h"

#include "core/database/database.h"
#include "core/database/messages.h"
#include "core/database/schema_version.h"

namespace nuxo::core {

Status<std::string> ensure_schema_writable(const Database& db, std::string_view statement_kind) {
  if (db.schema_version() != kCurrentSchemaVersion) {
    return Err(msg::schema_read_only(db.schema_version(), statement_kind));
  }
  return {};
}

Status<std::string> vacuum_database(Database& db) {
  if (auto r = ensure_schema_writable(db, "VACUUM DATABASE"); !r) return r;
  if (auto r = check_statement_may_start(*db.activity()); !r) return r;
  if (db.connection().in_transaction()) return Err(std::string(msg::kVacuumInTransaction));
  // In WAL mode the rebuilt pages go through the log, so the checkpoint comes second, to move them
  // into the file and cut the log back.
  if (auto r = db.connection().exec("VACUUM; PRAGMA wal_checkpoint(TRUNCATE);"); !r) {
    return Err(storage_error_to_text(r.error()));
  }
  return {};
}

}  // namespace nuxo::core
