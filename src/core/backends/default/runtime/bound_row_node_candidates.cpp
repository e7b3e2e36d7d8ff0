/*
 * Builds, as text, one SQL batch that looks up the nodes matching the key of each bound row and
 * stores the pairs in a temp table. The row keys are computed once in __keys. They then go through
 * one SELECT per value class, or through a single SELECT on the node id, and the indexes are
 * created after the rows are in. The batch is returned, not run, and the bound rows table must be
 * filled before it runs.
 */
#include "core/backends/default/runtime/bound_row_node_candidates.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/label_group_lists.h"
#include "core/backends/default/staged/merge_keys.h"

namespace nuxo::core {

// Integers and reals share a class because 1 and 1.0 are equal in Cypher. The text of `v` is
// pasted in twice, so it should be cheap to evaluate and give the same value both times.
std::string value_class_sql(const std::string& v) {
  return fmt::format("CASE WHEN typeof({0}) IN ('integer', 'real') THEN 'number' ELSE typeof({0}) END", v);
}

std::string bound_row_node_candidates_sql(const std::string& table, const NodeKeyLookup& lookup) {
  // Index names are built from the bare name and quoted anew: a table "hits" in quotes gives hits,
  // and then hits_bind_rowid.
  const std::string plain = table.size() >= 2 && table.front() == '"' ? table.substr(1, table.size() - 2) : table;
  std::string filters;
  if (!lookup.label_ids.empty()) {
    filters += fmt::format("\n  AND n.label_group_id IN ({})", label_groups_with_all_sql(lookup.label_ids));
  }
  // A further equality is an EXISTS of its own on the same node, so it can drop a match but not
  // multiply it.
  for (const auto& [key_id, literal] : lookup.literal_filters) {
    filters += fmt::format(
        "\n  AND EXISTS (SELECT 1 FROM node_property AS f WHERE f.node_id = n.id AND f.key_id = {} AND {})", key_id,
        typed_key_equality_sql("f.value", literal));
  }
  // One index-friendly probe per value class: the join, then the row's class.
  // The rows lead (CROSS JOIN): with no statistics on them the planner would
  // otherwise walk every stored value of the key.
  const std::pair<std::string, std::string> probes[] = {
      {fmt::format("CROSS JOIN node_property AS np INDEXED BY idx_np_key_num\n  ON np.key_id = {} AND typeof(np.value) IN "
                   "('integer', 'real') AND np.value = k.v",
                   lookup.key_id),
       "typeof(k.v) IN ('integer', 'real')"},
      {fmt::format("CROSS JOIN node_property AS np INDEXED BY idx_np_key_txt12\n  ON np.key_id = {} AND typeof(np.value) = "
                   "'text' AND substr(np.value, 1, 12) = substr(k.v, 1, 12) AND np.value = k.v",
                   lookup.key_id),
       "typeof(k.v) = 'text'"},
      {fmt::format("CROSS JOIN node_property AS np INDEXED BY idx_np_keyid_node\n  ON np.key_id = {} AND {}", lookup.key_id,
                   blob_key_equality_sql("np.value", "k.v")),
       "typeof(k.v) = 'blob' AND typeof(np.value) = 'blob'"},
  };
  // The lookup by id joins no property row, so there is no stored key to keep and by_id overrides
  // key_value.
  const bool kept = lookup.key_value && !lookup.by_id;
  const std::string key_value = kept ? ", np.value" : "";
  std::string selects;
  // The typeof test keeps texts out: by SQLite's numeric affinity the text '5' could otherwise
  // match the id 5.
  if (lookup.by_id) {
    selects = "SELECT k.rid, n.id, n.label_group_id\nFROM __keys AS k\nJOIN node AS n ON n.id = k.v\n"
              "WHERE typeof(k.v) IN ('integer', 'real')";
  }
  // A value has one storage class, so a row's key passes at most one of the class tests and UNION
  // ALL brings no pair twice through different probes; a NULL key passes none. For texts the first
  // 12 characters narrow the index search and the full comparison decides: 'customer-0001' and
  // 'customer-0002' share 'customer-000', but they do not match each other.
  for (const auto& [join, value_class] : probes) {
    if (lookup.by_id) break;
    if (!selects.empty()) selects += "\nUNION ALL\n";
    selects += fmt::format(
        "SELECT k.rid, n.id, n.label_group_id{}\nFROM __keys AS k\n{}\nJOIN node AS n ON n.id = np.node_id\nWHERE {}{}",
        key_value, join, value_class, filters);
  }
  return fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\n"
      "CREATE TEMP TABLE {0}(__bind_rowid INTEGER NOT NULL, node_id INTEGER NOT NULL, label_group_id INTEGER NOT "
      "NULL{6});\n"
      "WITH __keys AS MATERIALIZED (\n  SELECT b.rowid AS rid, {1} AS v FROM {2} AS b\n)\n"
      "INSERT INTO {0}(__bind_rowid, node_id, label_group_id{7})\n{3};\n{4}{5}",
      table, lookup.value_sql, bound_rows_table_sql(), selects,
      lookup.bind_rowid_index
          ? fmt::format("CREATE INDEX temp.{} ON {}(__bind_rowid);\n", sql_quote_ident(plain + "_bind_rowid"), table)
          : std::string(),
      lookup.node_id_index
          ? fmt::format("CREATE INDEX temp.{} ON {}(node_id, __bind_rowid);\n", sql_quote_ident(plain + "_node_id"), table)
          : std::string(),
      kept ? ", key_value NOT NULL" : "", kept ? ", key_value" : "");
}

}  // namespace nuxo::core
