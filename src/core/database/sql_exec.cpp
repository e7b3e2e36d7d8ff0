#include "core/database/sql_exec.h"

#include <sqlite3.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/messages.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {

Status<StorageError> run_single_statement(const Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(std::move(stmt).error());
  // Statements here yield no rows worth keeping (SAVEPOINT, PRAGMA ... = ...).
  while (true) {
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) return {};
  }
}

Status<std::string> exec_sql_batch(const Connection& conn, std::string_view sql,
                                   std::span<const BoundBlob> blobs) {
  auto failed = [&] {
    // A value function's or bound table's own refusal is the user's error,
    // a busy or read-only database the host's: their text alone.
    const StorageError error = conn.last_error();
    if (sqlite3_extended_errcode(conn.get()) == SQLITE_CONSTRAINT_FUNCTION || is_host_condition(error)) {
      return Err(storage_error_to_text(error));
    }
    return Err(msg::batch_failed(storage_error_to_text(error), sql));
  };
  const char* at = sql.data();
  const char* const end = sql.data() + sql.size();
  while (at < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(conn.get(), at, static_cast<int>(end - at), &raw, &tail) != SQLITE_OK) return failed();
    Statement stmt(raw);
    if (tail <= at) break;
    at = tail;
    if (raw == nullptr) continue;  // white space or a comment
    const int slots = std::min(sqlite3_bind_parameter_count(raw), static_cast<int>(blobs.size()));
    for (int i = 0; i < slots; ++i) {
      const std::span<const std::uint8_t> blob = blobs[static_cast<std::size_t>(i)].bytes();
      // The bytes outlive the statement: SQLite reads them in place.
      if (sqlite3_bind_blob64(raw, i + 1, blob.data(), blob.size(), SQLITE_STATIC) != SQLITE_OK) return failed();
    }
    // One step each: a statement that yields rows is not read further.
    const int rc = sqlite3_step(raw);
    conn.count_change();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed();
  }
  return {};
}

Status<StorageError> drop_tx_clock_table(const Connection& conn) {
  return conn.exec("DROP TABLE IF EXISTS temp.__nuxo_tx_clock;");
}

void rollback_statement_transaction(const Connection& conn, Catalog& catalog, bool in_caller_transaction,
                                    bool& statement_transaction_open) {
  if (in_caller_transaction || !statement_transaction_open) return;
  (void)conn.exec("ROLLBACK");
  (void)drop_tx_clock_table(conn);
  statement_transaction_open = false;
  catalog.discard_caches();
}

Status<std::string> rollback_explain_savepoint(const Connection& conn, Catalog& catalog, std::string_view name) {
  const std::string quoted = sql_quote_ident(name);
  auto r = conn.exec(fmt::format("ROLLBACK TO {0}; RELEASE {0};", quoted));
  catalog.discard_caches();
  if (!r) return Err(storage_error_to_text(r.error()));
  return {};
}

}  // namespace nuxo::core
