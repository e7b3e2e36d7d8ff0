#include "core/backends/default/runtime/bulk_node_merge.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <variant>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bulk_write_batch.h"
#include "core/backends/default/runtime/endpoint_property_write.h"
#include "core/backends/default/runtime/graph_shape.h"
#include "core/backends/default/runtime/label_groups.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/label_group_lists.h"
#include "core/database/database.h"
#include "core/database/sql_exec.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

std::string bnm_table(std::string_view suffix) {
  return sql_quote_ident("__nuxo_bulk_node_merge_" + std::string(suffix));
}

struct BnmShape {
  const qa::NodePattern* node = nullptr;
  std::string key;
  BoundValue value;
  std::vector<BoundSetItem> items;
};

std::optional<BnmShape> bnm_shape(std::span<const qa::Clause> clauses, const BoundRowPrefix& prefix) {
  if (clauses.size() <= prefix.next) return std::nullopt;
  const auto* merge = std::get_if<qa::Merge>(&clauses[prefix.next].node);
  if (merge == nullptr || !merge->on_create_set.empty() || !merge->on_match_set.empty() || merge->pattern.var ||
      merge->pattern.pattern.size() != 1) {
    return std::nullopt;
  }
  BnmShape shape;
  shape.node = std::get_if<qa::NodePattern>(&merge->pattern.pattern.front().node);
  if (shape.node == nullptr || shape.node->labels.empty() || shape.node->properties.size() != 1) return std::nullopt;
  auto field = row_field_of(shape.node->properties.front().value, prefix);
  if (!field) return std::nullopt;
  shape.key = shape.node->properties.front().key;
  shape.value = BoundValue{{std::move(*field)}, std::nullopt};
  const auto rest = clauses.subspan(prefix.next + 1);
  if (rest.empty()) return shape;
  if (!shape.node->var) return std::nullopt;
  auto items = bound_rows_set_items(rest, *shape.node->var, prefix, /*allow_coalesce=*/true);
  if (!items) return std::nullopt;
  std::vector<std::string> keys{shape.key};
  for (const BoundSetItem& item : *items) {
    // One write per key, and never the merge key itself.
    if (std::find(keys.begin(), keys.end(), item.key) != keys.end()) return std::nullopt;
    keys.push_back(item.key);
  }
  shape.items = std::move(*items);
  return shape;
}

// A NULL key fails here, before anything is written.
std::string null_key_check_sql(const std::string& key_check, const std::string& value, const std::string& rows) {
  return fmt::format(
      "CREATE TEMP TABLE {0}(value NOT NULL);\nINSERT INTO {0}(value)\nSELECT v FROM (SELECT {1} AS v FROM {2} AS b) "
      "WHERE v IS NULL LIMIT 1;\nDROP TABLE temp.{0};\n",
      key_check, value, rows);
}

// The count of new nodes in `batch` added to every label of the item.
std::string node_scope_sql(const std::string& batch, const std::string& labels) {
  return fmt::format(
      "INSERT INTO graph_shape_node_scope(label_id, owner_count)\nSELECT labels.label_id, batch.owner_count\n"
      "FROM {0} AS batch\nCROSS JOIN {1} AS labels\nWHERE batch.owner_count > 0\nON CONFLICT(label_id) DO UPDATE\n"
      "  SET owner_count = owner_count + excluded.owner_count;\n",
      batch, labels);
}

std::string endpoint_index_sql(const std::string& endpoint) {
  return fmt::format("CREATE INDEX temp.{0} ON {1}(__bind_rowid);\n",
                     sql_quote_ident(endpoint.substr(1, endpoint.size() - 2) + "_bind_rowid"), endpoint);
}

