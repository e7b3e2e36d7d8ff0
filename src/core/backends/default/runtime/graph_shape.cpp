/*
 * Builds the SQL script that folds signed count changes into the four graph_shape_* tables, and
 * applies single edge-property changes directly on a connection. graph_shape_flush_sql only
 * returns text: it walks kShapeTables, lets append_flush write the statements of each wanted kind,
 * and puts the dropping of triggers and temporary tables after them. The caller fills the delta
 * tables first and then runs the script. The remaining functions look up the scopes of one edge
 * and produce small SQL or tag texts, sharing no state with the flush.
 */
#include "core/backends/default/runtime/graph_shape.h"

#include <array>

#include "core/backends/default/sql/sql_text.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// Describes one statistics table to the flush. The columns in `keys` exist under the same names in
// the stats, delta and grouped tables, while `count` belongs to the stats table and the other two
// carry a signed "delta" column. `delete_sql` spells out its table and count column again, so it
// has to change together with `stats` and `count`.
struct ShapeTable {
  std::string_view stats;
  std::string_view delta;
  std::string_view grouped;
  std::span<const std::string_view> keys;
  std::string_view count;
  std::string_view delete_sql;
};

// The spans in kShapeTables point into these arrays, so they must stay at namespace scope with
// static storage.
constexpr std::array<std::string_view, 1> kNodeScopeKeys = {"label_id"};
constexpr std::array<std::string_view, 4> kNodePropertyKeys = {"label_id", "key_id", "storage_class", "tag"};
constexpr std::array<std::string_view, 3> kEdgeScopeKeys = {"type_id", "source_label_id", "target_label_id"};
// apply_edge_property_shape_delta writes the same six columns out by hand, so a change of key has
// to be made there as well.
constexpr std::array<std::string_view, 6> kEdgePropertyKeys = {"type_id", "source_label_id", "target_label_id",
                                                               "key_id",  "storage_class",   "tag"};

// In flush order: node scope, node property, edge scope, edge property.
constexpr std::array<ShapeTable, 4> kShapeTables = {{
    {"graph_shape_node_scope", "__nuxo_gs_node_scope_delta", "__nuxo_gs_node_scope_grouped", kNodeScopeKeys,
     "owner_count", "DELETE FROM graph_shape_node_scope WHERE owner_count <= 0;"},
    {"graph_shape_node_property", "__nuxo_gs_node_property_delta", "__nuxo_gs_node_property_grouped",
     kNodePropertyKeys, "present_count", "DELETE FROM graph_shape_node_property WHERE present_count <= 0;"},
    {"graph_shape_edge_scope", "__nuxo_gs_edge_scope_delta", "__nuxo_gs_edge_scope_grouped", kEdgeScopeKeys,
     "owner_count", "DELETE FROM graph_shape_edge_scope WHERE owner_count <= 0;"},
    {"graph_shape_edge_property", "__nuxo_gs_edge_property_delta", "__nuxo_gs_edge_property_grouped",
     kEdgePropertyKeys, "present_count", "DELETE FROM graph_shape_edge_property WHERE present_count <= 0;"},
}};

// The per-statement triggers of the statement-level write stage, in drop order.
constexpr std::array<std::string_view, 11> kStatementTriggers = {
    "__nuxo_gs_node_insert",          "__nuxo_gs_node_delete",          "__nuxo_gs_node_label_update",
    "__nuxo_gs_node_property_insert", "__nuxo_gs_node_property_delete", "__nuxo_gs_node_property_update",
    "__nuxo_gs_edge_insert",          "__nuxo_gs_edge_delete",          "__nuxo_gs_edge_property_insert",
    "__nuxo_gs_edge_property_delete", "__nuxo_gs_edge_property_update",
};

// "a"."k1" = "b"."k1" AND ... over every key column.
std::string keys_equal(const ShapeTable& t, std::string_view lhs, std::string_view rhs) {
  std::string out;
  for (std::size_t i = 0; i < t.keys.size(); ++i) {
    if (i > 0) out += " AND ";
    std::string col = sql_quote_ident(t.keys[i]);
    // Both sides go in as given, so a caller passes a plain alias such as g or a name it has
    // already quoted.
    out += lhs;
    out += '.';
    out += col;
    out += " = ";
    out += rhs;
    out += '.';
    out += col;
  }
  return out;
}

