/*
 * Rewrites the bound rows table so that a row stands once for each combination of nodes found at
 * its endpoints. A probe first looks for a row with two nodes at one endpoint, and the rewriting
 * runs only if there is one. It numbers the combinations, sets the old rows aside, and refills the
 * rows table and then the endpoint tables under the new numbers. The tables must be filled before,
 * and anything else keyed by the old row ids no longer fits afterwards.
 */
#include "core/backends/default/runtime/bound_row_repeats.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/sql_exec.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {

namespace {

std::string brr_table(std::string_view role) { return sql_quote_ident("__nuxo_bulk_row_repeats_" + std::string(role)); }

}  // namespace

// Say row 1 found nodes 10 and 11 at e0 and node 20 at e1, and row 2 found 12 and 21. The
// combinations are numbered 1: (row 1, 10, 20), 2: (row 1, 11, 20), 3: (row 2, 12, 21). The rows
// table then holds row 1 twice, as 1 and 2, and row 2 as 3.
std::string repeat_rows_sql(const std::vector<std::string>& endpoints, const std::vector<std::string>& columns) {
  const std::string rows = bound_rows_table_sql();
  const std::string repeats = brr_table("rows");
  const std::string saved = brr_table("saved");
  std::string node_columns, node_values, joins, order;
  // At least one endpoint is needed: e0 leads the FROM, and the others join on its row id.
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    const std::string e = fmt::format("e{}", i);
    node_columns += fmt::format(", n{0} INTEGER NOT NULL, g{0} INTEGER NOT NULL", i);
    node_values += fmt::format(", {0}.node_id, {0}.label_group_id", e);
    joins += i == 0 ? fmt::format("FROM {} AS e0", endpoints[i])
                    : fmt::format("\nJOIN {0} AS {1} ON {1}.__bind_rowid = e0.__bind_rowid", endpoints[i], e);
    order += fmt::format(", {}.node_id", e);
  }
  std::string saved_columns, saved_values;
  for (const std::string& column : columns) {
    const std::string quoted = sql_quote_ident(column);
    saved_columns += ", " + quoted;
    saved_values += ", s." + quoted;
  }
  // The old rows are copied aside before the DELETE because the new rowids reuse the same numbers:
  // new row 2 may be a copy of old row 1. The combinations are stored first, while the endpoint
  // tables still carry the old ids.
  std::string sql = fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\nDROP TABLE IF EXISTS temp.{1};\n"
      "CREATE TEMP TABLE {0}(__rid INTEGER PRIMARY KEY, __old INTEGER NOT NULL{2});\n"
      "INSERT INTO {0}\nSELECT ROW_NUMBER() OVER (ORDER BY e0.__bind_rowid{3}), e0.__bind_rowid{4}\n{5}\n"
      "ORDER BY e0.__bind_rowid{3};\n"
      "CREATE TEMP TABLE {1}(__old INTEGER PRIMARY KEY{6});\n"
      "INSERT INTO {1}(__old{6})\nSELECT rowid{6} FROM {7};\n"
      "DELETE FROM {7};\n"
      "INSERT INTO {7}(rowid{6})\nSELECT r.__rid{8}\nFROM {0} AS r\nJOIN {1} AS s ON s.__old = r.__old\n"
      "ORDER BY r.__rid;\n",
      repeats, saved, node_columns, order, node_values, joins, saved_columns, rows, saved_values);
  // The endpoint tables can be emptied now, since the node and label group of every combination
  // are held in the numbered table. Afterwards each of them has one node per new row.
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    sql += fmt::format(
        "DELETE FROM {0};\nINSERT INTO {0}(__bind_rowid, node_id, label_group_id)\nSELECT __rid, n{1}, g{1} FROM {2}\n"
        "ORDER BY __rid;\n",
        endpoints[i], i, repeats);
  }
  sql += fmt::format("DROP TABLE temp.{};\nDROP TABLE temp.{};\n", repeats, saved);
  return sql;
}

Result<bool, StorageError> repeat_rows_per_endpoint_node(const Connection& conn,
                                                        const std::vector<std::string>& endpoints,
                                                        const std::vector<std::string>& columns) {
  // The test y.node_id > x.node_id needs two different nodes on the same row, so a node paired
  // with itself does not count.
  bool repeats = false;
  for (const std::string& endpoint : endpoints) {
    // Finalised before the batch runs: an open read would lock its DROPs.
    auto stmt = conn.prepare(fmt::format(
        "SELECT EXISTS(SELECT 1 FROM {0} AS x JOIN {0} AS y ON y.__bind_rowid = x.__bind_rowid AND y.node_id > "
        "x.node_id)",
        endpoint));
    if (!stmt) return Err(std::move(stmt).error());
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (*row && stmt->column_int64(0) != 0) {
      repeats = true;
      break;
    }
  }
  // Returning here also leaves in place the rows that have no node at some endpoint; they go only
  // when the rewriting runs.
  if (!repeats) return false;
  if (auto ran = exec_sql_batch(conn, repeat_rows_sql(endpoints, columns)); !ran) {
    // The batch runner reports its failure as text alone, so the general SQLite error code is put
    // with it.
    return Err(StorageError::sqlite(SQLITE_ERROR, SQLITE_ERROR, std::move(ran).error()));
  }
  return true;
}

}  // namespace nuxo::core
