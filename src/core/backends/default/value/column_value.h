#pragma once
// SQLite values as the value codecs in nuxo::types see them. The views
// borrow SQLite's memory: a column view lives until the statement is stepped,
// reset or finalized; a function-argument view until the function returns.

#include "core/errors.h"
#include "core/sqlite/connection.h"
#include "types/result.h"
#include "types/sql_value.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace nuxo::core {

// Result column `index` (from 0) of the current row.
types::SqlValueRef column_value_ref(sqlite3_stmt* stmt, int index);

// An SQL function argument or any other protected value.
types::SqlValueRef sqlite_value_ref(sqlite3_value* value);

// Binds `value` to parameter `index` (from 1); SQLite copies the bytes. An
// empty BLOB stays a zero-length BLOB, not NULL.
Status<StorageError> bind_sql_value(Statement& stmt, int index, const types::SqlValueRef& value);

}  // namespace nuxo::core