// The prefix is put before each quoted column unchanged and must bring its own dot: "g." with the
// edge scope keys gives g."type_id", g."source_label_id", g."target_label_id".
std::string key_list(const ShapeTable& t, std::string_view prefix) {
  std::string out;
  for (std::size_t i = 0; i < t.keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += prefix;
    out += sql_quote_ident(t.keys[i]);
  }
  return out;
}

// The order of the statements matters. The update has to come before the insert: for a new key
// with sum 3, an insert run first would store 3 and the update would then raise it to 6. The
// delete comes last because the update is what brings counts down to 0.
void append_flush(std::string& sql, const ShapeTable& t, bool insert_new) {
  const std::string stats = sql_quote_ident(t.stats);
  const std::string grouped = sql_quote_ident(t.grouped);
  const std::string count = sql_quote_ident(t.count);
  const std::string delta = sql_quote_ident("delta");
  const std::string keys = key_list(t, "");

  // HAVING names the sum: a bare "delta" there would read one source row.
  sql += "CREATE TEMP TABLE " + grouped + " AS SELECT " + keys + ", SUM(" + delta + ") AS " + delta + " FROM " +
         sql_quote_ident(t.delta) + " GROUP BY " + keys + " HAVING SUM(" + delta + ") <> 0;\n";
  // The grouped table has one row per key, so the subquery yields a single number. Without the
  // EXISTS test, a row that has no change would get count + NULL, which is NULL.
  sql += "UPDATE " + stats + " SET " + count + " = " + count + " + (SELECT g." + delta + " FROM " + grouped +
         " AS g WHERE " + keys_equal(t, "g", stats) + ") WHERE EXISTS (SELECT 1 FROM " + grouped + " AS g WHERE " +
         keys_equal(t, "g", stats) + ");\n";
  // NOT EXISTS skips the keys the update has just handled, and negative sums never create a row.
  // Without `insert_new`, a positive sum for a key that has no row is dropped.
  if (insert_new) {
    sql += "INSERT INTO " + stats + "(" + keys + ", " + count + ") SELECT " + key_list(t, "g.") + ", g." + delta +
           " FROM " + grouped + " AS g WHERE g." + delta + " > 0 AND NOT EXISTS (SELECT 1 FROM " + stats +
           " AS s WHERE " + keys_equal(t, "s", "g") + ");\n";
  }
  // Looks at the whole table, not just the keys in this flush; a row at 5 with a sum of -5 goes
  // here.
  sql += t.delete_sql;
  sql += '\n';
}

}  // namespace

std::string graph_shape_flush_sql(GraphShapeFlushKinds kinds, bool insert_new, bool drop_triggers) {
  // Positions must match the order of kShapeTables, as the loop below uses one index for both.
  const bool wanted[] = {kinds.node_scope, kinds.node_property, kinds.edge_scope, kinds.edge_property};
  std::string sql;
  // CREATE TEMP TABLE fails when the name is taken, so grouped tables left by an earlier run that
  // broke off are removed first.
  for (const ShapeTable& t : kShapeTables) sql += "DROP TABLE IF EXISTS " + sql_quote_ident(t.grouped) + ";\n";
  for (std::size_t i = 0; i < kShapeTables.size(); ++i) {
    if (wanted[i]) append_flush(sql, kShapeTables[i], insert_new);
  }
  if (drop_triggers) {
    for (std::string_view trigger : kStatementTriggers) {
      sql += "DROP TRIGGER IF EXISTS " + sql_quote_ident(trigger) + ";\n";
    }
  }
  // Covers all four kinds, wanted or not: a delta table whose flag is false is thrown away without
  // being folded in.
  for (const ShapeTable& t : kShapeTables) sql += "DROP TABLE IF EXISTS " + sql_quote_ident(t.delta) + ";\n";
  for (const ShapeTable& t : kShapeTables) sql += "DROP TABLE IF EXISTS " + sql_quote_ident(t.grouped) + ";\n";
  return sql;
}

// All four delta tables must exist when this script runs, since each one is read by a CREATE TABLE
// ... AS SELECT.
std::string flush_graph_shape_deltas() {
  return graph_shape_flush_sql(GraphShapeFlushKinds{true, true, true, true}, false, false);
}

