/*
 * Runs a MERGE of one labelled node with one key property over bound rows as a SQL batch.
 * bulk_node_merge_plan matches the clauses, prepare_bulk_node_merge_item turns names into ids, and
 * the resulting item travels inside a callback. When the callback runs, run_bulk_node_merge looks
 * at the stored nodes and the rows and picks one of three scripts: new distinct keys, new
 * repeating keys, or the general one that also finds stored nodes. The scripts pass their results
 * on through temp tables, drop leftovers before they start, and can leave the table of each row's
 * nodes behind for the RETURN.
 */
#include "core/backends/default/runtime/bulk_node_merge.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <variant>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bulk_row_return.h"
#include "core/backends/default/runtime/bulk_write_batch.h"
#include "core/backends/default/runtime/endpoint_property_write.h"
#include "core/backends/default/runtime/graph_shape.h"
#include "core/backends/default/runtime/index_meta.h"
#include "core/backends/default/runtime/label_groups.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/label_group_lists.h"
#include "core/backends/default/staged/merge_keys.h"
#include "core/database/database.h"
#include "core/database/sql_exec.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

// Returns the name already quoted. Code that builds another name from it has to strip the quotes
// first, as endpoint_index_sql does.
std::string bnm_table(std::string_view suffix) {
  return sql_quote_ident("__nuxo_bulk_node_merge_" + std::string(suffix));
}

// What bnm_shape accepted: the merge key's value, the SET items after the MERGE, and the ON CREATE
// and ON MATCH items. node points into the caller's clauses, which must outlive the shape.
struct BnmShape {
  const qa::NodePattern* node = nullptr;
  BoundValue value;
  std::vector<BoundSetItem> items;
  std::vector<BoundSetItem> on_create;
  std::vector<BoundSetItem> on_match;
};

// Answers nullopt for whatever the scripts cannot express. It reads only the clauses and the
// prefix, so a refusal costs no write.
std::optional<BnmShape> bnm_shape(std::span<const qa::Clause> clauses, const BoundRowPrefix& prefix) {
  if (clauses.size() <= prefix.next) return std::nullopt;
  const auto* merge = std::get_if<qa::Merge>(&clauses[prefix.next].node);
  if (merge == nullptr || merge->pattern.var || merge->pattern.pattern.size() != 1) return std::nullopt;
  BnmShape shape;
  shape.node = std::get_if<qa::NodePattern>(&merge->pattern.pattern.front().node);
  // The scripts look a node up by one key under at least one label, so a pattern with no label, no
  // property or two properties is refused.
  if (shape.node == nullptr || shape.node->labels.empty() || shape.node->properties.size() != 1) return std::nullopt;
  // The key must be a field of the row; other expressions are refused here.
  auto field = row_field_of(shape.node->properties.front().value, prefix);
  if (!field) return std::nullopt;
  shape.value = BoundValue{{std::move(*field)}, std::nullopt};
  const bool on_items = !merge->on_create_set.empty() || !merge->on_match_set.empty();
  const auto rest = clauses.subspan(prefix.next + 1);
  // A bare MERGE needs no variable. With any SET or ON item the node must be named, since the
  // items are matched against that name.
  if (rest.empty() && !on_items) return shape;
  if (!shape.node->var) return std::nullopt;
  // With ON items, each item is written over its rows in turn: that is what
  // the rows in order leave as long as no item reads a property or writes the
  // merge key.
  auto items = bound_rows_set_items(rest, *shape.node->var, prefix, /*allow_coalesce=*/!on_items);
  auto on_create = bound_set_items_of(merge->on_create_set, *shape.node->var, prefix, /*allow_coalesce=*/false);
  auto on_match = bound_set_items_of(merge->on_match_set, *shape.node->var, prefix, /*allow_coalesce=*/false);
  if (!items || !on_create || !on_match) return std::nullopt;
  // Without ON items a SET of the merge key is still accepted here; bnm_sets_are_separate later
  // sends it to the general script.
  if (on_items) {
    const std::string& merge_key = shape.node->properties.front().key;
    for (const auto* list : {&*items, &*on_create, &*on_match}) {
      for (const BoundSetItem& item : *list) {
        if (item.key == merge_key) return std::nullopt;
      }
    }
  }
  shape.items = std::move(*items);
  shape.on_create = std::move(*on_create);
  shape.on_match = std::move(*on_match);
  return shape;
}

// The last item of each key, the one that stays when the values read only
// the row.
std::vector<std::pair<std::int64_t, const BoundSetItem*>> last_item_per_key(
    const std::vector<std::pair<std::int64_t, BoundSetItem>>& items) {
  // Walks backwards and keeps the first item met for each key. For a = 1, b = 2, a = 3 it returns
  // a = 3, then b = 2. The pointers refer to the items passed in, so that vector must stay alive
  // and unchanged while they are used.
  std::vector<std::pair<std::int64_t, const BoundSetItem*>> out;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const auto same = [&](const auto& kept) { return kept.first == it->first; };
    if (std::none_of(out.begin(), out.end(), same)) out.emplace_back(it->first, &it->second);
  }
  return out;
}

// A NULL key fails here, before anything is written, as the staged road
// fails: "Cannot merge node using null property value for 'k'".
std::string null_key_check_sql(const NodeMergeItem& item, const std::string& value, const std::string& rows) {
  // The function is evaluated only for a row whose key is NULL, and LIMIT 1 stops at the first;
  // with no such row the statement yields nothing and the script goes on.
  return fmt::format("SELECT nuxo_cypher_merge_null_key('node', {0}) FROM {1} AS b WHERE ({2}) IS NULL LIMIT 1;\n",
                     sql_string_literal(item.key), rows, value);
}

