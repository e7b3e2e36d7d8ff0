#include "core/database/sql_exec.h"

#include <cassert>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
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

Status<std::string> exec_sql_batch(const Connection& conn, std::string_view sql) {
  std::string text(sql);
  if (auto r = conn.exec(text); !r) return Err(msg::batch_failed(storage_error_to_text(r.error()), sql));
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
  assert(!name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                              std::string_view::npos);
  auto r = conn.exec(fmt::format("ROLLBACK TO {}; RELEASE {};", name, name));
  catalog.discard_caches();
  if (!r) return Err(storage_error_to_text(r.error()));
  return {};
}

}  // namespace nuxo::core