Status<StorageError> apply_edge_property_shape_delta(const Connection& conn, const EdgePropertyShapeKey& key,
                                                     std::int64_t delta) {
  if (delta == 0) return {};
  // An increase may create the row; a decrease is a plain UPDATE, so a missing row stays missing.
  // With a stored count of 4, a delta of 3 gives 7 and a delta of -4 gives 0, which the closing
  // delete removes. Both texts number their parameters alike, so the binding below serves either
  // one.
  auto stmt = conn.prepare(
      delta > 0 ? "INSERT INTO graph_shape_edge_property(type_id, source_label_id, target_label_id, key_id, "
                  "storage_class, tag, present_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                  "ON CONFLICT(type_id, source_label_id, target_label_id, key_id, storage_class, tag) "
                  "DO UPDATE SET present_count = present_count + excluded.present_count"
                : "UPDATE graph_shape_edge_property SET present_count = present_count + ?7 "
                  "WHERE type_id = ?1 AND source_label_id = ?2 AND target_label_id = ?3 AND key_id = ?4 "
                  "AND storage_class = ?5 AND tag = ?6");
  if (!stmt) return Err(std::move(stmt).error());
  // Same order as ?1 to ?4; SQLite counts parameters from 1, hence i + 1.
  const std::int64_t ids[] = {key.type_id, key.source_label_id, key.target_label_id, key.key_id};
  for (int i = 0; i < 4; ++i) {
    if (auto b = stmt->bind_int64(i + 1, ids[i]); !b) return b;
  }
  if (auto b = stmt->bind_text(5, key.storage_class); !b) return b;
  if (auto b = stmt->bind_text(6, key.tag); !b) return b;
  if (auto b = stmt->bind_int64(7, delta); !b) return b;
  if (auto ran = stmt->run(); !ran) return ran;
  if (delta > 0) return {};
  return conn.exec("DELETE FROM graph_shape_edge_property WHERE present_count <= 0");
}

Result<std::vector<EdgeShapeKey>, StorageError> edge_shape_key_lookup(const Connection& conn, std::int64_t edge_id) {
  // The label joins multiply: a source with labels 2 and 3 and a target with label 7 give the
  // pairs (2, 7) and (3, 7). An endpoint without labels survives the LEFT JOIN with NULL, which
  // COALESCE turns into label id 0.
  auto stmt = conn.prepare(
      "SELECT e.type_id, COALESCE(sm.type_id, 0), COALESCE(tm.type_id, 0) FROM edge AS e "
      "JOIN node AS s ON s.id = e.from_node JOIN node AS t ON t.id = e.to_node "
      "LEFT JOIN label_group_member AS sm ON sm.group_id = s.label_group_id "
      "LEFT JOIN label_group_member AS tm ON tm.group_id = t.label_group_id "
      "WHERE e.id = ?1 ORDER BY sm.ordinal, tm.ordinal");
  if (!stmt) return Err(std::move(stmt).error());
  if (auto b = stmt->bind_int64(1, edge_id); !b) return Err(std::move(b).error());
  std::vector<EdgeShapeKey> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) break;
    out.push_back({stmt->column_int64(0), stmt->column_int64(1), stmt->column_int64(2)});
  }
  return out;
}

std::string label_ids_values_sql(std::span<const std::int64_t> label_ids) {
  const std::string column = sql_quote_ident("label_id");
  // An empty list still has to be a valid row source with the named column, so it becomes a SELECT
  // whose WHERE 0 lets no row through.
  if (label_ids.empty()) return "(SELECT CAST(NULL AS INTEGER) AS " + column + " WHERE 0)";
  std::string sql = "(\n";
  for (std::size_t i = 0; i < label_ids.size(); ++i) {
    if (i > 0) sql += "\nUNION ALL\n";
    sql += "SELECT " + std::to_string(label_ids[i]);
    // A compound SELECT takes its column names from its first member, so only that one needs the
    // alias. UNION ALL keeps repeated ids as repeated rows.
    if (i == 0) sql += " AS " + column;
  }
  sql += "\n)";
  return sql;
}

std::string shape_tag_text(std::uint8_t tag) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The high four bits come first: 0x31 gives indexes 3 and 1, hence "31", the form
  // observed_type_sql compares against.
  return std::string{kHex[tag >> 4], kHex[tag & 0xf]};
}

}  // namespace nuxo::core