// The count of new nodes in `batch` added to every label of the item.
std::string node_scope_sql(const std::string& batch, const std::string& labels) {
  // Five new nodes with two labels add 5 to each of the two counts, not 5 in total. When nothing
  // was created the WHERE drops the row, so no label gets an entry of zero.
  return fmt::format(
      "INSERT INTO graph_shape_node_scope(label_id, owner_count)\nSELECT labels.label_id, batch.owner_count\n"
      "FROM {0} AS batch\nCROSS JOIN {1} AS labels\nWHERE batch.owner_count > 0\nON CONFLICT(label_id) DO UPDATE\n"
      "  SET owner_count = owner_count + excluded.owner_count;\n",
      batch, labels);
}

// A node's rows, for the writes that go node by node.
std::string endpoint_index_sql(const std::string& endpoint) {
  // endpoint arrives quoted, so its first and last characters are cut off before the suffix is
  // added and the whole is quoted again. The index order, node then row, lets a reader take the
  // first or last row of a node without sorting.
  const std::string plain = endpoint.substr(1, endpoint.size() - 2);
  return fmt::format("CREATE INDEX temp.{0} ON {1}(node_id, __bind_rowid);\n", sql_quote_ident(plain + "_node_id"),
                     endpoint);
}

// A row's nodes are pairwise different: keyed by (__bind_rowid, node_id), the
// table is read in row order with no sort. `key_column`: the column that also
// holds each node's stored merge key.
std::string endpoint_create_sql(const std::string& endpoint, std::string_view key_column = {}) {
  // The key column can be NOT NULL because the NULL key check has run before any row reaches this
  // table.
  return fmt::format(
      "CREATE TEMP TABLE {0}(__bind_rowid INTEGER NOT NULL, node_id INTEGER NOT NULL, label_group_id INTEGER NOT "
      "NULL{1}, PRIMARY KEY(__bind_rowid, node_id)) WITHOUT ROWID;\n",
      endpoint, key_column.empty() ? std::string() : fmt::format(", {} NOT NULL", key_column));
}

// The endpoint table's column of the merge key; none when not kept.
std::string kept_key_column(const NodeMergeItem& item) {
  // Callers take the empty string as the sign to leave the column out of the CREATE, the column
  // list and the SELECT alike, so the three stay in step.
  return item.endpoint_key ? bulk_written_value_column_sql(item.key_id) : std::string();
}

// The nodes just inserted: their first id and their count, read right after
// the INSERT, into the one-row table `batch`.
std::string inserted_batch_sql(const std::string& batch) {
  // Four nodes ending at id 104 give 104 - 4 + 1 = 101 as the first id. Another INSERT, UPDATE or
  // DELETE between the node INSERT and this text would change what changes() reports and so shift
  // every id derived from it.
  return fmt::format(
      "CREATE TEMP TABLE {0}(first_node_id INTEGER NOT NULL, owner_count INTEGER NOT NULL);\n"
      "INSERT INTO {0}(first_node_id, owner_count)\nSELECT\n  last_insert_rowid() - changes() + 1,\n  changes();\n",
      batch);
}

// Counts the properties of new nodes read from `props` (key_id, value; no
// NULL values) under every label of the item.
std::string new_node_props_shape_sql(const std::string& props, const std::string& labels) {
  // Rows are grouped before they meet the labels: 100 text keys under two labels form one group of
  // 100, which is then added twice, once per label. props may be a table name or a subquery in
  // parentheses. The WHERE true is needed by SQLite's parser, which would otherwise read the ON of
  // ON CONFLICT as a join condition.
  return fmt::format(
      "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count)\n"
      "SELECT labels.label_id, p.key_id, p.storage_class, p.tag, p.c\n"
      "FROM (\n  SELECT key_id, typeof(value) AS storage_class,\n"
      "    CASE WHEN typeof(value) = 'blob' THEN hex(substr(value, 1, 1)) ELSE '' END AS tag,\n"
      "    count(*) AS c\n  FROM {0}\n  GROUP BY 1, 2, 3\n) AS p\nCROSS JOIN {1} AS labels\nWHERE true\n"
      "ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE\n"
      "  SET present_count = present_count + excluded.present_count;\n",
      props, labels);
}

// Writes the properties of new nodes gathered in `props` (node_id, key_id,
// value; no NULL values) and counts them under every label of the item.
std::string new_node_props_write_sql(const std::string& props, const std::string& labels) {
  // props should hold at most one row per node and key, since a second one would be inserted and
  // counted again.
  return fmt::format(
             "INSERT INTO node_property(node_id, key_id, value)\nSELECT node_id, key_id, value FROM {0}\n"
             "ORDER BY node_id, key_id;\n",
             props) +
         new_node_props_shape_sql(props, labels);
}

// The props table and its first SELECT arm, then one arm per further
// property; NULL values are left out.
std::string props_fill_sql(const std::string& props, const std::vector<std::string>& arms) {
  // A UNION ALL takes its column names from the first arm, so that arm must name node_id, key_id
  // and value; later arms only need the same order. At least one arm is required, which callers
  // meet by starting with the merge key. The filter on NULL also keeps the NOT NULL value column
  // from failing the insert.
  std::string sql = fmt::format(
      "CREATE TEMP TABLE {0}(node_id INTEGER NOT NULL, key_id INTEGER NOT NULL, value NOT NULL);\n"
      "INSERT INTO {0}(node_id, key_id, value)\nSELECT node_id, key_id, value FROM (\n",
      props);
  for (std::size_t i = 0; i < arms.size(); ++i) {
    if (i > 0) sql += "\n  UNION ALL\n";
    sql += arms[i];
  }
  sql += "\n) WHERE value IS NOT NULL;\n";
  return sql;
}

