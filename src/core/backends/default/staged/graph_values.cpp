/*
 * Builds SQL expressions that turn ids and paths into entity, list and length values. A path comes
 * either as a start id with a bar-separated text of relationship ids, which recursive CTEs split
 * and then walk node by node, or as rows of a temporary side table keyed by binds row and
 * position. In both forms the elements are gathered in order into a JSON array, and a guard around
 * the result gives NULL for an absent path. Arguments are pasted in as SQL text, often more than
 * once, so they must give the same result each time.
 */
#include "core/backends/default/staged/graph_values.h"

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

std::string null_when_null(std::string_view id, std::string_view value) {
  return "\nCASE\n  WHEN (" + std::string(id) + ") IS NULL THEN NULL\n  ELSE " + std::string(value) + "\nEND\n";
}

// NULL unless the binds row has rows in the side table.
std::string when_side_rows(std::string_view table, std::string_view row, std::string_view value) {
  // The list queries turn zero rows into an empty array, so without this guard an absent path
  // would look like an empty one.
  return "\nCASE\n  WHEN NOT (" + path_exists_sql(table, row) + ") THEN NULL\n  ELSE " + std::string(value) +
         "\nEND\n";
}

// The split reads NULL relationship ids as an empty path, so without this check a missing path
// would come out as one holding just its start node.
std::string when_path_columns(const MaterializedPath& path, std::string_view value) {
  return "\nCASE\n  WHEN (" + path.start_column + ") IS NULL OR (" + path.rel_ids_column +
         ") IS NULL THEN NULL\n  ELSE " + std::string(value) + "\nEND\n";
}

// The split comes with the walk because the walk joins __split. The fallback end follows the
// path's direction: to_node when forward, from_node otherwise.
std::string walk_heads(const MaterializedPath& path) {
  return path_split_cte_sql(path.rel_ids_column) + ",\n  " +
         path_walk_cte_sql(path.start_column, path.forward ? "e.to_node" : "e.from_node");
}

}  // namespace

std::string node_value_sql(std::string_view id) {
  return null_when_null(id, runtime_tagged_blob_sql(NODE_JSON_BLOB_TAG, node_json_object_sql(id)));
}

std::string relationship_value_sql(std::string_view id) {
  return null_when_null(id, runtime_tagged_blob_sql(RELATIONSHIP_JSON_BLOB_TAG, edge_json_by_id_sql(id)));
}

// Every kind other than Node is rendered as a relationship, so callers must pass only kinds for
// which that holds.
std::string entity_value_sql(VarKind kind, std::string_view id, NameTables tables) {
  return kind == VarKind::Node ? typed_node_json_by_id_sql(id, tables) : typed_edge_json_by_id_sql(id, tables);
}

std::string entity_json_value_sql(VarKind kind, std::string_view id) {
  return "CASE WHEN (" + std::string(id) + ") IS NULL THEN NULL ELSE " + json_value_sql(entity_value_sql(kind, id)) +
         " END";
}

std::string path_split_cte_sql(std::string_view rel_ids) {
  // For '|12|7|' the anchor row drops the leading bar and keeps '12|7|'; the next rows give (1,
  // 12) and (2, 7), and the recursion ends on an empty rest. NULL and '|' both leave just row 0,
  // whose rel_id is NULL, which is why readers filter on ord > 0. An id without a closing bar is
  // not emitted.
  return fill_template(
      "\n__split(ord, rel_id, rest) AS (\n  SELECT\n    0 AS ord,\n    NULL AS rel_id,\n    CASE\n"
      "      WHEN ({r}) IS NULL THEN ''\n      ELSE substr(CAST(({r}) AS TEXT), 2)\n    END AS rest\n"
      "  UNION ALL\n  SELECT\n    ord + 1 AS ord,\n"
      "    CAST(substr(rest, 1, instr(rest, '|') - 1) AS INTEGER) AS rel_id,\n"
      "    substr(rest, instr(rest, '|') + 1) AS rest\n  FROM __split\n"
      "  WHERE rest <> '' AND instr(rest, '|') > 0\n)\n",
      {{"r", rel_ids}});
}

std::string path_walk_cte_sql(std::string_view start, std::string_view fallback) {
  // Each step leaves the current node by the other end of the next relationship, whichever way it
  // is stored. From node 5, edge 12 (5 to 8) and then edge 7 (3 to 8) give nodes 5, 8, 3. The
  // fallback applies when neither end equals the current node. The join on edge is inner, so the
  // walk stops at an id with no edge row.
  return fill_template(
      "\n__walk(ord, node_id) AS (\n  SELECT 0 AS ord, ({s}) AS node_id\n  UNION ALL\n  SELECT\n    s.ord AS ord,\n"
      "    CASE\n      WHEN e.from_node = w.node_id THEN e.to_node\n"
      "      WHEN e.to_node = w.node_id THEN e.from_node\n      ELSE {f}\n    END AS node_id\n"
      "  FROM __walk w\n  JOIN __split s ON s.ord = w.ord + 1\n  JOIN edge e ON e.id = s.rel_id\n)\n",
      {{"s", start}, {"f", fallback}});
}

