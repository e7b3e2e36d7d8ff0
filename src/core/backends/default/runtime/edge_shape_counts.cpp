/*
 * Generates SQL that keeps per-label statistics of relationships and their property values in step
 * with bulk writes. Rows are first counted per pair of label groups, and the groups are expanded
 * to labels afterwards, so the joins run over the grouped counts and not over each relationship.
 * Both functions return text for the caller to run.
 */
#include "core/backends/default/runtime/edge_shape_counts.h"

#include <fmt/format.h>

namespace nuxo::core {

namespace {

// LEFT JOIN keeps groups without members, which COALESCE then turns into label 0. A source group
// of 2 labels and a target group of 3 give 6 pairs, and each pair receives the full count.
constexpr const char* kEscLabelJoins =
    "LEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = g.source_label_group_id\n"
    "LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = g.target_label_group_id\n";

}  // namespace

std::string edge_scope_count_sql(std::int64_t type_id, const std::string& rows) {
  // WHERE true has a purpose: in an INSERT from a SELECT, SQLite could otherwise read ON CONFLICT
  // as the ON of a join.
  return fmt::format(
      "INSERT INTO graph_shape_edge_scope(type_id, source_label_id, target_label_id, owner_count)\n"
      "SELECT {0}, COALESCE(src_lgm.type_id, 0), COALESCE(dst_lgm.type_id, 0), sum(g.c)\n"
      "FROM (SELECT source_label_group_id, target_label_group_id, count(*) AS c FROM ({1}) GROUP BY 1, 2) AS g\n"
      "{2}WHERE true\nGROUP BY 2, 3\n"
      "ON CONFLICT(type_id, source_label_id, target_label_id) DO UPDATE\n"
      "  SET owner_count = owner_count + excluded.owner_count;\n",
      type_id, rows, kEscLabelJoins);
}

std::string edge_property_count_sql(std::int64_t type_id, const std::string& rows, int sign) {
  // Values are told apart by storage class, and blobs also by their first byte in hex, so a blob
  // starting with byte 0x01 is counted under tag 01. All other classes share the empty tag.
  const std::string grouped = fmt::format(
      "SELECT {0} AS type_id, COALESCE(src_lgm.type_id, 0) AS source_label_id,\n"
      "  COALESCE(dst_lgm.type_id, 0) AS target_label_id, g.key_id, g.storage_class, g.tag, sum(g.c) AS c\n"
      "FROM (SELECT source_label_group_id, target_label_group_id, key_id, typeof(value) AS storage_class,\n"
      "        CASE WHEN typeof(value) = 'blob' THEN hex(substr(value, 1, 1)) ELSE '' END AS tag, count(*) AS c\n"
      "      FROM ({1}) WHERE value IS NOT NULL GROUP BY 1, 2, 3, 4, 5) AS g\n"
      "{2}GROUP BY 2, 3, 4, 5, 6",
      type_id, rows, kEscLabelJoins);
  if (sign > 0) {
    return fmt::format(
        "INSERT INTO graph_shape_edge_property(type_id, source_label_id, target_label_id, key_id, storage_class, tag, "
        "present_count)\nSELECT * FROM ({0}) WHERE true\n"
        "ON CONFLICT(type_id, source_label_id, target_label_id, key_id, storage_class, tag) DO UPDATE\n"
        "  SET present_count = present_count + excluded.present_count;\n",
        grouped);
  }
  // Subtraction is an UPDATE, so a combination without a row is left alone and no negative row is
  // created. The DELETE looks at the whole table, not just the rows touched here.
  return fmt::format(
      "UPDATE graph_shape_edge_property AS s\nSET present_count = s.present_count - d.c\nFROM ({0}) AS d\n"
      "WHERE s.type_id = d.type_id AND s.source_label_id = d.source_label_id AND s.target_label_id = "
      "d.target_label_id\n  AND s.key_id = d.key_id AND s.storage_class = d.storage_class AND s.tag = d.tag;\n"
      "DELETE FROM graph_shape_edge_property WHERE present_count <= 0;\n",
      grouped);
}

}  // namespace nuxo::core
