/*
 * Fetches one property value through a cached prepared statement: both ids are bound, the
 * statement is stepped once, and it is reset before the value returns.
 */
#include "core/backends/default/runtime/node_property_read.h"

#include "core/backends/default/value/column_value.h"
#include "core/backends/default/value/owned_value.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {

Result<std::optional<types::SqlValue>, StorageError> single_node_property_read(const Connection& conn,
                                                                              std::int64_t node_id,
                                                                              std::int64_t key_id) {
  auto stmt = conn.prepare_cached("SELECT value FROM node_property WHERE node_id = ?1 AND key_id = ?2");
  if (!stmt) return Err(std::move(stmt).error());
  Statement& read = **stmt;
  if (auto ok = read.bind_int64(1, node_id); !ok) return Err(std::move(ok).error());
  if (auto ok = read.bind_int64(2, key_id); !ok) return Err(std::move(ok).error());
  auto row = read.step();
  if (!row) return Err(std::move(row).error());
  std::optional<types::SqlValue> value;
  // The value is made an owned one here because SQLite's column memory does not outlive the reset
  // below; without a row the optional stays empty.
  if (*row) value = owned_value(column_value_ref(read.get(), 0));
  read.reset();
  return value;
}

}  // namespace nuxo::core
