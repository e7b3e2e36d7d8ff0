#include "core/backends/default/index/index_result_table.h"

#include <fmt/format.h>

#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

Result<Statement*, std::string> open_index_result_table(const Connection& conn, std::string_view result_table) {
  // Kept for the connection's life and emptied per query: dropping and
  // creating it again would change the schema and make every statement
  // that reads it prepare again.
  const std::string table = sql_quote_ident(result_table);
  if (auto r = conn.run_cached(
          fmt::format("CREATE TEMP TABLE IF NOT EXISTS {}(\n node_id INTEGER NOT NULL,\n score REAL NOT NULL\n )", table));
      !r)
    return Err(sqlite_text(r.error()));
  if (auto r = conn.run_cached(fmt::format("DELETE FROM {}", table)); !r) return Err(sqlite_text(r.error()));
  auto insert = conn.prepare_cached(fmt::format("INSERT INTO {} (node_id, score) VALUES (?1, ?2)", table));
  if (!insert) return Err(sqlite_text(insert.error()));
  return *insert;
}

IndexResult insert_index_result(Statement& insert, std::int64_t node_id, double score) {
  insert.reset();
  if (auto r = insert.bind_int64(1, node_id); !r) return Err(sqlite_text(r.error()));
  if (auto r = insert.bind_double(2, score); !r) return Err(sqlite_text(r.error()));
  if (auto r = insert.run(); !r) return Err(sqlite_text(r.error()));
  return {};
}

}  // namespace nuxo::core
