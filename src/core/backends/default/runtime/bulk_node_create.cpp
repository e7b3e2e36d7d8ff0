/*
 * Turns a CREATE of one node over bound rows into a single SQL batch. bulk_node_create_plan first
 * matches the CREATE clause and the SET after it against what the batch can express, and answers
 * with no plan before any dictionary write if they do not fit. It then obtains the dictionary ids
 * and the label group and hands them to bnc_batch_sql, which writes the script: nodes, their id
 * range, label counts, the table kept for the RETURN, then properties and their counts. The steps
 * share the rowid order of the bound rows, from which the node ids are computed.
 */
#include "core/backends/default/runtime/bulk_node_create.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bulk_row_count.h"
#include "core/backends/default/runtime/bulk_row_return.h"
#include "core/backends/default/runtime/bulk_write_batch.h"
#include "core/backends/default/runtime/graph_shape.h"
#include "core/backends/default/runtime/label_groups.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

// A property to store, from the pattern's map or from a SET item. The key stays a name here,
// because ids are requested only once the whole shape is accepted.
struct BncProperty {
  std::string key;
  BoundValue value;
};

// The node pattern of CREATE (n:L {...}) with one pattern of one node.
const qa::NodePattern* bnc_created_node(const qa::Clause& clause) {
  // CREATE (a), (b) fails on the pattern count, (a)-[r]->(b) on the element count, and a variable
  // on the pattern itself is refused too.
  const auto* create = std::get_if<qa::Create>(&clause.node);
  if (create == nullptr || create->patterns.size() != 1) return nullptr;
  const qa::Pattern& pattern = create->patterns.front();
  if (pattern.var || pattern.pattern.size() != 1) return nullptr;
  return std::get_if<qa::NodePattern>(&pattern.pattern.front().node);
}

