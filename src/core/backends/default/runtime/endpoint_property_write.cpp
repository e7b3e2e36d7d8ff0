/*
 * Generates the SQL script that applies one property SET to many nodes and keeps the per-label
 * value counts in step. A keep-existing item fills a temp table with values for nodes that lack
 * the key, inserts them and adds their counts. Any other item fills the table with each node's
 * final value, works out the net change of the counts while the old values are still stored, and
 * then writes the properties. Both ways use the same temp table name, so the table is dropped
 * before and after.
 */
#include "core/backends/default/runtime/endpoint_property_write.h"

#include <fmt/format.h>

#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

std::string node_property_shape_delta_sql(const std::string& rows, std::int64_t key_id, int sign) {
  // Each value is joined to its node and then to every label of the node, so one integer on a node
  // with two labels adds 1 to two rows. The nodes must still exist when this runs, since the inner
  // join to node drops the others.
  const std::string grouped = fmt::format(
      "SELECT COALESCE(lgm.type_id, 0) AS label_id, {1} AS key_id, typeof(s.value) AS storage_class,\n"
      "  CASE WHEN typeof(s.value) = 'blob' THEN hex(substr(s.value, 1, 1)) ELSE '' END AS tag,\n"
      "  count(*) AS c\nFROM ({0}) AS s\nJOIN node AS n ON n.id = s.node_id\n"
      "LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id\nWHERE s.value IS NOT NULL\n"
      "GROUP BY 1, 2, 3, 4",
      rows, key_id);
  // The sign picks the statement and its size is ignored: any positive number adds each count
  // once, and zero or less subtracts.
  if (sign > 0) {
    return fmt::format(
        "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count)\n"
        "SELECT label_id, key_id, storage_class, tag, c FROM ({0}) WHERE true\n"
        "ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE\n"
        "  SET present_count = present_count + excluded.present_count;\n",
        grouped);
  }
  // UPDATE FROM applies one matching row per target, so the delta must hold one row per label,
  // key, class and tag; the GROUP BY above guarantees that.
  return fmt::format(
      "UPDATE graph_shape_node_property AS g\nSET present_count = g.present_count - d.c\nFROM ({0}) AS d\n"
      "WHERE g.label_id = d.label_id AND g.key_id = d.key_id AND g.storage_class = d.storage_class AND g.tag = "
      "d.tag;\nDELETE FROM graph_shape_node_property WHERE present_count <= 0;\n",
      grouped);
}