std::string staged_path_value_sql(const MaterializedPath& path) {
  return path_value_named_by_sql(path, NameTables::Dictionaries);
}

std::string path_value_named_by_sql(const MaterializedPath& path, NameTables tables) {
  // Nodes take the even positions and relationships the odd ones: for two relationships, node 0 is
  // at 0, relationship 1 at 1, node 1 at 2, relationship 2 at 3 and node 2 at 4. Sorting by idx
  // therefore interleaves the two halves of the UNION. The json() call embeds each element as an
  // object and not as a quoted string.
  const std::string array = fill_template(
      "(\n  WITH RECURSIVE {heads}\n  SELECT COALESCE(json_group_array(json(elem)), json_array())\n  FROM (\n"
      "    SELECT\n      w.\"ord\" * 2 AS idx,\n      {node} AS elem\n    FROM __walk w\n"
      "    WHERE w.\"node_id\" IS NOT NULL\n    UNION ALL\n    SELECT\n      s.\"ord\" * 2 - 1 AS idx,\n"
      "      {rel} AS elem\n    FROM __split s\n    JOIN edge e ON e.id = s.rel_id\n    WHERE s.\"ord\" > 0\n"
      "    ORDER BY idx\n  )\n)\n",
      {{"heads", walk_heads(path)},
       {"node", entity_value_sql(VarKind::Node, "w.\"node_id\"", tables)},
       {"rel", entity_value_sql(VarKind::Edge, "s.\"rel_id\"", tables)}});
  return when_path_columns(path, runtime_tagged_blob_sql(PATH_JSON_BLOB_TAG, array));
}

std::string staged_path_nodes_sql(const MaterializedPath& path) {
  // The inner ORDER BY feeds the aggregate in walk order, and a node that the path visits twice is
  // listed twice.
  const std::string list = fill_template(
      "\n(\n  WITH RECURSIVE {heads}\n  SELECT COALESCE(json_group_array(json(nj)), json_array())\n  FROM (\n"
      "    SELECT {node} AS nj\n    FROM __walk w\n    WHERE w.\"node_id\" IS NOT NULL\n    ORDER BY w.\"ord\"\n"
      "  )\n)\n",
      {{"heads", walk_heads(path)}, {"node", entity_value_sql(VarKind::Node, "w.\"node_id\"")}});
  return when_path_columns(path, json_value_sql(list));
}

std::string staged_path_relationships_sql(const MaterializedPath& path) {
  return path_relationships_named_by_sql(path, NameTables::Dictionaries);
}

std::string path_relationships_named_by_sql(const MaterializedPath& path, NameTables tables) {
  // The start column plays no part in this list, so only the relationship ids are checked for
  // NULL.
  return null_when_null(path.rel_ids_column, json_value_sql(walk_relationships_json_sql(path.rel_ids_column, tables)));
}

std::string walk_relationships_json_sql(std::string_view rel_ids, NameTables tables) {
  // There is no NULL guard here: NULL ids give an empty array, and a caller that wants NULL has to
  // wrap the result. The join on edge leaves out ids that have no edge row.
  return fill_template(
      "\n(\n  WITH RECURSIVE {head}\n  SELECT COALESCE(json_group_array(json(rj)), json_array())\n  FROM (\n"
      "    SELECT {rel} AS rj\n    FROM __split s\n    JOIN edge e ON e.id = s.rel_id\n    WHERE s.\"ord\" > 0\n"
      "    ORDER BY s.\"ord\"\n  )\n)\n",
      {{"head", path_split_cte_sql(rel_ids)}, {"rel", typed_edge_json_by_id_sql("s.\"rel_id\"", tables)}});
}

std::string walk_node_identities_json_sql(std::string_view start, std::string_view rel_ids,
                                          std::string_view fallback) {
  // The condition ord > 0 leaves out the start node, so the list holds the node reached after each
  // step. NULL relationship ids give an empty array.
  return fill_template(
      "\n(\n  WITH RECURSIVE {split},\n  {walk}\n  SELECT COALESCE(json_group_array(json(nj)), json_array())\n"
      "  FROM (\n    SELECT {node} AS nj\n    FROM __walk w\n    WHERE w.\"ord\" > 0\n    ORDER BY w.\"ord\"\n  )\n)\n",
      {{"split", path_split_cte_sql(rel_ids)},
       {"walk", path_walk_cte_sql(start, fallback)},
       {"node", typed_identity_json_sql("w.\"node_id\"", "node")}});
}