// label_ids must not be empty, because the counts come from a join against it; the caller passes
// the single id 0 for a node without labels.
std::string bnc_batch_sql(std::int64_t group_id, std::span<const std::int64_t> label_ids,
                          std::span<const std::pair<std::int64_t, BoundValue>> properties, bool keep_written) {
  const std::string batch = sql_quote_ident("__nuxo_bulk_node_create_batch");
  const std::string props = sql_quote_ident("__nuxo_bulk_node_create_props");
  const std::string rows = bound_rows_table_sql();
  const std::string labels = label_ids_values_sql(label_ids);
  // If three rows get the ids 41 to 43, last_insert_rowid() is 43 and changes() is 3, so
  // first_node_id is 43 - 3 + 1 = 41. With no rows changes() is 0, and the WHERE leaves the label
  // counts alone.
  std::string sql = fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\nDROP TABLE IF EXISTS temp.{1};\n"
      "INSERT INTO node(label_group_id)\nSELECT {2}\nFROM {3}\nORDER BY rowid;\n"
      "CREATE TEMP TABLE {0}(first_node_id INTEGER NOT NULL, owner_count INTEGER NOT NULL);\n"
      "-- Every bulk binding exposes dense one-based rowids. The node INSERT consumes\n"
      "-- that same order, and SQLite allocates a contiguous id range for the statement.\n"
      "-- Capture the range before another data-changing statement updates changes().\n"
      "INSERT INTO {0}(first_node_id, owner_count)\nSELECT\n  last_insert_rowid() - changes() + 1,\n  changes();\n"
      "\nINSERT INTO graph_shape_node_scope(label_id, owner_count)\nSELECT labels.label_id, batch.owner_count\n"
      "FROM {0} AS batch\nCROSS JOIN {4} AS labels\nWHERE batch.owner_count > 0\nON CONFLICT(label_id) DO UPDATE\n"
      "  SET owner_count = owner_count + excluded.owner_count;\n",
      batch, props, group_id, rows, labels);
  // Beside each row's node, the written table keeps the value of each key
  // (NULL where none is stored), up to kBulkWrittenValueKeys keys: the
  // RETURN reads them there, and the property rows are made from them, each
  // value computed once.
  std::string columns, values, source = fmt::format("{} AS b\nCROSS JOIN {} AS batch", rows, batch);
  // Row 3 of a batch starting at 41 is node 41 + 3 - 1 = 43. A gap in the rowids would shift each
  // later row onto a wrong node.
  std::string node_id = "batch.first_node_id + b.rowid - 1";
  // Past the key limit the written table holds row and node only, and the property step computes
  // the values from the bound rows.
  const bool held = keep_written && properties.size() <= kBulkWrittenValueKeys;
  if (held) {
    for (const auto& [key_id, value] : properties) {
      columns += ", " + bulk_written_value_column_sql(key_id);
      values += ",\n  " + bulk_value_sql(value);
    }
  }
  if (keep_written) {
    // The value columns depend on this statement's keys, so the table is rebuilt with them.
    // Without such columns no table is made here, and the INSERT below needs one that exists
    // already.
    if (!columns.empty()) {
      sql += fmt::format(
          "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {1}(__bind_rowid INTEGER NOT NULL, node_id INTEGER NOT NULL{2}, "
          "PRIMARY KEY(__bind_rowid, node_id)) WITHOUT ROWID;\n",
          bulk_written_table_sql(), bulk_written_name_sql(), columns);
    }
    sql += fmt::format(
        "INSERT INTO {0}(__bind_rowid, node_id{1})\nSELECT b.rowid, {2}{3}\nFROM {4} AS b\nCROSS JOIN temp.{5} AS batch\n"
        "ORDER BY b.rowid;\n",
        bulk_written_table_sql(), columns, node_id, values, rows, batch);
  }
  // The written rows carry node id and values, so the property step no longer joins the bound rows
  // with the batch.
  if (held) {
    source = bulk_written_table_sql() + " AS w";
    node_id = "w.node_id";
  }
  if (!properties.empty()) {
    // Each property becomes one ordinal line and one CASE arm. Key ids 7 and 9 give the lines (0,
    // 7) and (1, 9); every row is joined to both, and the CASE picks the value that belongs to the
    // ordinal.
    std::string arms, list;
    for (std::size_t i = 0; i < properties.size(); ++i) {
      if (i > 0) {
        arms += "\n";
        list += "\nUNION ALL\n";
      }
      arms += fmt::format("    WHEN {} THEN {}", i,
                          held ? "w." + bulk_written_value_column_sql(properties[i].first)
                               : bulk_value_sql(properties[i].second));
      list += fmt::format("SELECT {} AS __ordinal, {} AS key_id", i, properties[i].first);
    }
    // The values are gathered in the props table because two statements read them: the property
    // insert and the counts. A NULL value means no property and is left out of both. Counts are
    // split by label, key, storage class and, for blobs, the first byte in hex.
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(node_id INTEGER NOT NULL, key_id INTEGER NOT NULL, value);\n"
        "INSERT INTO {0}(node_id, key_id, value)\nSELECT\n  {2} AS node_id,\n"
        "  property.key_id AS key_id,\n  CASE property.__ordinal\n{1}\n  END AS value\nFROM {3}\n"
        "CROSS JOIN (\n{4}\n) AS property;\n"
        "INSERT INTO node_property(node_id, key_id, value)\nSELECT node_id, key_id, value\nFROM {0}\n"
        "WHERE value IS NOT NULL;\n"
        "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count)\n"
        "SELECT labels.label_id, p.key_id, typeof(p.value),\n"
        "  CASE WHEN typeof(p.value) = 'blob' THEN hex(substr(p.value, 1, 1)) ELSE '' END,\n  count(*)\n"
        "FROM {0} AS p\nCROSS JOIN {5} AS labels\nWHERE p.value IS NOT NULL\nGROUP BY 1, 2, 3, 4\n"
        "ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE\n"
        "  SET present_count = present_count + excluded.present_count;\nDROP TABLE IF EXISTS temp.{0};\n",
        props, arms, node_id, source, list, labels);
  }
  sql += fmt::format("DROP TABLE IF EXISTS temp.{0};\nDROP TABLE IF EXISTS temp.{1};\n", batch, props);
  return sql;
}

}  // namespace