// Every row's key is new and no two are equal: one node per row in row
// order, holding its key; nothing is looked up.
std::string bulk_node_merge_unique_sql(const NodeMergeItem& item) {
  const std::string rows = bound_rows_table_sql();
  const std::string key_check = bnm_table("key_check");
  const std::string batch = bnm_table("batch");
  const std::string unique_map = bnm_table("unique_map");
  const std::string endpoint = bnm_table("endpoint");
  const std::string value = bulk_value_sql(item.value);
  std::string sql;
  for (const std::string* t : {&key_check, &batch, &unique_map, &endpoint}) {
    sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  }
  sql += null_key_check_sql(key_check, value, rows);
  sql += fmt::format(
      "INSERT INTO node(label_group_id)\nSELECT {0} FROM {1} AS b ORDER BY b.rowid;\n"
      "CREATE TEMP TABLE {2}(first_node_id INTEGER NOT NULL, owner_count INTEGER NOT NULL);\n"
      "INSERT INTO {2}(first_node_id, owner_count)\nSELECT\n  last_insert_rowid() - changes() + 1,\n  changes();\n"
      "CREATE TEMP TABLE {3}(__bind_rowid INTEGER PRIMARY KEY, node_id INTEGER NOT NULL, value NOT NULL) "
      "WITHOUT ROWID;\n"
      "INSERT INTO {3}(__bind_rowid, node_id, value)\n"
      "SELECT b.rowid, batch.first_node_id - 1 + ROW_NUMBER() OVER (ORDER BY b.rowid), {4}\n"
      "FROM {1} AS b CROSS JOIN {2} AS batch;\n",
      item.group_id, rows, batch, unique_map, value);
  sql += node_scope_sql(batch, label_ids_values_sql(item.label_ids));
  sql += fmt::format(
      "INSERT INTO node_property(node_id, key_id, value)\nSELECT node_id, {0}, value FROM {1} WHERE true\n"
      "ORDER BY node_id\nON CONFLICT(node_id, key_id) DO UPDATE SET value = excluded.value;\n",
      item.key_id, unique_map);
  sql += node_property_shape_delta_sql("SELECT node_id, value FROM " + unique_map, item.key_id, +1);
  if (!item.items.empty()) {
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(__bind_rowid INTEGER NOT NULL, node_id INTEGER NOT NULL, label_group_id INTEGER NOT "
        "NULL);\n"
        "INSERT INTO {0}(__bind_rowid, node_id, label_group_id)\nSELECT __bind_rowid, node_id, {1} FROM {2};\n",
        endpoint, item.group_id, unique_map);
    sql += endpoint_index_sql(endpoint);
    for (const auto& [set_key_id, set_item] : item.items) {
      sql += endpoint_property_write_sql(endpoint, set_key_id, set_item);
    }
  }
  for (const std::string* t : {&batch, &unique_map, &endpoint}) sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  return sql;
}

// Chooses the batch when the statement runs: the unique batch when the rows'
// keys are known distinct and no node has the item's labels yet.
RuntimeCallback node_merge_callback(NodeMergeItem item) {
  return [item = std::move(item)](const Connection& conn) -> Status<StorageError> {
    bool labelled_nodes = false;
    {
      // Finalised before the batch runs: an open read would lock its DROPs.
      auto stmt = conn.prepare(fmt::format("SELECT EXISTS(SELECT 1 FROM node WHERE label_group_id IN ({}) LIMIT 1)",
                                           label_groups_with_all_sql(item.label_ids)));
      if (!stmt) return Err(std::move(stmt).error());
      auto row = stmt->step();
      if (!row) return Err(std::move(row).error());
      labelled_nodes = *row && stmt->column_int64(0) != 0;
    }
    auto ran = exec_sql_batch(
        conn, labelled_nodes ? bulk_node_merge_sql(item, std::nullopt) : bulk_node_merge_unique_sql(item));
    if (!ran) return Err(StorageError::sqlite(SQLITE_ERROR, SQLITE_ERROR, std::move(ran).error()));
    return {};
  };
}

}  // namespace

