/*
 * Generates the SQL script that applies one property SET to many relationships at once; the
 * functions return text and run nothing. The new values first go into a temp table with one row
 * per relationship, filled in one of three ways. The shared tail then takes the old values out of
 * the counts, swaps the stored rows and counts the new values, in that order.
 */
#include "core/backends/default/runtime/edge_property_write.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/edge_shape_counts.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

std::string edge_value_delta_sql(const EdgeSetTables& tables, std::size_t index, std::int64_t type_id,
                                 std::int64_t key_id, const BoundSetItem& item) {
  const std::string final_table = sql_quote_ident(fmt::format("{}_{}", tables.final_prefix, index));
  const std::string value = bulk_value_sql(item.value);
  const std::string rows = bound_rows_table_sql();
  std::string sql = fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\nCREATE TEMP TABLE {0}(edge_id INTEGER PRIMARY KEY, value) WITHOUT ROWID;\n",
      final_table);
  // The WHERE is applied before ROW_NUMBER, so NULLs take no rank: bound rows giving NULL, 'a',
  // 'b' for one relationship leave 'a'. A relationship that already has the key, or has just
  // NULLs, gets no row at all.
  if (item.keep_existing) {
    sql += fmt::format(
        "INSERT INTO {0}(edge_id, value)\nSELECT edge_id, value FROM (\n"
        "  SELECT er.edge_id, {1} AS value,\n"
        "    ROW_NUMBER() OVER (PARTITION BY er.edge_id ORDER BY er.__bind_rowid) AS rn\n"
        "  FROM {2} AS er\n  JOIN {3} AS b ON b.rowid = er.__bind_rowid\n"
        "  LEFT JOIN edge_property AS existing INDEXED BY sqlite_autoindex_edge_property_1\n"
        "    ON existing.edge_id = er.edge_id AND existing.key_id = {4}\n"
        "  WHERE existing.edge_id IS NULL\n    AND {1} IS NOT NULL\n) WHERE rn = 1;\n",
        final_table, value, tables.edge_rows, rows, key_id);
  } else if (item.value.constant) {
    // A constant needs no bound row, so the edge map is read directly. Its one row per
    // relationship is what keeps the primary key of the temp table from failing.
    sql += fmt::format("\nINSERT INTO {0}(edge_id, value)\nSELECT edge_id, {1}\nFROM {2};\n", final_table, value,
                       tables.edge_map);
  } else {
    sql += fmt::format(
        "\nINSERT INTO {0}(edge_id, value)\nSELECT latest.edge_id, {1}\nFROM {2} AS latest\nJOIN {3} AS b ON "
        "b.rowid = latest.__bind_rowid;\n",
        final_table, value, tables.latest, rows);
  }
  // A kept value lands only where the property is missing: nothing replaced.
  sql += edge_final_values_sql(tables.edge_map, final_table, type_id, key_id);
  sql += fmt::format("DROP TABLE IF EXISTS temp.{0};\n", final_table);
  return sql;
}

std::string edge_final_values_sql(const std::string& edge_map, const std::string& final_table, std::int64_t type_id,
                                  std::int64_t key_id) {
  // This has to run before the DELETE below, because it reads the old values from edge_property
  // itself.
  std::string sql = edge_property_count_sql(
      type_id,
      fmt::format("SELECT m.source_label_group_id, m.target_label_group_id, ep.key_id, ep.value FROM {0} AS f\n"
                  "JOIN edge_property AS ep INDEXED BY sqlite_autoindex_edge_property_1\n"
                  "  ON ep.edge_id = f.edge_id AND ep.key_id = {1}\nJOIN {2} AS m ON m.edge_id = f.edge_id",
                  final_table, key_id, edge_map),
      -1);
  // The DELETE covers every relationship in the temp table, the INSERT just the non-NULL values;
  // the difference between the two is what removes a property.
  sql += fmt::format(
      "DELETE FROM edge_property WHERE key_id = {1} AND edge_id IN (SELECT edge_id FROM {0});\n"
      "INSERT INTO edge_property(edge_id, key_id, value)\nSELECT edge_id, {1}, value FROM {0}\n"
      "WHERE value IS NOT NULL ORDER BY edge_id;\n",
      final_table, key_id);
  // The new values are counted from the temp table, so this part does not depend on the INSERT
  // above. NULLs are filtered out by the count statement.
  sql += edge_property_count_sql(
      type_id,
      fmt::format("SELECT m.source_label_group_id, m.target_label_group_id, {0} AS key_id, f.value FROM {1} AS f\n"
                  "JOIN {2} AS m ON m.edge_id = f.edge_id",
                  key_id, final_table, edge_map),
      +1);
  return sql;
}

}  // namespace nuxo::core