Result<std::optional<StatementPlan>, std::string> bulk_node_create_plan(Database& db,
                                                                         std::span<const qa::Clause> clauses,
                                                                         const BoundRowPrefix& prefix) {
  const std::optional<StatementPlan> none;
  if (clauses.size() <= prefix.next) return none;
  const qa::NodePattern* node = bnc_created_node(clauses[prefix.next]);
  if (node == nullptr) return none;
  std::vector<BncProperty> properties;
  std::vector<std::string> keys;
  for (const qa::MapEntry& entry : node->properties) {
    auto value = bound_row_value_source(entry.value, prefix);
    // The batch has no order between two values of one key, so a repeated key is left to another
    // plan. The same holds below for a SET of a key the pattern already has.
    if (!value || std::find(keys.begin(), keys.end(), entry.key) != keys.end()) return none;
    keys.push_back(entry.key);
    properties.push_back(BncProperty{entry.key, std::move(*value)});
  }
  const auto rest = clauses.subspan(prefix.next + 1);
  if (!rest.empty()) {
    if (!node->var) return none;
    auto items = bound_rows_set_items(rest, *node->var, prefix, /*allow_coalesce=*/false);
    if (!items) return none;
    for (BoundSetItem& item : *items) {
      if (std::find(keys.begin(), keys.end(), item.key) != keys.end()) return none;
      keys.push_back(item.key);
      properties.push_back(BncProperty{std::move(item.key), std::move(item.value)});
    }
  }

  // These views point into the pattern and into keys, so keys must not grow or change until the
  // ids are fetched.
  std::vector<std::string_view> label_names(node->labels.begin(), node->labels.end());
  std::vector<std::string_view> key_names(keys.begin(), keys.end());
  std::sort(label_names.begin(), label_names.end());
  std::sort(key_names.begin(), key_names.end());
  // This can write to the dictionary, so each exit without a plan stands above it; from here on a
  // failure is an error.
  auto ids = ensure_bulk_write_ids(db.connection(), db.catalog(), label_names, key_names, {});
  if (!ids) return Err(dict_ensure_error_text(std::move(ids).error()));
  const std::vector<std::int64_t> label_ids = sorted_unique_ids(ids->label_ids);
  auto group = label_group_ensure(db.connection(), label_ids);
  if (!group) return Err(storage_error_to_text(group.error()));

  std::vector<std::pair<std::int64_t, BoundValue>> stored;
  std::vector<BoundValue> values;
  for (BncProperty& property : properties) {
    const auto key_id = ids->first_keys.find(property.key);
    if (key_id == ids->first_keys.end()) return Err(query_error_to_text(internal_error("property key id missing")));
    // Copied before the move on the next line empties it; the copies tell the bind op which names
    // to read.
    values.push_back(property.value);
    stored.emplace_back(key_id->second, std::move(property.value));
  }
  // A node without labels is counted under label id 0, while its label group is still made from
  // the empty list.
  const std::vector<std::int64_t> counted = label_ids.empty() ? std::vector<std::int64_t>{0} : label_ids;
  std::string batch = bnc_batch_sql(*group, counted, stored, prefix.keep_written);
  // One node, and one row reaching the RETURN, per row.
  if (prefix.count_rows) batch += bulk_row_count_sql("SELECT count(*) FROM " + bound_rows_table_sql());
  return std::optional<StatementPlan>(
      bulk_write_plan(bind_source_op(prefix, collect_required_names(values)), std::move(batch)));
}

}  // namespace nuxo::core