std::string bulk_node_merge_sql(const NodeMergeItem& item, const std::optional<std::string>& kept_endpoint) {
  const std::int64_t group_id = item.group_id;
  const std::vector<std::int64_t>& label_ids = item.label_ids;
  const std::int64_t key_id = item.key_id;
  const std::string rows = bound_rows_table_sql();
  const std::string key_check = bnm_table("key_check");
  const std::string existing = bnm_table("existing");
  const std::string missing = bnm_table("missing");
  const std::string batch = bnm_table("batch");
  const std::string created = bnm_table("created");
  const std::string endpoint = kept_endpoint ? *kept_endpoint : bnm_table("endpoint");
  const std::string value = bulk_value_sql(item.value);
  const std::string labels = label_ids_values_sql(label_ids);

  std::string sql;
  for (const std::string* t : {&key_check, &existing, &missing, &batch, &created, &endpoint}) {
    sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  }
  sql += null_key_check_sql(key_check, value, rows);
  NodeKeyLookup lookup{key_id, value, label_ids, {}};
  sql += bound_row_node_candidates_sql(existing, lookup);
  sql += fmt::format(
      "CREATE TEMP TABLE {0}(__first_bind_rowid INTEGER PRIMARY KEY, value NOT NULL) WITHOUT ROWID;\n"
      "INSERT INTO {0}(__first_bind_rowid, value)\n"
      "SELECT min(rid), v FROM (\n  SELECT b.rowid AS rid, {1} AS v FROM {2} AS b\n"
      "  WHERE NOT EXISTS (SELECT 1 FROM {3} AS e WHERE e.__bind_rowid = b.rowid)\n)\n"
      "GROUP BY {4}, v;\n"
      "INSERT INTO node(label_group_id)\nSELECT {5}\nFROM {0}\nORDER BY __first_bind_rowid;\n"
      "CREATE TEMP TABLE {6}(first_node_id INTEGER NOT NULL, owner_count INTEGER NOT NULL);\n"
      "-- The new nodes hold one contiguous id range in the order of their first rows.\n"
      "INSERT INTO {6}(first_node_id, owner_count)\nSELECT\n  last_insert_rowid() - changes() + 1,\n  changes();\n"
      "CREATE TEMP TABLE {7}(__first_bind_rowid INTEGER PRIMARY KEY, value NOT NULL, node_id INTEGER NOT NULL) "
      "WITHOUT ROWID;\n"
      "INSERT INTO {7}(__first_bind_rowid, value, node_id)\n"
      "SELECT m.__first_bind_rowid, m.value,\n"
      "  batch.first_node_id - 1 + ROW_NUMBER() OVER (ORDER BY m.__first_bind_rowid)\n"
      "FROM {0} AS m CROSS JOIN {6} AS batch;\n"
      "CREATE INDEX temp.{8} ON {7}(value);\n",
      missing, value, rows, existing, value_class_sql("v"), group_id, batch, created,
      sql_quote_ident("__nuxo_bulk_node_merge_created_value"));
  sql += node_scope_sql(batch, labels);
  sql += fmt::format(
      "INSERT INTO node_property(node_id, key_id, value)\nSELECT node_id, {0}, value FROM {1} WHERE true\n"
      "ORDER BY node_id\nON CONFLICT(node_id, key_id) DO UPDATE SET value = excluded.value;\n",
      key_id, created);
  sql += node_property_shape_delta_sql("SELECT node_id, value FROM " + created, key_id, +1);
  if (kept_endpoint || !item.items.empty()) {
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(__bind_rowid INTEGER NOT NULL, node_id INTEGER NOT NULL, label_group_id INTEGER NOT "
        "NULL);\n"
        "INSERT INTO {0}(__bind_rowid, node_id, label_group_id)\nSELECT __bind_rowid, node_id, label_group_id FROM "
        "{1};\n"
        "INSERT INTO {0}(__bind_rowid, node_id, label_group_id)\nSELECT k.rid, c.node_id, {2}\n"
        "FROM (SELECT b.rowid AS rid, {3} AS v FROM {4} AS b\n"
        "      WHERE NOT EXISTS (SELECT 1 FROM {1} AS e WHERE e.__bind_rowid = b.rowid)) AS k\n"
        "JOIN {5} AS c ON c.value = k.v;\n",
        endpoint, existing, group_id, value, rows, created);
    sql += endpoint_index_sql(endpoint);
    for (const auto& [set_key_id, set_item] : item.items) {
      sql += endpoint_property_write_sql(endpoint, set_key_id, set_item);
    }
  }
  for (const std::string* t : {&existing, &missing, &batch, &created}) {
    sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  }
  if (!kept_endpoint) sql += "DROP TABLE IF EXISTS temp." + endpoint + ";\n";
  return sql;
}

Result<NodeMergeItem, std::string> prepare_bulk_node_merge_item(Database& db, const qa::NodePattern& pattern,
                                                                BoundValue value, std::vector<BoundSetItem> items) {
  std::vector<std::string_view> labels(pattern.labels.begin(), pattern.labels.end());
  std::sort(labels.begin(), labels.end());
  const std::string_view merge_key[] = {pattern.properties.front().key};
  std::vector<std::string_view> keys{merge_key[0]};
  for (const BoundSetItem& item : items) keys.push_back(item.key);
  std::sort(keys.begin(), keys.end());
  auto ids = ensure_bulk_write_ids(db.connection(), db.catalog(), labels, keys, {});
  if (!ids) return Err(dict_ensure_error_text(std::move(ids).error()));
  NodeMergeItem out;
  out.label_ids = sorted_unique_ids(ids->label_ids);
  auto group = label_group_ensure(db.connection(), out.label_ids);
  if (!group) return Err(storage_error_to_text(group.error()));
  out.group_id = *group;
  out.key_id = ids->first_keys.at(std::string(merge_key[0]));
  out.value = std::move(value);
  for (BoundSetItem& item : items) {
    const std::int64_t key_id = ids->first_keys.at(item.key);
    out.items.emplace_back(key_id, std::move(item));
  }
  return out;
}

Result<std::optional<StatementPlan>, std::string> bulk_node_merge_plan(Database& db,
                                                                        std::span<const qa::Clause> clauses,
                                                                        const BoundRowPrefix& prefix) {
  auto shape = bnm_shape(clauses, prefix);
  if (!shape) return std::optional<StatementPlan>();
  std::vector<BoundValue> read{shape->value};
  for (const BoundSetItem& item : shape->items) read.push_back(item.value);
  const RowFact keys_distinct = row_field_distinct(prefix, shape->value.fields.front());
  auto item = prepare_bulk_node_merge_item(db, *shape->node, shape->value, std::move(shape->items));
  if (!item) return Err(std::move(item).error());
  Op bind = bind_source_op(prefix, collect_required_names(read));
  if (keys_distinct != RowFact::Yes) {
    return std::optional<StatementPlan>(bulk_write_plan(std::move(bind), bulk_node_merge_sql(*item, std::nullopt)));
  }
  return std::optional<StatementPlan>(
      bulk_write_plan(std::move(bind), Op{Op::Callback{node_merge_callback(std::move(*item))}}));
}

}  // namespace nuxo::core