// Every row's key is new and no two are equal: one node per row in row
// order, holding its key and the row's SET values; nothing is looked up.
std::string bulk_node_merge_unique_sql(const NodeMergeItem& item, const std::optional<std::string>& kept_endpoint) {
  // Relies on the checks in run_bulk_node_merge: no key stored, no key repeated, and no two SET
  // items on one property. Nothing in the script tests these again, so a repeated key would give
  // two nodes.
  const std::string rows = bound_rows_table_sql();
  const std::string batch = bnm_table("batch");
  const std::string unique_map = bnm_table("unique_map");
  const std::string props = bnm_table("unique_props");
  const std::string value = bulk_value_sql(item.value);
  std::string sql;
  for (const std::string* t : {&batch, &unique_map, &props}) {
    sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  }
  // Dropped only at the start: the kept table is the script's result and must survive the cleanup
  // at the end.
  if (kept_endpoint) sql += "DROP TABLE IF EXISTS temp." + *kept_endpoint + ";\n";
  sql += null_key_check_sql(item, value, rows);
  sql += fmt::format("INSERT INTO node(label_group_id)\nSELECT {0} FROM {1} AS b ORDER BY b.rowid;\n", item.group_id,
                     rows);
  sql += inserted_batch_sql(batch);
  // Nodes were inserted in rowid order and ROW_NUMBER counts in the same order, so the two line
  // up: with a first id of 501, the third row gets 501 - 1 + 3 = 503. Changing one ORDER BY
  // without the other would pair rows with wrong nodes.
  sql += fmt::format(
      "CREATE TEMP TABLE {0}(__bind_rowid INTEGER PRIMARY KEY, node_id INTEGER NOT NULL) WITHOUT ROWID;\n"
      "INSERT INTO {0}(__bind_rowid, node_id)\n"
      "SELECT b.rowid, batch.first_node_id - 1 + ROW_NUMBER() OVER (ORDER BY b.rowid)\n"
      "FROM {1} AS b CROSS JOIN {2} AS batch;\n",
      unique_map, rows, batch);
  const std::string labels = label_ids_values_sql(item.label_ids);
  sql += node_scope_sql(batch, labels);
  // A constant is the same for every row, so its arm reads the map alone; other values need the
  // bound row joined in.
  const auto arm = [&](std::int64_t key_id, const BoundValue& v) {
    if (v.constant) return fmt::format("  SELECT m.node_id AS node_id, {} AS key_id, {} AS value FROM {} AS m", key_id,
                                       *v.constant, unique_map);
    return fmt::format(
        "  SELECT m.node_id AS node_id, {} AS key_id, {} AS value\n"
        "  FROM {} AS m JOIN {} AS b ON m.__bind_rowid = b.rowid",
        key_id, bulk_value_sql(v), unique_map, rows);
  };
  // The merge key goes first because its arm names the columns for the whole union. A
  // keep-existing item needs no special arm, as a node made by one row has no earlier value to
  // keep.
  std::vector<std::string> arms{arm(item.key_id, item.value)};
  for (const auto& [key_id, set] : item.items) {
    // Setting NULL removes a property, and a new node has none to remove.
    if (!set.value.is_null_constant()) arms.push_back(arm(key_id, set.value));
  }
  sql += props_fill_sql(props, arms);
  sql += new_node_props_write_sql(props, labels);
  if (kept_endpoint) {
    const std::string column = kept_key_column(item);
    sql += endpoint_create_sql(*kept_endpoint, column);
    // The key as its row wrote it.
    sql += fmt::format(
        "INSERT INTO {0}(__bind_rowid, node_id, label_group_id{3})\nSELECT m.__bind_rowid, m.node_id, {1}{4}\n"
        "FROM {2} AS m{5};\n",
        *kept_endpoint, item.group_id, unique_map, column.empty() ? "" : ", " + column,
        column.empty() ? "" : ", " + value,
        column.empty() ? "" : fmt::format(" JOIN {} AS b ON b.rowid = m.__bind_rowid", rows));
  }
  for (const std::string* t : {&batch, &unique_map, &props}) sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  return sql;
}