std::string endpoint_property_write_sql(const std::string& endpoint, std::int64_t key_id, const BoundSetItem& item) {
  const std::string final_table = sql_quote_ident("__nuxo_bulk_node_set_final");
  const std::string value = bulk_value_sql(item.value);
  std::string sql = fmt::format("DROP TABLE IF EXISTS temp.{0};\n", final_table);
  if (item.keep_existing) {
    // Nodes that have the key are filtered out before ranking, so the plain INSERT into
    // node_property meets no existing row. NULLs are filtered at the same step, so rows giving
    // NULL, 4, 7 for a node leave 4. This table has no label group, because the count at the end
    // looks it up through node.
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(node_id INTEGER PRIMARY KEY, value) WITHOUT ROWID;\n"
        "INSERT INTO {0}(node_id, value)\nSELECT node_id, value FROM (\n"
        "  SELECT e.node_id, {1} AS value,\n"
        "    ROW_NUMBER() OVER (PARTITION BY e.node_id ORDER BY e.__bind_rowid) AS rn\n"
        "  FROM {2} AS e\n  JOIN {3} AS b ON b.rowid = e.__bind_rowid\n"
        "  LEFT JOIN node_property AS existing INDEXED BY sqlite_autoindex_node_property_1\n"
        "    ON existing.node_id = e.node_id AND existing.key_id = {4}\n"
        "  WHERE existing.node_id IS NULL AND {1} IS NOT NULL\n) WHERE rn = 1;\n"
        "INSERT INTO node_property(node_id, key_id, value)\nSELECT node_id, {4}, value FROM {0} ORDER BY node_id;\n",
        final_table, value, endpoint, bound_rows_table_sql(), key_id);
  } else {
    // A node's rows in their order, each replacing the one before: the last wins.
    const std::string fill =
        item.value.constant
            ? fmt::format("INSERT INTO {0}(node_id, label_group_id, value)\n"
                          "SELECT DISTINCT e.node_id, e.label_group_id, {1} FROM {2} AS e",
                          final_table, value, endpoint)
            : fmt::format("INSERT OR REPLACE INTO {0}(node_id, label_group_id, value)\n"
                          "SELECT e.node_id, e.label_group_id, {1} FROM {2} AS e\n"
                          "JOIN {3} AS b ON b.rowid = e.__bind_rowid\nORDER BY e.node_id, e.__bind_rowid",
                          final_table, value, endpoint, bound_rows_table_sql());
    // The primary key allows one row per node. The constant fill gets there with DISTINCT, which
    // relies on a node having the same label group in all its rows; the other fill relies on the
    // ORDER BY, so bound row 9 replaces bound row 4. The label group is stored so that the counts
    // below need not read node.
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(node_id INTEGER PRIMARY KEY, label_group_id, value) WITHOUT ROWID;\n{1};\n",
        final_table, fill);
    // One statistics pass: the values replaced count -1, the written +1,
    // each side counted per label group before the groups meet their labels.
    const auto counted = [&](std::string_view value_sql, std::string_view from, std::string_view sign) {
      // The sign is put directly before count(*), so the old values come out as negative counts
      // and the new ones as positive.
      return fmt::format(
          "SELECT f.label_group_id AS group_id, typeof({0}) AS storage_class,\n"
          "    CASE WHEN typeof({0}) = 'blob' THEN hex(substr({0}, 1, 1)) ELSE '' END AS tag, {1}count(*) AS c\n"
          "  FROM {2}\n  WHERE {0} IS NOT NULL\n  GROUP BY 1, 2, 3",
          value_sql, sign, from);
    };
    // The two sides cancel where nothing changes in kind: three integers replaced by three
    // integers under one label sum to -3 + 3 = 0. An integer replaced by a text leaves -1 for
    // integer and +1 for text.
    const std::string grouped = fmt::format(
        "SELECT COALESCE(lgm.type_id, 0) AS label_id, {0} AS key_id, d.storage_class, d.tag, sum(d.c) AS c\n"
        "FROM (\n  {1}\n  UNION ALL\n  {2}\n) AS d\n"
        "LEFT JOIN label_group_member AS lgm ON lgm.group_id = d.group_id\nGROUP BY 1, 2, 3, 4",
        key_id,
        counted("np.value",
                fmt::format("{} AS f\n  JOIN node_property AS np ON np.node_id = f.node_id AND np.key_id = {}",
                            final_table, key_id),
                "-"),
        counted("f.value", final_table + " AS f", ""));
    const std::string deltas = sql_quote_ident("__nuxo_bulk_node_set_deltas");
    // The deltas are stored because two statements use them, and they must be computed before
    // node_property changes below, as the negative side reads the old values there. Zero sums are
    // left out, so a change that keeps the kinds does not touch the statistics. Negative deltas go
    // through UPDATE and positive ones through the upsert, which can create a missing row.
    sql += fmt::format(
        "DROP TABLE IF EXISTS temp.{1};\nCREATE TEMP TABLE {1} AS SELECT * FROM ({0}) WHERE c <> 0;\n"
        "UPDATE graph_shape_node_property AS g\nSET present_count = g.present_count + d.c\nFROM {1} AS d\n"
        "WHERE d.c < 0 AND g.label_id = d.label_id AND g.key_id = d.key_id AND g.storage_class = d.storage_class\n"
        "  AND g.tag = d.tag;\n"
        "DELETE FROM graph_shape_node_property WHERE present_count <= 0;\n"
        "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count)\n"
        "SELECT label_id, key_id, storage_class, tag, c FROM {1} WHERE c > 0\n"
        "ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE\n"
        "  SET present_count = present_count + excluded.present_count;\n"
        "DROP TABLE temp.{1};\n",
        grouped, deltas);
    // NULL finals remove the property and the rest are upserted, so a node that already has the
    // key is updated in place.
    sql += fmt::format(
        "DELETE FROM node_property\nWHERE key_id = {1} AND node_id IN (SELECT node_id FROM {0} WHERE value IS NULL);\n"
        "INSERT INTO node_property(node_id, key_id, value)\nSELECT node_id, {1}, value FROM {0}\n"
        "WHERE value IS NOT NULL\nORDER BY node_id\nON CONFLICT(node_id, key_id) DO UPDATE SET value = "
        "excluded.value;\n",
        final_table, key_id);
  }
  // A kept item replaces nothing, so there is just a positive side to count. This must come before
  // the temp table is dropped.
  if (item.keep_existing) {
    sql += node_property_shape_delta_sql("SELECT node_id, value FROM " + final_table, key_id, +1);
  }
  sql += fmt::format("DROP TABLE IF EXISTS temp.{0};\n", final_table);
  return sql;
}

}  // namespace nuxo::core
