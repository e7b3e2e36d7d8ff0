/*
 * Refills a temporary table with search results in three steps: create it if absent, empty it,
 * then insert the rows in multi-row batches. The quoted table name is computed once and spliced
 * into each statement's text, while ids and scores travel as bound parameters. The first statement
 * that fails ends the work, and its SQLite text becomes the error.
 */
#include "core/backends/default/index/index_result_table.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {
namespace {

// Rows per INSERT (two parameters each).
constexpr std::size_t kMaxRowsPerInsert = 256;

std::string insert_sql(const std::string& table, std::size_t rows) {
  std::string sql = fmt::format("INSERT INTO {} (node_id, score) VALUES ", table);
  // SQLite numbers parameters from 1, so row i owns 2i+1 and 2i+2: two rows give "(?1, ?2), (?3,
  // ?4)".
  for (std::size_t i = 0; i < rows; ++i) sql += fmt::format("{}(?{}, ?{})", i ? ", " : "", 2 * i + 1, 2 * i + 2);
  return sql;
}

IndexResult run_once(const Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->run(); !r) return Err(sqlite_text(r.error()));
  return {};
}

}  // namespace

IndexResult write_index_result_table(const Connection& conn, std::string_view result_table,
                                     const std::vector<IndexResultRow>& rows) {
  // The table is named after the statement's own tables: its statements are
  // prepared for this statement only, not kept on the connection (a kept
  // list would grow with every query).
  const std::string table = sql_quote_ident(result_table);
  if (auto r = run_once(
          conn, fmt::format("CREATE TEMP TABLE IF NOT EXISTS {}(\n node_id INTEGER NOT NULL,\n score REAL NOT NULL\n )", table));
      !r)
    return r;
  // CREATE ... IF NOT EXISTS keeps a table from an earlier call with its rows, so they have to go
  // before the new answer is written.
  if (auto r = run_once(conn, fmt::format("DELETE FROM {}", table)); !r) return r;
  for (std::size_t at = 0; at < rows.size();) {
    // 600 rows go out as 256, 256 and 88; the SQL is built anew for each count. With no rows the
    // loop is skipped and the table stays empty.
    const std::size_t count = std::min(rows.size() - at, kMaxRowsPerInsert);
    auto insert = conn.prepare(insert_sql(table, count));
    if (!insert) return Err(sqlite_text(insert.error()));
    for (std::size_t i = 0; i < count; ++i) {
      // Must follow the numbering in insert_sql, with the score right after its node id.
      const auto param = static_cast<int>(2 * i + 1);
      if (auto r = insert->bind_int64(param, rows[at + i].node_id); !r) return Err(sqlite_text(r.error()));
      if (auto r = insert->bind_double(param + 1, rows[at + i].score); !r) return Err(sqlite_text(r.error()));
    }
    if (auto r = insert->run(); !r) return Err(sqlite_text(r.error()));
    at += count;
  }
  return {};
}

}  // namespace nuxo::core