// Keys repeat and none is found: one node per distinct key, in the order of
// its first row, holding the first row's key; a SET takes the value of the
// key's last row, a keep-existing one the first non-NULL value of its rows.
std::string bulk_node_merge_grouped_sql(const NodeMergeItem& item, const std::optional<std::string>& kept_endpoint) {
  const std::string rows = bound_rows_table_sql();
  const std::string create = bnm_table("create");
  const std::string batch = bnm_table("batch");
  const std::string created = bnm_table("created");
  const std::string props = bnm_table("props");
  const std::string endpoint = kept_endpoint ? *kept_endpoint : bnm_table("endpoint");
  const std::string value = bulk_value_sql(item.value);
  const std::string labels = label_ids_values_sql(item.label_ids);
  // Only a keep-existing value read from the rows has to look at all rows of a key. A constant is
  // equal in each of them, so it needs no table of rows and nodes.
  const bool keeps_from_rows = std::any_of(item.items.begin(), item.items.end(), [](const auto& entry) {
    return entry.second.keep_existing && !entry.second.value.constant;
  });
  const bool with_endpoint = kept_endpoint || keeps_from_rows;

  std::string sql;
  for (const std::string* t : {&create, &batch, &created, &props, &endpoint}) {
    sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  }
  sql += null_key_check_sql(item, value, rows);
  // For the keys a, b, a in rows 1 to 3 this leaves (1, 1, 3, a) and (2, 2, 2, b): running number,
  // first row, last row, key. Equality is judged on value class and merge key together, while the
  // value stored is the one the first row wrote. Nodes are inserted by the running number, so the
  // next step can compute their ids from it.
  sql += fmt::format(
      "CREATE TEMP TABLE {0}(__rn INTEGER PRIMARY KEY, first_bind_rowid INTEGER NOT NULL, last_bind_rowid INTEGER NOT "
      "NULL, value NOT NULL) WITHOUT ROWID;\n"
      "INSERT INTO {0}(__rn, first_bind_rowid, last_bind_rowid, value)\n"
      "SELECT ROW_NUMBER() OVER (ORDER BY g.first_rid), g.first_rid, g.last_rid, {1}\n"
      "FROM (\n  SELECT min(rid) AS first_rid, max(rid) AS last_rid\n"
      "  FROM (SELECT b.rowid AS rid, {1} AS v FROM {2} AS b)\n  GROUP BY {3}, {5}\n) AS g\n"
      "JOIN {2} AS b ON b.rowid = g.first_rid;\n"
      "INSERT INTO node(label_group_id)\nSELECT {4} FROM {0} ORDER BY __rn;\n",
      create, value, rows, value_class_sql("v"), item.group_id, merge_key_value_sql("v"));
  sql += inserted_batch_sql(batch);
  // With a first id of 70, running number 2 is node 71. The primary key on class and merge key
  // lets each row find its node with one lookup.
  sql += fmt::format(
      "CREATE TEMP TABLE {0}(value_class TEXT NOT NULL, merge_key NOT NULL, value NOT NULL, node_id INTEGER NOT "
      "NULL, last_bind_rowid INTEGER NOT NULL, PRIMARY KEY(value_class, merge_key)) WITHOUT ROWID;\n"
      "INSERT INTO {0}(value_class, merge_key, value, node_id, last_bind_rowid)\n"
      "SELECT {1}, {4}, c.value, batch.first_node_id - 1 + c.__rn, c.last_bind_rowid\n"
      "FROM {2} AS c CROSS JOIN {3} AS batch;\n",
      created, value_class_sql("c.value"), create, batch, merge_key_value_sql("c.value"));
  sql += node_scope_sql(batch, labels);
  // Maps every row to the node of its key, so rows with equal keys share a node id. It is built
  // when the caller keeps it or when a keep-existing item has to search the rows of a node.
  if (with_endpoint) {
    const std::string column = kept_endpoint ? kept_key_column(item) : std::string();
    sql += endpoint_create_sql(endpoint, column);
    sql += fmt::format(
        "INSERT INTO {0}(__bind_rowid, node_id, label_group_id{7})\nSELECT k.rid, c.node_id, {1}{8}\n"
        "FROM (SELECT b.rowid AS rid, {2} AS v FROM {3} AS b) AS k\n"
        "JOIN {4} AS c ON c.value_class = {5} AND c.merge_key = {6};\n",
        endpoint, item.group_id, value, rows, created, value_class_sql("k.v"), merge_key_value_sql("k.v"),
        column.empty() ? "" : ", " + column, column.empty() ? "" : ", c.value");
    // Serves the window below, which walks the rows of each node in order.
    if (keeps_from_rows) sql += endpoint_index_sql(endpoint);
  }
  std::vector<std::string> arms{
      fmt::format("  SELECT node_id, {} AS key_id, value FROM {}", item.key_id, created)};
  for (const auto& [key_id, set] : item.items) {
    // No node here existed before, so a constant NULL has nothing to remove.
    if (set.value.is_null_constant()) continue;
    if (set.value.constant) {
      arms.push_back(fmt::format("  SELECT node_id, {}, {} FROM {}", key_id, *set.value.constant, created));
    } else if (!set.keep_existing) {
      // The last row wins even when its value is NULL: for the values 5, then NULL, the arm yields
      // NULL, the fill step drops it, and the node ends without the property.
      arms.push_back(fmt::format("  SELECT c.node_id, {}, {} FROM {} AS c JOIN {} AS b ON b.rowid = c.last_bind_rowid",
                                 key_id, bulk_value_sql(set.value), created, rows));
    } else {
      // NULL values are removed before the numbering, so rn = 1 is the earliest row that has a
      // value: NULL, 5, 8 gives 5. If all are NULL the node gets no such property.
      arms.push_back(fmt::format(
          "  SELECT node_id, {0}, value FROM (\n"
          "    SELECT e.node_id, {1} AS value,\n"
          "      ROW_NUMBER() OVER (PARTITION BY e.node_id ORDER BY e.__bind_rowid) AS rn\n"
          "    FROM {2} AS e JOIN {3} AS b ON b.rowid = e.__bind_rowid\n    WHERE {1} IS NOT NULL\n  ) WHERE rn = 1",
          key_id, bulk_value_sql(set.value), endpoint, rows));
    }
  }
  sql += props_fill_sql(props, arms);
  sql += new_node_props_write_sql(props, labels);
  for (const std::string* t : {&create, &batch, &created, &props}) sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  // The endpoint table is dropped only when it was private to this script; a kept one belongs to
  // the caller.
  if (!kept_endpoint) sql += "DROP TABLE IF EXISTS temp." + endpoint + ";\n";
  return sql;
}

