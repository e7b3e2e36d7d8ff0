/*
 * Builds the SQL scripts that carry MERGE results back into the binds rows and apply the ON CREATE
 * and ON MATCH items. Both uses start from numbered_rows_sql, which joins the pick table to the
 * binds rows: merge_assignments makes a subset table from it for the items, and merge_rebind_sql
 * makes the replacement binds table. The pick's "__src_rn" refers to the numbering of the old
 * binds table, so the assignments must be emitted before the rebuild. Within an assignment,
 * statistics are written before the property table changes, because the old values are read from
 * that table. The functions run nothing themselves: they return SQL or append it to `ops`, and
 * aliases drawn from the shared counter name their temporary tables.
 */
#include "core/backends/default/staged/merge_assignments.h"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/sql/bound_constants.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/bound_constants.h"
#include "core/backends/default/staged/merge_row_order.h"
#include "core/backends/default/staged/property_upserts.h"
#include "core/backends/default/staged/set_from_binds.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/backends/default/staged/write_batches.h"

namespace nuxo::core {
namespace {

// The columns are declared BLOB so that SQLite applies no affinity and each value keeps its
// storage class: the text '1' stays text and the integer 1 stays an integer. `table` goes into the
// SQL unquoted, so it must be a plain identifier.
std::string create_like_sql(const WriteBinds& binds, const std::string& table) {
  std::vector<std::string> defs{"\"__rn\" INTEGER PRIMARY KEY"};
  for (const BindColumn& column : binds.schema.columns) defs.push_back(sql_quote_ident(column.name) + " BLOB");
  return fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  {1}\n) WITHOUT ROWID;\n", table,
                     join_sql(defs, ",\n  "));
}

// `table` filled with the binds rows that the rows `order` ("__src_rn",
// "__ord") name, numbered in that order; a row with a pick row takes the
// picked id into the pick's bound column. Only the two numbers are sorted:
// the binds columns, which may hold long values, are read once, in place.
std::string numbered_rows_sql(const WriteBinds& binds, const MergePick& pick, const std::string& table,
                              std::string_view order) {
  // `cols` and `values` are filled in step, since the INSERT pairs them by position. Both begin
  // with "__rn", which comes from the new numbering and not from the binds row.
  std::vector<std::string> cols{"\"__rn\""};
  std::vector<std::string> values{"o.\"__rn\""};
  for (const BindColumn& column : binds.schema.columns) {
    const std::string q = sql_quote_ident(column.name);
    cols.push_back(q);
    const bool picked = pick.bound_column && column.name == *pick.bound_column;
    // The LEFT JOIN gives a NULL pick id for a row without a pick, and COALESCE then leaves the
    // value the binds row already had.
    values.push_back(picked ? "COALESCE(p." + pick.id_column + ", b." + q + ")" : "b." + q);
  }
  // Numbering follows the source row first and the pick ordinal second, so the rows expanded from
  // one source row stay together. For example, the pairs (1,1), (1,2) and (3,1) become rows 1, 2
  // and 3, and binds row 1 is copied twice.
  return fmt::format(
      "{0}INSERT INTO {1}({2})\nSELECT\n  {3}\nFROM (\n  SELECT\n    s.\"__src_rn\",\n    s.\"__ord\",\n"
      "    ROW_NUMBER() OVER (ORDER BY s.\"__src_rn\", s.\"__ord\") AS \"__rn\"\n  FROM (\n{4}\n  ) s\n) o\n"
      "JOIN {5} b\n  ON b.\"__rn\" = o.\"__src_rn\"\nLEFT JOIN {6} p\n  ON p.\"__src_rn\" = o.\"__src_rn\"\n"
      " AND p.\"__ord\" = o.\"__ord\";\n",
      create_like_sql(binds, table), table, join_sql(cols, ", "), join_sql(values, ",\n  "), order,
      sql_quote_ident(binds.table), pick.table);
}

