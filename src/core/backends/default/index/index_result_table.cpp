#include "core/backends/default/index/index_result_table.h"

#include <fmt/format.h>

#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

Result<Statement, std::string> open_index_result_table(const Connection& conn, std::string_view result_table) {
  const std::string table = sql_quote_ident(result_table);
  if (auto r = conn.exec(fmt::format(
          "DROP TABLE IF EXISTS {0};\n CREATE TEMP TABLE {0}(\n node_id INTEGER NOT NULL,\n score REAL NOT NULL\n );",
          table));
      !r)
    return Err(sqlite_text(r.error()));
  auto insert = conn.prepare(fmt::format("INSERT INTO {} (node_id, score) VALUES (?1, ?2)", table));
  if (!insert) return Err(sqlite_text(insert.error()));
  return std::move(*insert);
}

IndexResult insert_index_result(Statement& insert, std::int64_t node_id, double score) {
  insert.reset();
  if (auto r = insert.bind_int64(1, node_id); !r) return Err(sqlite_text(r.error()));
  if (auto r = insert.bind_double(2, score); !r) return Err(sqlite_text(r.error()));
  if (auto r = insert.run(); !r) return Err(sqlite_text(r.error()));
  return {};
}

}  // namespace nuxo::core