// One 0/1 row: whether any row's key equals the key of a node with the labels.
// The rows lead, so the probe costs rows x log(nodes).
std::string existing_key_probe_sql(const NodeMergeItem& item) {
  // One EXISTS per storage class, because each class is looked up through a different index.
  // INDEXED BY makes SQLite refuse the statement if the named index cannot be used, so the typeof
  // terms must stay in the form those indexes can match. CROSS JOIN fixes the join order with the
  // bound rows outside.
  const std::string value = bulk_value_sql(item.value);
  const std::string groups = label_groups_with_all_sql(item.label_ids);
  const auto probe = [&](const std::string& index, const std::string& match, const std::string& row_class) {
    return fmt::format(
        "EXISTS (\n  SELECT 1 FROM {0} AS b\n  CROSS JOIN node_property AS np INDEXED BY {1}\n"
        "    ON np.key_id = {2} AND {3}\n"
        "  JOIN node AS n ON n.id = np.node_id\n  WHERE {4} AND n.label_group_id IN ({5})\n)",
        bound_rows_table_sql(), index, item.key_id, match, row_class, groups);
  };
  // Without an equality index for the key, the lookup goes by the first 12 characters and then
  // compares in full. For 'customer-00017' the prefix is 'customer-000'; a stored 'customer-00042'
  // shares it and is rejected by the second test.
  const std::string text =
      item.text_eq_index
          ? probe(sql_quote_ident(*item.text_eq_index),
                  fmt::format("typeof(np.value) = 'text' AND np.value = {}", value),
                  fmt::format("typeof({}) = 'text'", value))
          : probe("idx_np_key_txt12",
                  fmt::format("typeof(np.value) = 'text' AND substr(np.value, 1, 12) = substr({0}, 1, 12)\n"
                              "    AND np.value = {0}",
                              value),
                  fmt::format("typeof({}) = 'text'", value));
  // Integers and reals are searched together, so a row's 1 also meets a stored 1.0.
  const std::string number =
      probe("idx_np_key_num", fmt::format("typeof(np.value) IN ('integer', 'real') AND np.value = {}", value),
            fmt::format("typeof({}) IN ('integer', 'real')", value));
  const std::string blob = probe("idx_np_keyid_node",
                                 fmt::format("typeof(np.value) = 'blob' AND {}", blob_key_equality_sql("np.value", value)),
                                 fmt::format("typeof({}) = 'blob'", value));
  return "SELECT " + text + "\nOR " + number + "\nOR " + blob;
}

Result<bool, StorageError> bnm_ask(const Connection& conn, const std::string& sql) {
  // Finalised before a batch runs: an open read would lock its DROPs.
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return Err(std::move(row).error());
  // A query without a row counts as false.
  return *row && stmt->column_int64(0) != 0;
}

// Whether the rows' non-NULL keys are pairwise distinct: a WITHOUT ROWID
// table keyed by (class, value) takes them all, inside a savepoint that is
// always closed.
Result<bool, StorageError> keys_distinct_in_rows(const Connection& conn, const NodeMergeItem& item) {
  // Lets SQLite find a duplicate: the insert fails at the first repeated key. The savepoint
  // confines that failure, so the temp table disappears while the surrounding transaction goes on.
  // NULL keys are skipped here and left to the NULL key check in the batch, which reports them.
  const std::string savepoint = sql_quote_ident("__nuxo_bulk_node_merge_dupcheck_sp");
  const std::string dupcheck = bnm_table("dupcheck");
  if (auto opened = conn.exec("SAVEPOINT " + savepoint + ";"); !opened) return Err(std::move(opened).error());
  auto checked = conn.exec(fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\n"
      "CREATE TEMP TABLE {0}(value_class TEXT NOT NULL, value NOT NULL, PRIMARY KEY(value_class, value)) WITHOUT "
      "ROWID;\n"
      "INSERT INTO {0}(value_class, value)\nSELECT {1}, {4} FROM (SELECT {2} AS v FROM {3} AS b) WHERE v IS NOT "
      "NULL;\nDROP TABLE temp.{0};\n",
      dupcheck, value_class_sql("v"), bulk_value_sql(item.value), bound_rows_table_sql(), merge_key_value_sql("v")));
  // The whole script ran, so each key fitted in once and the table is already dropped.
  if (checked) {
    if (auto released = conn.exec("RELEASE SAVEPOINT " + savepoint + ";"); !released) {
      return Err(std::move(released).error());
    }
    return true;
  }
  // ROLLBACK TO undoes the work but leaves the savepoint open, so a RELEASE has to follow. The
  // first error is taken out beforehand because it decides the answer below.
  const StorageError error = std::move(checked).error();
  if (auto undone = conn.exec("ROLLBACK TO SAVEPOINT " + savepoint + "; RELEASE SAVEPOINT " + savepoint + ";");
      !undone) {
    return Err(std::move(undone).error());
  }
  const auto* sqlite = std::get_if<StorageError::Sqlite>(&error.kind);
  // Only a primary key violation means a repeated key. The extended code tells it apart from other
  // constraint failures, which are returned as errors.
  if (sqlite != nullptr && sqlite->extended_code == SQLITE_CONSTRAINT_PRIMARYKEY) return false;
  return Err(error);
}

// The SET items write pairwise different keys, none the merge key: only then
// may the rows' values go straight to new nodes.
bool bnm_sets_are_separate(const NodeMergeItem& item) {
  // With merge key 5 and SET keys 8 and 5, the sorted list is 5, 5, 8, and the equal neighbours
  // give false. Two items on one key would otherwise put two rows for the same node and property
  // into the props table.
  std::vector<std::int64_t> keys{item.key_id};
  for (const auto& entry : item.items) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// Chooses and runs the batch as the statement runs.
// With `written`, every row's nodes are left in that table.
RuntimeCallback node_merge_callback(NodeMergeItem item, std::optional<std::string> written) {
  // The item and the table name are held by value, because the callback runs after the planning
  // function has returned. The choice has to wait until then, since it depends on the stored nodes
  // and the bound rows.
  return [item = std::move(item), written = std::move(written)](const Connection& conn) -> Status<StorageError> {
    return run_bulk_node_merge(conn, item, written);
  };
}

}  // namespace