// var.key = value over the subset: the last row of an entity wins, a NULL
// removes the property.
Status<QueryError> assign(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds,
                          const std::string& subset, const MergeSetProperty& item, std::vector<Op>& ops) {
  const std::string column = item.var + "__id";
  if (binds.schema.find(column) == nullptr) return Err(msg::bind_column_missing(column));
  auto key = key_id_for(ctx.ids.property_keys, item.key);
  if (!key) return Err(std::move(key).error());
  RowPropertyJoins joins;
  std::vector<BoundBlob> blobs;
  std::string value;
  // The value as read from the window table w: a bound value, the same for
  // every row, is read from its parameter rather than copied there.
  std::string read = "w.value";
  // A bound constant leaves `joins` empty, so the window is then filled from the subset table
  // alone.
  if (auto bound = bound_constant_sql(item.value, blobs)) {
    read = std::move(*bound);  // already in storage form
    // A filler for the window's value column. The later statements use `read`, which is the
    // parameter expression here, so the 0 never reaches a property or a statistic.
    value = "0";
  } else {
    BoundConstants constants;
    auto lowered =
        lower_write_expr_row_aware(ctx.ids.property_keys, binds.scope, binds.schema, "b", joins, item.value, &constants);
    if (!lowered) return Err(std::move(lowered).error());
    // Stored values and their statistics must share one form, so the conversion happens before the
    // value enters the window.
    value = canonical_value_case_sql(*lowered);
    blobs = constants.take();
  }
  std::string joined;
  for (const std::string& join : joins.joins) joined += join + "\n";
  const std::string owner = item.edge ? "edge" : "node";
  const std::string window = next_alias_name(counter, "__merge_set_win");
  // The window holds one row per entity and key. Rows are inserted in "__rn" order and OR REPLACE
  // overwrites on the primary key, which is what makes the last row win: if rows 1 and 4 both
  // reach entity 7 with 'a' and 'b', the window keeps (7, key, 'b'). Rows whose entity is NULL are
  // left out, as owner_id cannot be NULL.
  std::string sql = fmt::format(
      "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  owner_id INTEGER NOT NULL,\n  key_id INTEGER NOT NULL,\n"
      "  value,\n  PRIMARY KEY(owner_id, key_id)\n) WITHOUT ROWID;\n"
      "INSERT OR REPLACE INTO {0}(owner_id, key_id, value)\nSELECT b.{1}, {2}, {3}\nFROM {4} b\n{5}"
      "WHERE b.{1} IS NOT NULL\nORDER BY b.\"__rn\";\n",
      window, sql_quote_ident(column), *key, value, sql_quote_ident(subset), joined);
  // Must come before the DELETE and the upsert: the first delta takes away the values still
  // stored, the second adds the new ones. Changing a property from 5 to 'x' counts -1 for integer
  // and +1 for text. An entity that several rows reach counts once, because the window has one row
  // for it.
  if (ctx.graph_shape_enabled) {
    // The window leads: the values it replaces are read by key, not found
    // by a walk of every stored property.
    sql += merge_property_delta_sql(item.edge,
                                    fmt::format("SELECT p.{0}_id AS owner_id, p.key_id, p.value\nFROM {1} w\n"
                                                "CROSS JOIN {0}_property p ON p.{0}_id = w.owner_id AND p.key_id = w.key_id",
                                                owner, window),
                                    "-");
    sql += merge_property_delta_sql(
        item.edge, fmt::format("SELECT w.owner_id, w.key_id, {} AS value FROM {} w", read, window), "");
  }
  // With a bound constant the test is the same for the whole window, so it removes the property
  // from every entity there or from none.
  sql += fmt::format(
      "DELETE FROM {1}_property\nWHERE ({1}_id, key_id) IN (SELECT w.owner_id, w.key_id FROM {0} w WHERE {2} IS "
      "NULL);\n",
      window, owner, read);
  sql += upsert_properties_sql(
      owner, fmt::format("SELECT w.owner_id AS {0}_id, w.key_id, {2} AS value FROM {1} w", owner, window, read));
  // The whole script is one op, so each statement that mentions a bound parameter has the blobs at
  // hand.
  push_exec_sql(ops, std::move(sql), std::move(blobs));
  return {};
}

}  // namespace

// For a blob the tag is its first byte in hex, so a blob that begins with byte 0x03 gets '03'.
// Other storage classes get the empty string, since typeof() is recorded beside the tag.
std::string merge_value_tag_sql(std::string_view v) {
  return fmt::format("CASE WHEN typeof({0}) = 'blob' THEN hex(substr({0}, 1, 1)) ELSE '' END", v);
}

