#include "core/backends/default/runtime/sidecar_dirty_marking.h"

#include <string_view>

#include "core/backends/default/runtime/runtime_messages.h"
#include "core/database/database.h"
#include "core/errors.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

Result<bool, StorageError> any_row(const Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return Err(std::move(row).error());
  return *row;
}

}  // namespace

Result<StatementPlan, std::string> install_sidecar_dirty_triggers(Database& db, StatementPlan plan) {
  auto fulltext = any_row(db.connection(), "SELECT 1 FROM nuxo_fulltext_index_catalog LIMIT 1");
  if (!fulltext) return Err(msg::index_catalog_inspection_failed("fulltext", storage_error_to_text(fulltext.error())));
  auto vector = any_row(db.connection(), "SELECT 1 FROM nuxo_vector_index_catalog LIMIT 1");
  if (!vector) return Err(msg::index_catalog_inspection_failed("vector", storage_error_to_text(vector.error())));
  if (*fulltext || *vector) return Err(query_error_to_text(not_built_yet("writes on a database with secondary indexes")));
  return plan;
}

}  // namespace nuxo::core