// The general script. It finds the stored matches of each row, makes one node per missing key,
// writes keys and ON CREATE values, then maps rows to nodes for ON MATCH and finally for SET. Pass
// keys_distinct as true only when that is known: it skips the grouping, so equal missing keys
// would each get a node.
std::string bulk_node_merge_sql(const NodeMergeItem& item, const std::optional<std::string>& kept_endpoint,
                                bool keys_distinct) {
  const std::int64_t group_id = item.group_id;
  const std::vector<std::int64_t>& label_ids = item.label_ids;
  const std::int64_t key_id = item.key_id;
  const std::string rows = bound_rows_table_sql();
  const std::string existing = bnm_table("existing");
  const std::string missing = bnm_table("missing");
  const std::string batch = bnm_table("batch");
  const std::string created = bnm_table("created");
  const std::string endpoint = kept_endpoint ? *kept_endpoint : bnm_table("endpoint");
  const std::string value = bulk_value_sql(item.value);
  const std::string labels = label_ids_values_sql(label_ids);

  std::string sql;
  for (const std::string* t : {&existing, &missing, &batch, &created, &endpoint}) {
    sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  }
  // Runs before the first write to the graph, so a NULL key stops the script with no node made.
  sql += null_key_check_sql(item, value, rows);
  // The rows' matches are read by row only.
  NodeKeyLookup lookup{key_id, value, label_ids, {}, false, false};
  // The stored key is requested only when the kept table has a column for it; row_nodes_sql reads
  // key_value under the same condition.
  lookup.key_value = kept_endpoint && item.endpoint_key;
  sql += bound_row_node_candidates_sql(existing, lookup);
  // The rows not found, one per key: distinct keys need no grouping.
  const std::string rows_not_found = fmt::format(
      "  SELECT b.rowid AS rid, {0} AS v FROM {1} AS b\n"
      "  WHERE NOT EXISTS (SELECT 1 FROM {2} AS e WHERE e.__bind_rowid = b.rowid)\n",
      value, rows, existing);
  // If rows 4, 6 and 9 ask for the missing keys x, y, x, the grouped form yields (4, x, 2) and (6,
  // y, 1). SQLite takes the plain column v from the row that supplied min(rid), so the key is the
  // first row's spelling.
  const std::string missing_rows =
      keys_distinct ? "SELECT rid, v, 1 FROM (\n" + rows_not_found + ");\n"
                    : "SELECT min(rid), v, count(*) FROM (\n" + rows_not_found + ")\nGROUP BY " +
                          value_class_sql("v") + ", " + merge_key_value_sql("v") + ";\n";
  // The nodes are inserted and numbered in the order of __first_bind_rowid, so with a first id of
  // 70, x becomes 70 and y 71. If every key was found, missing is empty, changes() is 0 and
  // created stays empty, which turns the later steps on new nodes into no-ops.
  sql += fmt::format(
      "CREATE TEMP TABLE {0}(__first_bind_rowid INTEGER PRIMARY KEY, value NOT NULL, row_count INTEGER NOT NULL) "
      "WITHOUT ROWID;\n"
      "INSERT INTO {0}(__first_bind_rowid, value, row_count)\n{1}"
      "INSERT INTO node(label_group_id)\nSELECT {2}\nFROM {0}\nORDER BY __first_bind_rowid;\n"
      "CREATE TEMP TABLE {3}(first_node_id INTEGER NOT NULL, owner_count INTEGER NOT NULL);\n"
      "-- The new nodes hold one contiguous id range in the order of their first rows.\n"
      "INSERT INTO {3}(first_node_id, owner_count)\nSELECT\n  last_insert_rowid() - changes() + 1,\n  changes();\n"
      "CREATE TEMP TABLE {4}(__first_bind_rowid INTEGER PRIMARY KEY, merge_key NOT NULL, value NOT NULL, node_id "
      "INTEGER NOT NULL) WITHOUT ROWID;\n"
      "INSERT INTO {4}(__first_bind_rowid, merge_key, value, node_id)\n"
      "SELECT m.__first_bind_rowid, {5}, m.value,\n"
      "  batch.first_node_id - 1 + ROW_NUMBER() OVER (ORDER BY m.__first_bind_rowid)\n"
      "FROM {0} AS m CROSS JOIN {3} AS batch;\n",
      missing, missing_rows, group_id, batch, created, merge_key_value_sql("m.value"));
  sql += node_scope_sql(batch, labels);
  // The new nodes' keys and the ON CREATE values of their first rows: one
  // write, then counted.
  std::vector<std::string> arms{fmt::format("  SELECT node_id, {} AS key_id, value FROM {}", key_id, created)};
  // Each key may appear in one arm only, hence the last item per key. Its value is read from the
  // row that made the node, not from later rows with the same key.
  for (const auto& [set_key_id, set_item] : last_item_per_key(item.on_create)) {
    // Tested after the last item is chosen: ON CREATE SET a = 1, a = null leaves the node without
    // a.
    if (set_item->value.is_null_constant()) continue;
    arms.push_back(fmt::format("  SELECT c.node_id, {}, {} FROM {} AS c JOIN {} AS b ON b.rowid = c.__first_bind_rowid",
                               set_key_id, bulk_value_sql(set_item->value), created, rows));
  }
  if (arms.size() == 1) {
    // The keys alone, in node order already.
    sql += fmt::format(
        "INSERT INTO node_property(node_id, key_id, value)\nSELECT node_id, {0}, value FROM {1}\n"
        "ORDER BY __first_bind_rowid;\n",
        key_id, created);
    // The counting helper gets a subquery in place of a table, as no props table was filled here.
    sql += new_node_props_shape_sql(fmt::format("(SELECT {} AS key_id, value FROM {})", key_id, created), labels);
  } else {
    // Counted over the new id range, cheaper than reading the rows again.
    sql += "INSERT INTO node_property(node_id, key_id, value)\nSELECT node_id, key_id, value FROM (\n";
    // The first arm is the merge key's; it supplies the column names that the outer SELECT uses.
    for (std::size_t i = 0; i < arms.size(); ++i) sql += (i > 0 ? "\n  UNION ALL\n" : "") + arms[i];
    sql += "\n) WHERE value IS NOT NULL\nORDER BY node_id, key_id;\n";
    // The range covers just the nodes of this batch. With none created its end lies one below its
    // start, and nothing is counted. It has to be read before the SET steps, or their properties
    // would be counted here too.
    sql += new_node_props_shape_sql(
        fmt::format("(\n    SELECT np.key_id, np.value FROM {} AS batch\n    JOIN node_property AS np\n"
                    "      ON np.node_id BETWEEN batch.first_node_id AND batch.first_node_id + batch.owner_count - 1\n"
                    "  )",
                    batch),
        labels);
  }
  // The table of rows and nodes is needed when the caller keeps it or a SET has to write through
  // it; ON MATCH alone can manage with the smaller found table.
  const bool with_endpoint = kept_endpoint || !item.items.empty();
  const bool with_found = !item.on_match.empty();
  const std::string found = bnm_table("found_rows");
  // The table created is keyed by first row, while the joins below search it by merge key.
  if (with_endpoint || with_found) {
    sql += fmt::format("CREATE INDEX temp.{} ON {}(merge_key);\n",
                       sql_quote_ident("__nuxo_bulk_node_merge_created_value"), created);
  }
  // Every row's stored matches, then the rows of keys made here: they find the
  // node made for their key (none when no key was made). Without the endpoint
  // only the rows but the first (none when no missing key repeats).
  // The kept table also holds each node's stored key: the one found, or the
  // one made.
  const auto row_nodes_sql = [&](const std::string& into) {
    // Fills the table in two steps: stored matches, then rows whose key was made here. In the
    // example of rows 4, 6 and 9, the endpoint gets 4 to 70, 6 to 71 and 9 to 70; the found table
    // alone gets only 9 to 70, because 4 and 6 made their nodes. The outer EXISTS skips the second
    // step when it could add nothing.
    const std::string column = kept_endpoint && into == *kept_endpoint ? kept_key_column(item) : std::string();
    const std::string into_columns = column.empty() ? "" : ", " + column;
    return endpoint_create_sql(into, column) +
           fmt::format(
               "INSERT INTO {0}(__bind_rowid, node_id, label_group_id{9})\n"
               "SELECT __bind_rowid, node_id, label_group_id{10} FROM {1};\n"
               "INSERT INTO {0}(__bind_rowid, node_id, label_group_id{9})\nSELECT k.rid, c.node_id, {2}{11}\n"
               "FROM (SELECT b.rowid AS rid, {3} AS v FROM {4} AS b\n"
               "      WHERE NOT EXISTS (SELECT 1 FROM {1} AS e WHERE e.__bind_rowid = b.rowid){7}) AS k\n"
               "JOIN {5} AS c ON c.merge_key = {6}{8};\n",
               into, existing, group_id, value, rows, created, merge_key_value_sql("k.v"),
               with_endpoint
                   ? std::string()
                   : fmt::format("\n        AND NOT EXISTS (SELECT 1 FROM {} AS f WHERE f.__first_bind_rowid = b.rowid)",
                                 created),
               with_endpoint ? fmt::format("\nWHERE EXISTS (SELECT 1 FROM {})", created)
                             : fmt::format("\nWHERE EXISTS (SELECT 1 FROM {} WHERE row_count > 1)", missing),
               into_columns, column.empty() ? "" : ", key_value", column.empty() ? "" : ", c.value");
  };
  // The index is worth building only for SET items, which write node by node.
  if (with_endpoint) sql += row_nodes_sql(endpoint) + (item.items.empty() ? "" : endpoint_index_sql(endpoint));
  if (with_found) {
    // A node's first row made it when its key was missing; every other row
    // found it.
    sql += "DROP TABLE IF EXISTS temp." + found + ";\n";
    // The endpoint holds all rows, so the found rows are those left after removing the first row
    // of each new node. Without an endpoint the same set is built directly.
    sql += with_endpoint ? fmt::format(
                               "CREATE TEMP TABLE {0} AS SELECT e.__bind_rowid, e.node_id, e.label_group_id FROM {1} AS "
                               "e\nWHERE e.__bind_rowid NOT IN (SELECT __first_bind_rowid FROM {2});\n",
                               found, endpoint, created)
                         : row_nodes_sql(found);
    // Items are written one after another in their given order, so a later item on the same key is
    // applied on top of an earlier one.
    for (const auto& [set_key_id, set_item] : item.on_match) {
      sql += endpoint_property_write_sql(found, set_key_id, set_item);
    }
    sql += fmt::format("DROP TABLE temp.{};\n", found);
  }
  // Follows ON CREATE and ON MATCH, so a SET after the MERGE has the last word on a property they
  // also wrote. It covers new and found nodes alike.
  for (const auto& [set_key_id, set_item] : item.items) {
    sql += endpoint_property_write_sql(endpoint, set_key_id, set_item);
  }
  // The cleanup comes last because the mapping steps above still read existing, missing and
  // created.
  for (const std::string* t : {&existing, &missing, &batch, &created}) {
    sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  }
  if (!kept_endpoint) sql += "DROP TABLE IF EXISTS temp." + endpoint + ";\n";
  return sql;
}