std::string staged_path_length_sql(const MaterializedPath& path) {
  // Counts the bars and takes one off: '|12|7|' has three bars and so length 2, and '|' has length
  // 0. The edge table is not consulted.
  const std::string text = "CAST((" + path.rel_ids_column + ") AS TEXT)";
  return null_when_null(path.rel_ids_column,
                        "(length(" + text + ") - length(replace(" + text + ", '|', '')) - 1)");
}

std::string path_table_name_sql(VarSlot path) { return sql_quote_ident("__path_" + std::to_string(path)); }

// The key allows one element per position of a binds row. Both id columns may be NULL, since a
// reader tells nodes from relationships by which one is set. IF NOT EXISTS keeps the rows of a
// table that is already there.
std::string create_path_table_sql(VarSlot path) {
  return "\nCREATE TEMP TABLE IF NOT EXISTS " + path_table_name_sql(path) +
         "(\n  __rn INTEGER NOT NULL,\n  idx INTEGER NOT NULL,\n  node_id INTEGER NULL,\n  rel_id "
         "INTEGER NULL,\n  dir INTEGER NULL,\n  PRIMARY KEY(__rn, idx)\n);\n";
}

// The row expression is evaluated inside the subquery, where p names the side table, so it must
// not refer to an outer alias p.
std::string path_exists_sql(std::string_view table, std::string_view row) {
  return "EXISTS (SELECT 1 FROM " + std::string(table) + " p WHERE p.\"__rn\" = (" + std::string(row) + "))";
}

std::string side_table_path_value_sql(std::string_view table, std::string_view row, NameTables tables) {
  // The node id is tested first, so it wins if both ids are set. With neither set, the text 'null'
  // becomes a JSON null that keeps its place in the array.
  const std::string array = fill_template(
      "\n(\n  SELECT COALESCE(json_group_array(json(elem)), json_array())\n  FROM (\n    SELECT\n      CASE\n"
      "        WHEN p.\"node_id\" IS NOT NULL THEN {node}\n        WHEN p.\"rel_id\"  IS NOT NULL THEN {rel}\n"
      "        ELSE 'null'\n      END AS elem\n    FROM {t} p\n    WHERE p.\"__rn\" = ({x})\n"
      "    ORDER BY p.\"idx\"\n  )\n)\n",
      {{"node", entity_value_sql(VarKind::Node, "p.\"node_id\"", tables)},
       {"rel", entity_value_sql(VarKind::Edge, "p.\"rel_id\"", tables)},
       {"t", table},
       {"x", row}});
  return when_side_rows(table, row, runtime_tagged_blob_sql(PATH_JSON_BLOB_TAG, array));
}

std::string side_table_path_nodes_sql(std::string_view table, std::string_view row) {
  const std::string list = fill_template(
      "\n(\n  SELECT COALESCE(json_group_array(json(nj)), json_array())\n  FROM (\n    SELECT {node} AS nj\n"
      "    FROM {t} p\n    WHERE p.\"__rn\" = ({x})\n      AND p.\"node_id\" IS NOT NULL\n    ORDER BY p.\"idx\"\n"
      "  )\n)\n",
      {{"node", entity_value_sql(VarKind::Node, "p.\"node_id\"")}, {"t", table}, {"x", row}});
  return when_side_rows(table, row, json_value_sql(list));
}

std::string side_table_path_relationships_sql(std::string_view table, std::string_view row) {
  const std::string list = fill_template(
      "\n(\n  SELECT COALESCE(json_group_array(json(rj)), json_array())\n  FROM (\n    SELECT {rel} AS rj\n"
      "    FROM {t} p\n    WHERE p.\"__rn\" = ({x})\n      AND p.\"rel_id\" IS NOT NULL\n    ORDER BY p.\"idx\"\n"
      "  )\n)\n",
      {{"rel", entity_value_sql(VarKind::Edge, "p.\"rel_id\"")}, {"t", table}, {"x", row}});
  return when_side_rows(table, row, json_value_sql(list));
}

std::string side_table_path_length_sql(std::string_view table, std::string_view row) {
  // The length is the number of relationship rows, so a stored path with a single node gives 0,
  // while a binds row with no side rows gives NULL.
  return "\nCASE\n  WHEN NOT (" + path_exists_sql(table, row) + ") THEN NULL\n  ELSE (\n(\n  SELECT COUNT(*)\n" +
         "  FROM " + std::string(table) + " p\n  WHERE p.\"__rn\" = (" + std::string(row) +
         ")\n    AND p.\"rel_id\" IS NOT NULL\n)\n)\nEND\n";
}

}  // namespace nuxo::core
