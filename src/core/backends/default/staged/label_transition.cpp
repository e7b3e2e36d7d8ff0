/*
 * Builds one SQL batch that moves bound nodes to the label groups their changed label sets call
 * for. Three temp tables carry the work: the nodes with their old group, the label members wanted
 * per old group, and one target row per old group. The batch fills them in that order, adds groups
 * and members, reads the target ids back by signature and updates the nodes last. Work is done per
 * old group, so a thousand nodes sharing one group need a single target row.
 */
#include "core/backends/default/staged/label_transition.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

std::string label_transition_sql(LabelTransition change, std::uint64_t& counter) {
  std::vector<std::int64_t>& ids = change.label_ids;
  std::sort(ids.begin(), ids.end());
  // std::unique drops neighbouring duplicates only, hence the sort before it.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) return {};
  const std::string nodes = sql_quote_ident(next_alias_name(counter, "__label_transition_nodes"));
  const std::string members = sql_quote_ident(next_alias_name(counter, "__label_transition_members"));
  const std::string targets = sql_quote_ident(next_alias_name(counter, "__label_transition_targets"));
  std::string member_sql;
  if (change.add) {
    // Adding starts from the labels the old group already has, so old group {3, 5} plus label 7
    // yields members 3, 5 and 7.
    member_sql = fmt::format("INSERT OR IGNORE INTO {0}(old_group_id, type_id)\nSELECT a.old_group_id, lgm.type_id\nFROM "
                             "{1} a\nJOIN label_group_member lgm ON lgm.group_id = a.old_group_id;\n",
                             members, nodes);
    // OR IGNORE covers a label the old group already holds and several nodes sharing that group,
    // as both repeat the primary key.
    for (std::int64_t id : ids) {
      member_sql += fmt::format("INSERT OR IGNORE INTO {0}(old_group_id, type_id)\nSELECT old_group_id, {1}\nFROM {2};\n",
                                members, id, nodes);
    }
  } else {
    // An old group that loses its last label leaves no member row here, but it still gets a target
    // row with signature '' and an empty JSON array, because targets are selected from the nodes
    // table.
    member_sql = fmt::format("INSERT OR IGNORE INTO {0}(old_group_id, type_id)\nSELECT a.old_group_id, lgm.type_id\nFROM "
                             "{1} a\nJOIN label_group_member lgm ON lgm.group_id = a.old_group_id\nWHERE lgm.type_id NOT "
                             "IN ({2});\n",
                             members, nodes, fmt::join(ids, ", "));
  }
  // Signatures list type ids in ascending order, so equal label sets give equal text: adding 5 to
  // {3} and to {3, 5} gives "3,5" for both. The group insert must come before the id lookup by
  // signature, and the node update after it, or new_group_id would still be NULL. Ordinals count
  // from 0 in the same type id order.
  return fmt::format(
      "DROP TABLE IF EXISTS {0};\nDROP TABLE IF EXISTS {1};\nDROP TABLE IF EXISTS {2};\nCREATE TEMP TABLE {0}(\n  "
      "node_id INTEGER PRIMARY KEY,\n  old_group_id INTEGER NOT NULL\n) WITHOUT ROWID;\nINSERT OR IGNORE INTO "
      "{0}(node_id, old_group_id)\nSELECT DISTINCT b.{3}, n.label_group_id\nFROM {4} b\nJOIN node n ON n.id = "
      "b.{3}\nWHERE b.{3} IS NOT NULL;\nCREATE TEMP TABLE {1}(\n  old_group_id INTEGER NOT NULL,\n  type_id INTEGER NOT "
      "NULL,\n  PRIMARY KEY(old_group_id, type_id)\n) WITHOUT ROWID;\n{5}CREATE TEMP TABLE {2}(\n  old_group_id INTEGER "
      "PRIMARY KEY,\n  signature TEXT NOT NULL,\n  labels_json TEXT NOT NULL,\n  new_group_id INTEGER\n) WITHOUT "
      "ROWID;\nINSERT INTO {2}(old_group_id, signature, labels_json)\nSELECT\n  a.old_group_id,\n  COALESCE((\n    "
      "SELECT group_concat(type_id, ',')\n    FROM (\n      SELECT m.type_id\n      FROM {1} m\n      WHERE "
      "m.old_group_id = a.old_group_id\n      ORDER BY m.type_id\n    )\n  ), '') AS signature,\n  COALESCE((\n    "
      "SELECT json_group_array(type)\n    FROM (\n      SELECT lt.type\n      FROM {1} m\n      JOIN label_type lt ON "
      "lt.id = m.type_id\n      WHERE m.old_group_id = a.old_group_id\n      ORDER BY m.type_id\n    )\n  ), "
      "json_array()) AS labels_json\nFROM (SELECT DISTINCT old_group_id FROM {0}) a;\nINSERT OR IGNORE INTO "
      "label_group(signature, labels_json)\nSELECT signature, labels_json\nFROM {2};\nINSERT OR IGNORE INTO "
      "label_group_member(group_id, type_id, ordinal)\nSELECT\n  lg.id,\n  m.type_id,\n  ROW_NUMBER() OVER (PARTITION "
      "BY t.old_group_id ORDER BY m.type_id) - 1\nFROM {2} t\nJOIN label_group lg ON lg.signature = t.signature\nJOIN "
      "{1} m ON m.old_group_id = t.old_group_id;\nUPDATE {2}\nSET new_group_id = (\n  SELECT lg.id\n  FROM label_group "
      "lg\n  WHERE lg.signature = {2}.signature\n);\nUPDATE node\nSET label_group_id = (\n  SELECT t.new_group_id\n  "
      "FROM {0} a\n  JOIN {2} t ON t.old_group_id = a.old_group_id\n  WHERE a.node_id = node.id\n)\nWHERE id IN (SELECT "
      "node_id FROM {0});\n",
      nodes, members, targets, change.id_column, change.binds_table, member_sql);
}

}  // namespace nuxo::core