// Tries the cheap questions first and reads the rows only when the answer is still open. The bound
// rows table must be filled by then, as the probes and all three scripts read it.
Status<StorageError> run_bulk_node_merge(const Connection& conn, const NodeMergeItem& item,
                                         const std::optional<std::string>& endpoint) {
  const auto run = [&](const std::string& sql) -> Status<StorageError> {
    // The batch reports its failure as text only, so it is wrapped under the generic SQLite error
    // code with the text kept.
    if (auto ran = exec_sql_batch(conn, sql); !ran) {
      return Err(StorageError::sqlite(SQLITE_ERROR, SQLITE_ERROR, std::move(ran).error()));
    }
    return {};
  };
  // ON items and SET items that collide on a key are handled by the general script alone, so the
  // probes are skipped for them.
  bool general = !bnm_sets_are_separate(item) || !item.on_create.empty() || !item.on_match.empty();
  if (!general) {
    // With no node under the labels no key can match, which saves the probe over all rows when a
    // label is loaded for the first time.
    auto labelled = bnm_ask(conn, fmt::format("SELECT EXISTS(SELECT 1 FROM node WHERE label_group_id IN ({}) LIMIT 1)",
                                              label_groups_with_all_sql(item.label_ids)));
    if (!labelled) return Err(std::move(labelled).error());
    if (*labelled) {
      auto found = bnm_ask(conn, existing_key_probe_sql(item));
      if (!found) return Err(std::move(found).error());
      general = *found;
    }
  }
  // A fact about the source rows can settle distinctness without SQL; it is available only when
  // prepare_bulk_node_merge_item recorded the rows and the field.
  const RowFact known = item.key_rows ? row_field_distinct(*item.key_rows, item.key_field) : RowFact::Unknown;
  // Keys known distinct need no grouping.
  if (general) return run(bulk_node_merge_sql(item, endpoint, known == RowFact::Yes));
  bool distinct = known == RowFact::Yes;
  // Asked only when unknown. A known answer other than Yes goes straight to the grouped script,
  // and the general script above groups for itself.
  if (known == RowFact::Unknown) {
    auto checked = keys_distinct_in_rows(conn, item);
    if (!checked) return Err(std::move(checked).error());
    distinct = *checked;
  }
  return run(distinct ? bulk_node_merge_unique_sql(item, endpoint) : bulk_node_merge_grouped_sql(item, endpoint));
}

