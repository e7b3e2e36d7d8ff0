#include "core/backends/default/runtime/kept_read.h"

#include <sqlite3.h>

#include <atomic>
#include <string>

#include "core/backends/default/runtime/handle_activity.h"
#include "core/backends/default/runtime/param_plan_cache.h"
#include "core/backends/default/runtime/prepared_select.h"
#include "core/database/database.h"

namespace nuxo::core {
namespace {

std::atomic<std::uint64_t> served{0};

// Whether the program of `sql` opens a transaction on the main database (a
// Transaction opcode with P1 = 0), which its first step then begins: a
// SELECT that reads no stored table starts no read, and the file's version
// after it would be that of an older one.
bool program_begins_main_read(const Connection& conn, std::string_view sql) {
  const std::string explain = "EXPLAIN " + std::string(sql);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.get(), explain.c_str(), static_cast<int>(explain.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  bool begins = false;
  while (!begins && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* opcode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    begins = opcode != nullptr && std::string_view(opcode) == "Transaction" && sqlite3_column_int(stmt, 2) == 0;
  }
  sqlite3_finalize(stmt);
  return begins;
}

}  // namespace

std::uint64_t kept_read_runs() { return served.load(std::memory_order_relaxed); }

std::shared_ptr<ResultTable> run_kept_read(Database& db, const CompiledScript& script, const QueryParams& params,
                                           std::optional<std::uint64_t> row_limit) {
  const Connection& conn = db.connection();
  if (conn.in_transaction() || db.catalog().holds_transaction_snapshot()) return nullptr;
  if (row_limit == 0 || !check_statement_may_start(*db.activity())) return nullptr;
  KeptRead read;
  if (!script.kept_read(params, read)) return nullptr;
  const std::shared_ptr<PreparedSelect>& select = *read.select;
  if (!select->begins_main_read()) select->set_begins_main_read(program_begins_main_read(conn, read.select_sql));
  if (!*select->begins_main_read()) return nullptr;
  // A statement runs: tables over temporary objects made before go stale.
  ++*db.statement_generation();
  std::shared_ptr<ResultTable> table = select->take_last_table();
  if (!table || !reopen_kept_result_table(*table, select, *read.column_kinds, row_limit, read.params())) {
    auto opened = open_shared_result_table(db, read.select_sql, *read.column_kinds, row_limit, select,
                                           read.params());
    if (!opened) return nullptr;
    table = std::move(*opened);
  }
  auto ahead = table->materialise_if_at_most(kKeptReadAheadRows);
  if (!ahead) return nullptr;
  if (!catalog_stamp_holds_for_last_read(db, *read.stamp)) return nullptr;
  // Rows read ahead leave the SELECT free: the next kept read may refill
  // this table once the host has let it go. Rows with long texts are not
  // held that long.
  if (*ahead && table->light()) select->keep_last_table(table);
  count_param_plan_hit();
  served.fetch_add(1, std::memory_order_relaxed);
  return table;
}

}  // namespace nuxo::core