// `select` is placed inside a WITH clause and so must not end in a semicolon. The join to the
// label group repeats a value for each label of its node: a node with labels 4 and 9 adds one to
// both counts, and a node without labels counts under label 0. `sign` stands directly before
// COUNT(*), so "-" negates the delta.
std::string merge_property_delta_sql(bool edge, const std::string& select, std::string_view sign) {
  if (!edge) {
    return fmt::format(
        "INSERT INTO __nuxo_gs_node_property_delta(label_id, key_id, storage_class, tag, delta)\nWITH __src AS (\n"
        "{0}\n)\nSELECT\n  COALESCE(lgm.type_id, 0) AS label_id,\n  s.key_id,\n  typeof(s.value) AS storage_class,\n"
        "  {1} AS tag,\n  {2}COUNT(*) AS delta\nFROM __src s\nJOIN node AS n ON n.id = s.owner_id\n"
        "LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id\nWHERE s.value IS NOT NULL\n"
        "GROUP BY\n  COALESCE(lgm.type_id, 0),\n  s.key_id,\n  typeof(s.value),\n  {1};\n",
        select, merge_value_tag_sql("s.value"), sign);
  }
  // A relationship counts once for each pair of a source label and a target label: two source
  // labels and three target labels give six rows. An end without labels takes part as label 0.
  return fmt::format(
      "INSERT INTO __nuxo_gs_edge_property_delta(\n  type_id, source_label_id, target_label_id, key_id, storage_class, "
      "tag, delta\n)\nWITH __src AS (\n{0}\n)\nSELECT\n  e.type_id,\n  COALESCE(src_lgm.type_id, 0) AS source_label_id,\n"
      "  COALESCE(dst_lgm.type_id, 0) AS target_label_id,\n  s.key_id,\n  typeof(s.value) AS storage_class,\n"
      "  {1} AS tag,\n  {2}COUNT(*) AS delta\nFROM __src s\nJOIN edge AS e ON e.id = s.owner_id\n{3}"
      "WHERE s.value IS NOT NULL\nGROUP BY\n  e.type_id,\n  COALESCE(src_lgm.type_id, 0),\n"
      "  COALESCE(dst_lgm.type_id, 0),\n  s.key_id,\n  typeof(s.value),\n  {1};\n",
      select, merge_value_tag_sql("s.value"), sign, kMergeEdgeEndJoins);
}

// Materializes the chosen rows once, with the picked id in place, and lets the items work on that
// table. An error can come after ops were already appended, so a caller that gets one must not run
// `ops`.
Status<QueryError> merge_assignments(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds,
                                     const MergePick& pick, std::string_view prefix, std::string_view cond,
                                     const std::vector<MergeSetItem>& items, std::vector<Op>& ops) {
  if (items.empty()) return {};
  const std::string subset = next_alias_name(counter, prefix);
  push_exec_sql(ops, numbered_rows_sql(binds, pick, subset,
                                       fmt::format("    SELECT p.\"__src_rn\", p.\"__ord\"\n    FROM {} p\n"
                                                   "    WHERE {}",
                                                   pick.table, cond)));
  // The subset has the columns of the binds table, so the same schema and scope describe it.
  const WriteBinds rows{subset, binds.schema, binds.scope};
  // Assignments applied together: the whole list when it holds only
  // property assignments, else each item on its own, in order.
  const auto apply = [&](const std::vector<const MergeSetProperty*>& group) -> Status<QueryError> {
    const MergeRowOrder order = merge_row_order(binds.scope, group);
    // Set-wise assignment handles one property at a time over all rows. Where merge_row_order asks
    // for another order, the whole group is handed over to be applied row by row.
    if (order != MergeRowOrder::SetWise) return assign_in_row_order(ctx, counter, rows, group, order, ops);
    for (const MergeSetProperty* property : group) {
      if (auto ok = assign(ctx, counter, binds, subset, *property, ops); !ok) return ok;
    }
    return {};
  };
  std::vector<const MergeSetProperty*> properties;
  for (const MergeSetItem& item : items) {
    if (const auto* property = std::get_if<MergeSetProperty>(&item)) properties.push_back(property);
  }
  // A mixed list is split into single items so that a later item sees what the earlier ones wrote,
  // whichever kind they are.
  if (properties.size() == items.size()) return apply(properties);
  for (const MergeSetItem& item : items) {
    const auto* property = std::get_if<MergeSetProperty>(&item);
    auto ok = property != nullptr ? apply({property})
                                  : apply_set_item(ctx, counter, rows, std::get<IRSetItemT>(item), ops);
    if (!ok) return ok;
  }
  return {};
}

// A row must not both satisfy `pass_through` and have a pick row, or it would appear twice or
// more. Example: with picks (1,1), (1,2), (3,1) and row 2 passing through, the new table has four
// rows, from source rows 1, 1, 2 and 3. The rebuilt table then takes the old name, so later
// statements find it there, but the pick's "__src_rn" no longer fits its numbering.
std::string merge_rebind_sql(std::uint64_t& counter, const WriteBinds& binds, const MergePick& pick,
                             std::string_view prefix, std::string_view pass_through) {
  const std::string rebuilt = next_alias_name(counter, prefix);
  const std::string table = sql_quote_ident(binds.table);
  // Rows that take no part pass through unchanged (no pick row has "__ord"
  // 0); participating rows are expanded and rebound from the pick.
  const std::string order = fmt::format(
      "    SELECT b.\"__rn\" AS \"__src_rn\", 0 AS \"__ord\"\n    FROM {0} b\n    WHERE {1}\n    UNION ALL\n"
      "    SELECT p.\"__src_rn\", p.\"__ord\"\n    FROM {2} p",
      table, pass_through, pick.table);
  return numbered_rows_sql(binds, pick, rebuilt, order) +
         fmt::format("DROP TABLE {0};\nALTER TABLE {1} RENAME TO {0};\n", table, rebuilt);
}

}  // namespace nuxo::core