// Resolves each name of the pattern and its items to an id, and may write labels, keys and the
// label group on the way. Callers must have settled the shape before, and the pattern must have at
// least one property, as its first is taken as the merge key.
Result<NodeMergeItem, std::string> prepare_bulk_node_merge_item(Database& db, const BoundRowPrefix& prefix,
                                                                const qa::NodePattern& pattern, BoundValue value,
                                                                std::vector<BoundSetItem> items,
                                                                std::vector<BoundSetItem> on_create,
                                                                std::vector<BoundSetItem> on_match) {
  std::vector<std::string_view> labels(pattern.labels.begin(), pattern.labels.end());
  std::sort(labels.begin(), labels.end());
  const std::string_view merge_key[] = {pattern.properties.front().key};
  // The views point into the pattern and the items' keys, so the items may be moved only after the
  // ids have been fetched.
  std::vector<std::string_view> keys{merge_key[0]};
  for (const auto* list : {&items, &on_create, &on_match}) {
    for (const BoundSetItem& item : *list) keys.push_back(item.key);
  }
  std::sort(keys.begin(), keys.end());
  auto ids = ensure_bulk_write_ids(db.connection(), db.catalog(), labels, keys, {});
  if (!ids) return Err(dict_ensure_error_text(std::move(ids).error()));
  NodeMergeItem out;
  out.label_ids = sorted_unique_ids(ids->label_ids);
  auto group = label_group_ensure(db.connection(), out.label_ids);
  if (!group) return Err(storage_error_to_text(group.error()));
  out.group_id = *group;
  out.key_id = ids->first_keys.at(std::string(merge_key[0]));
  out.key = std::string(merge_key[0]);
  // Distinctness of a field says something about the merge key only when the key is that field
  // unchanged, so constants and computed values leave key_rows unset.
  if (value.fields.size() == 1 && !value.constant && !value.computed && prefix.rows) {
    out.key_rows = prefix.rows;
    out.key_field = value.fields.front();
  }
  // May be empty; existing_key_probe_sql then falls back to the prefix index.
  auto index = text_eq_index_name(db.connection(), out.key_id);
  if (!index) return Err(storage_error_to_text(index.error()));
  out.text_eq_index = std::move(*index);
  out.value = std::move(value);
  const auto with_ids = [&](std::vector<BoundSetItem>& list, std::vector<std::pair<std::int64_t, BoundSetItem>>& to) {
    for (BoundSetItem& item : list) {
      // The id is looked up before the move, which empties the item's key. The order of the items
      // is kept, as the general script applies them in turn.
      const std::int64_t key_id = ids->first_keys.at(item.key);
      to.emplace_back(key_id, std::move(item));
    }
  };
  with_ids(items, out.items);
  with_ids(on_create, out.on_create);
  with_ids(on_match, out.on_match);
  return out;
}

Result<std::optional<StatementPlan>, std::string> bulk_node_merge_plan(Database& db,
                                                                        std::span<const qa::Clause> clauses,
                                                                        const BoundRowPrefix& prefix) {
  auto shape = bnm_shape(clauses, prefix);
  if (!shape) return std::optional<StatementPlan>();
  // Collected before the items are moved into prepare_bulk_node_merge_item; these values decide
  // which names the bind op has to supply.
  std::vector<BoundValue> read{shape->value};
  for (const auto* list : {&shape->items, &shape->on_create, &shape->on_match}) {
    for (const BoundSetItem& item : *list) read.push_back(item.value);
  }
  auto item = prepare_bulk_node_merge_item(db, prefix, *shape->node, shape->value, std::move(shape->items),
                                           std::move(shape->on_create), std::move(shape->on_match));
  if (!item) return Err(std::move(item).error());
  Op bind = bind_source_op(prefix, collect_required_names(read));
  std::optional<std::string> written;
  // The row and node table takes the name from which the RETURN reads, and endpoint_key adds the
  // stored merge key to it, so that value is at hand without another lookup.
  if (prefix.keep_written) {
    written = bulk_written_name_sql();
    item->endpoint_key = true;
  }
  return std::optional<StatementPlan>(bulk_write_plan(
      std::move(bind), Op{Op::Callback{node_merge_callback(std::move(*item), std::move(written))}}));
}

}  // namespace nuxo::core
