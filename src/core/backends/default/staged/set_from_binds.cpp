/*
 * Turns one SET or REMOVE item into ops that write properties or labels for the entities of a
 * binds table. Values that do not depend on earlier rows are computed as a set into a temp table
 * of winners, where the last binds row prevails, and write_winners applies that table. Values that
 * read the graph go to a callback that runs a group of statements per row, so a row sees what the
 * rows before it wrote. When graph shape counting is on, an item either writes signed deltas
 * itself or runs between the installing and dropping of triggers, as set_item_counts_itself
 * decides.
 */
#include "core/backends/default/staged/set_from_binds.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/runtime/per_row_set_callback.h"
#include "core/backends/default/sql/bound_constants.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/bound_constants.h"
#include "core/backends/default/staged/graph_shape_triggers.h"
#include "core/backends/default/staged/label_transition.h"
#include "core/backends/default/staged/property_upserts.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/backends/default/staged/write_batches.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

// The property table of an entity kind and its owner column.
struct PropertyTable {
  // Both views point at string literals, so the struct can be copied freely. The names go into the
  // SQL unquoted, and owner together with key_id is the conflict target of the upserts.
  std::string_view table;
  std::string_view owner;
};

PropertyTable property_table_of(VarKind kind) {
  return kind == VarKind::Node ? PropertyTable{"node_property", "node_id"} : PropertyTable{"edge_property", "edge_id"};
}

// The depth of the recursion follows the nesting of the query, which is why each level goes
// through guarded_recursion.
bool set_value_reads_graph(const IRExprIdT& expr) {
  using E = IRExprIdT;
  return ql::guarded_recursion([&]() -> bool {
    if (std::holds_alternative<E::Graph>(expr.node) || std::holds_alternative<E::PatternCount>(expr.node)) return true;
    bool reads = false;
    // Once one child reads the graph, the short circuit keeps the remaining children from being
    // searched.
    for_each_child(expr, [&](const E& child) { reads = reads || set_value_reads_graph(child); });
    return reads;
  });
}

// A graph-reading value other than a plain property of another entity: it
// is computed row by row.
bool set_value_per_row(const IRExprIdT& expr) {
  const auto* graph = std::get_if<IRExprIdT::Graph>(&expr.node);
  // The exemption covers a property standing alone. In a.x = b.y the root is the property, so the
  // value is computed as a set; in a.x = b.y + 1 the root is a binary node with the property below
  // it, so the value is computed per row.
  if (graph != nullptr && std::holds_alternative<GraphRef<VarSlot>::Prop>(graph->ref.node)) return false;
  return set_value_reads_graph(expr);
}

// A map with an entry computed against the graph is written row after row.
bool map_per_row(const SetMapItem& m) {
  // One such entry sends the whole map down the per-row route. An empty map answers false and
  // stays with the set-based route.
  return std::any_of(m.entries.begin(), m.entries.end(),
                     [](const auto& entry) { return set_value_per_row(entry.second); });
}

// Recognises a literal null alone. An expression that turns out NULL when it runs is handled
// later, where NULL winners are deleted.
bool is_null_constant(const IRExprIdT& expr) {
  const auto* constant = std::get_if<IRExprIdT::Const>(&expr.node);
  return constant != nullptr && std::holds_alternative<NullV>(constant->value);
}

// Node-property deltas of the entities and keys of `rows` (columns node_id,
// key_id, value), signed by `sign`; only non-null values count.
std::string node_property_rows_delta_sql(const std::string& rows, std::string_view sign) {
  // The label join yields one row per label of a node, so the count goes to each of them. A node
  // with labels 3 and 5 that loses one value gives -1 under label 3 and -1 under label 5; a node
  // without labels counts under 0. The sign is pasted in front of COUNT(*), so it must be "-" or
  // empty. The tag separates blobs by their first byte and is empty for other storage classes.
  return fmt::format(
      "INSERT INTO __nuxo_gs_node_property_delta(label_id, key_id, storage_class, tag, delta)\nSELECT\n  "
      "COALESCE(lgm.type_id, 0) AS label_id,\n  r.key_id,\n  typeof(r.value) AS storage_class,\n  CASE WHEN "
      "typeof(r.value) = 'blob' THEN hex(substr(r.value, 1, 1)) ELSE '' END AS tag,\n  {1}COUNT(*) AS delta\nFROM "
      "({0}) r\nJOIN node AS n ON n.id = r.node_id\nLEFT JOIN label_group_member AS lgm ON lgm.group_id = "
      "n.label_group_id\nWHERE r.value IS NOT NULL\nGROUP BY\n  COALESCE(lgm.type_id, 0),\n  r.key_id,\n  "
      "typeof(r.value),\n  CASE WHEN typeof(r.value) = 'blob' THEN hex(substr(r.value, 1, 1)) ELSE '' END;\n",
      rows, sign);
}

std::string edge_property_rows_delta_sql(const std::string& rows, std::string_view sign) {
  // The two label joins multiply: a value on an edge from a node with two labels to a node with
  // three is counted under six label pairs. Edge and end nodes are read from their tables, so they
  // must still exist when this runs.
  return fmt::format(
      "INSERT INTO __nuxo_gs_edge_property_delta(\n  type_id, source_label_id, target_label_id, key_id, storage_class, "
      "tag, delta\n)\nSELECT\n  e.type_id,\n  COALESCE(src_lgm.type_id, 0) AS source_label_id,\n  "
      "COALESCE(dst_lgm.type_id, 0) AS target_label_id,\n  r.key_id,\n  typeof(r.value) AS storage_class,\n  CASE "
      "WHEN typeof(r.value) = 'blob' THEN hex(substr(r.value, 1, 1)) ELSE '' END AS tag,\n  {1}COUNT(*) AS "
      "delta\nFROM ({0}) r\nJOIN edge AS e ON e.id = r.edge_id\nJOIN node AS src ON src.id = e.from_node\nJOIN node "
      "AS dst ON dst.id = e.to_node\nLEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = "
      "src.label_group_id\nLEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = dst.label_group_id\nWHERE "
      "r.value IS NOT NULL\nGROUP BY\n  e.type_id,\n  COALESCE(src_lgm.type_id, 0),\n  COALESCE(dst_lgm.type_id, "
      "0),\n  r.key_id,\n  typeof(r.value),\n  CASE WHEN typeof(r.value) = 'blob' THEN hex(substr(r.value, 1, 1)) "
      "ELSE '' END;\n",
      rows, sign);
}

// `rows` has to name its owner column as the property table does, node_id or edge_id, because the
// chosen builder joins on that name.
std::string property_rows_delta_sql(VarKind kind, const std::string& rows, std::string_view sign) {
  return kind == VarKind::Node ? node_property_rows_delta_sql(rows, sign) : edge_property_rows_delta_sql(rows, sign);
}

// Writes a single item by appending ops in the order they must run. The context, counter, binds
// and ops are held by reference and must outlive the writer. The binds table name is quoted once,
// and the SQL built here gives that table the alias b.
class SetWriter {
 public:
  SetWriter(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds, std::vector<Op>& ops)
      : ctx_(ctx), counter_(counter), binds_(binds), ops_(ops), binds_table_(sql_quote_ident(binds.table)) {}

  Status<QueryError> run(const IRSetItemT& item) {
    // With counting on, exactly one of triggers and explicit deltas is active; with it off,
    // neither is. Using both would count a change twice.
    const bool triggers = ctx_.graph_shape_enabled && !set_item_counts_itself(item);
    explicit_deltas_ = ctx_.graph_shape_enabled && !triggers;
    if (triggers) push_exec_sql(ops_, graph_shape_triggers_install_sql());
    auto done = std::visit(ql::Overloaded{
                               [&](const SetPropertyItem& s) { return property(s); },
                               [&](const SetEntityPropertyItem& s) { return entity_property(s); },
                               [&](const SetMapItem& m) { return map_literal(m); },
                               [&](const SetFromEntityItem& c) { return copy_entity(c); },
                               [&](const SetFromRowItem& r) { return row_map(r); },
                               [&](const SetLabelsItem& l) { return labels(l); },
                               [&](const SetEntityLabelsItem& l) { return entity_labels(l); },
                           },
                           item);
    if (!done) return done;
    // The drop comes after the ops of the item, so the triggers see this item's writes and not
    // those that follow.
    if (triggers) push_exec_sql(ops_, graph_shape_triggers_drop_sql());
    return {};
  }

 private:
  const Stage4Context& ctx_;
  std::uint64_t& counter_;
  const WriteBinds& binds_;
  std::vector<Op>& ops_;
  const std::string binds_table_;
  bool explicit_deltas_ = false;

  // The counter is shared with the caller, so temp tables of separate items get separate names.
  // The scripts still begin with DROP TABLE IF EXISTS, which lets the same ops run again where the
  // table was left behind.
  std::string fresh_table(std::string_view prefix) { return sql_quote_ident(next_alias_name(counter_, prefix)); }

  // The quoted binds column "<var>__id".
  Result<std::string, QueryError> id_column(const std::string& var) const {
    const std::string column = var + "__id";
    // The column is checked against the schema while the SQL is built, so a missing one is
    // reported by name and not as an SQL error later.
    if (binds_.schema.find(column) == nullptr) return Err(msg::bind_column_missing(column));
    return sql_quote_ident(column);
  }

  // Serves keys written in the query, whose ids are looked up now. The keys of a map carried in a
  // row are known only when the statement runs, so row_map finds them in key_dict instead.
  Result<std::int64_t, QueryError> key_id(const std::string& key) const {
    return key_id_for(ctx_.ids.property_keys, key);
  }

  // -- One property ---------------------------------------------------------

  Status<QueryError> property(const SetPropertyItem& s) {
    auto id = id_column(s.var);
    if (!id) return Err(std::move(id).error());
    auto key = key_id(s.key);
    if (!key) return Err(std::move(key).error());
    // The routes are tried from cheapest to dearest: a literal null is a plain delete, a value
    // that depends on earlier writes goes row by row, and the rest goes through a winner table.
    if (is_null_constant(s.value)) {
      remove_keys(s.kind, *id, {*key});
      return {};
    }
    if (set_value_per_row(s.value)) return property_per_row(s.kind, *id, *key, s.value);
    return property_window(s.kind, *id, *key, s.value);
  }

  // Row after row in row order: the value of one row is computed into a
  // one-row table, then removes or writes the property.
  Status<QueryError> property_per_row(VarKind kind, const std::string& id, std::int64_t key, const IRExprIdT& value) {
    RowPropertyJoins joins;
    BoundConstants constants(2);  // ?1 is the row number
    auto sql =
        lower_write_expr_row_aware(ctx_.ids.property_keys, binds_.scope, binds_.schema, "b", joins, value, &constants);
    if (!sql) return Err(std::move(sql).error());
    std::string joined;
    // Lowering the value may ask for joins that its SQL refers to. They are gathered first and
    // must follow the binds table in the FROM clause.
    for (const std::string& join : joins.joins) joined.append("\n").append(join);
    const PropertyTable t = property_table_of(kind);
    const std::string row = fresh_table(kind == VarKind::Node ? "__set_np_row" : "__set_ep_row");
    push_exec_sql(ops_, fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(owner_id INTEGER NOT NULL, value);\n",
                                    row));
    PerRowSetStatements statements;
    // Rows without an entity are left out here, so the statements run just for rows that have a
    // target, in ascending row number.
    statements.driver =
        fmt::format("SELECT b.__rn\nFROM {0} b\nWHERE b.{1} IS NOT NULL\nORDER BY b.__rn ASC", binds_table_, id);
    // The order matters: the row table is emptied, the value computed into it, a NULL removes the
    // property, and another value is upserted. The value is complete before the property changes,
    // and the next row reads the result. If two rows bind the same entity with x = 1 and the value
    // is x + 1, the first writes 2 and the second 3.
    statements.per_row = {
        fmt::format("DELETE FROM {}", row),
        fmt::format("INSERT INTO {0}(owner_id, value)\nSELECT b.{1}, {2}\nFROM {3} b{4}\nWHERE b.__rn = ?1\n  AND b.{1} "
                    "IS NOT NULL",
                    row, id, canonical_value_case_sql(*sql), binds_table_, joined),
        fmt::format("DELETE FROM {0}\nWHERE key_id = {1}\n  AND {2} IN (SELECT owner_id FROM {3} WHERE value IS NULL)",
                    t.table, key, t.owner, row),
        fmt::format("INSERT INTO {0}({1}, key_id, value)\nSELECT owner_id, {2}, value\nFROM {3}\nWHERE value IS NOT "
                    "NULL\nON CONFLICT({1}, key_id) DO UPDATE SET value = excluded.value",
                    t.table, t.owner, key, row),
    };
    // The constants are taken after lowering, which is what fills them. Their parameters begin at
    // ?2 because ?1 changes with the row.
    statements.constants = constants.take();
    ops_.push_back(Op{Op::Callback{per_row_set_callback(std::move(statements))}});
    return {};
  }

  // The key-list delete of REMOVE v.k and SET v.k = null.
  void remove_keys(VarKind kind, const std::string& id, const std::vector<std::int64_t>& keys) {
    const PropertyTable t = property_table_of(kind);
    const std::string owners =
        fmt::format("SELECT DISTINCT b.{0}\n    FROM {1} b\n    WHERE b.{0} IS NOT NULL", id, binds_table_);
    // The delta and the delete share this condition, so what is counted is what is removed. An
    // entity bound by several rows is still matched once, since it is tested with IN.
    const std::string where = fmt::format("key_id IN ({0})\n  AND {1} IN (\n    {2}\n  )", fmt::join(keys, ", "),
                                          t.owner, owners);
    // The deltas must be written first: they read the very rows that the delete takes away.
    if (explicit_deltas_) {
      push_exec_sql(ops_, property_rows_delta_sql(
                              kind, fmt::format("SELECT {0}, key_id, value FROM {1} WHERE {2}", t.owner, t.table, where),
                              "-"));
    }
    push_exec_sql(ops_, fmt::format("DELETE FROM {0}\nWHERE {1};\n", t.table, where));
  }

  // The winner per bound entity, in storage form; then the deltas, the
  // removal of NULL winners and the upsert of the others.
  Status<QueryError> property_window(VarKind kind, const std::string& id, std::int64_t key, const IRExprIdT& value) {
    const PropertyTable t = property_table_of(kind);
    const std::string win = fresh_table(kind == VarKind::Node ? "__set_np_win" : "__set_ep_win");
    std::vector<BoundBlob> blobs;
    // The winner table has no value column in this case. INSERT OR IGNORE with the primary key
    // reduces repeated entities to one row, so three binds rows for entity 7 leave a single
    // winner.
    if (auto bound = bound_constant_sql(value, blobs)) {
      // Every row writes the same bytes: the winners are the entities alone,
      // and the value is read from its parameter where it is written.
      push_exec_sql(ops_, fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  {1} INTEGER NOT NULL,\n  key_id  "
                                      "INTEGER NOT NULL,\n  PRIMARY KEY({1}, key_id)\n) WITHOUT ROWID;\nINSERT OR IGNORE "
                                      "INTO {0}({1}, key_id)\nSELECT b.{2}, {3}\nFROM {4} b\nWHERE b.{2} IS NOT NULL;\n",
                                      win, t.owner, id, key, binds_table_));
      // The parameter text takes the place of w.value, and the blobs travel along because each
      // script that uses the parameter has to bind it.
      write_winners(kind, win, *bound, blobs);
      return {};
    }
    // The value differs by row from here on, so it is stored with the winner. If rows 1 and 2 bind
    // entity 7 with 10 and 20, the second insert replaces the first and 20 remains.
    RowPropertyJoins joins;
    auto sql = written_value_sql("b", joins, value, blobs);
    if (!sql) return Err(std::move(sql).error());
    std::string joined;
    for (const std::string& join : joins.joins) joined.append("\n  ").append(join);
    // Rows in row order, each replacing the one before it for the same
    // entity: the last row wins without a sort.
    push_exec_sql(ops_, fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  {1} INTEGER NOT NULL,\n  key_id  "
                                    "INTEGER NOT NULL,\n  value,\n  PRIMARY KEY({1}, key_id)\n) WITHOUT ROWID;\nINSERT OR "
                                    "REPLACE INTO {0}({1}, key_id, value)\nSELECT b.{2}, {3}, {4}\nFROM {5} b{6}\nWHERE "
                                    "b.{2} IS NOT NULL\nORDER BY b.__rn;\n",
                                    win, t.owner, id, key, *sql, binds_table_, joined),
                  std::move(blobs));
    write_winners(kind, win);
    return {};
  }

  // The SQL of a value a window writes, in storage form; a long constant
  // list, alone or inside the value, is bound, its bytes going to `blobs`.
  Result<std::string, QueryError> written_value_sql(std::string_view alias, RowPropertyJoins& joins,
                                                    const IRExprIdT& value, std::vector<BoundBlob>& blobs) const {
    if (auto bound = bound_constant_sql(value, blobs)) return std::move(*bound);  // stored as it is
    // Numbering continues after the parameters already in the list: an empty list starts at ?1,
    // and a list of two would start at ?3.
    BoundConstants constants(blobs.size() + 1);
    auto sql =
        lower_write_expr_row_aware(ctx_.ids.property_keys, binds_.scope, binds_.schema, alias, joins, value, &constants);
    if (!sql) return Err(std::move(sql).error());
    // Appending in the order taken keeps each blob at the position that its parameter number
    // names.
    for (BoundBlob& blob : constants.take()) blobs.push_back(std::move(blob));
    return canonical_value_case_sql(*sql);
  }

  // Applies a winner table ({owner}, key_id[, value]); `value` is the SQL
  // of the value over winner w, in storage form, its parameters `blobs`.
  void write_winners(VarKind kind, const std::string& win, std::string_view value = "w.value",
                     const std::vector<BoundBlob>& blobs = {}) {
    const PropertyTable t = property_table_of(kind);
    // Old values are subtracted before the write, while they can still be read, and the new ones
    // are added. Replacing an integer by a text gives -1 for integer and +1 for text; NULL winners
    // add nothing, because the delta SQL skips NULL. CROSS JOIN makes SQLite loop over the winners
    // first, and INDEXED BY makes the statement fail if the named index is absent, so the property
    // tables must keep the unique key that creates it.
    if (explicit_deltas_) {
      push_exec_sql(ops_,
                    property_rows_delta_sql(kind,
                                            fmt::format("SELECT p.{0}, p.key_id, p.value FROM {1} w CROSS JOIN {2} "
                                                        "p INDEXED BY sqlite_autoindex_{2}_1 ON p.{0} = w.{0} AND "
                                                        "p.key_id = w.key_id",
                                                        t.owner, win, t.table),
                                            "-") +
                        property_rows_delta_sql(
                            kind, fmt::format("SELECT w.{0} AS {0}, w.key_id AS key_id, {1} AS value FROM {2} w",
                                              t.owner, value, win),
                            ""),
                    blobs);
    }
    // A NULL winner removes the property and any other winner replaces or creates it, so a NULL is
    // not inserted. The two conditions on the value split the winners with no overlap.
    push_exec_sql(ops_, fmt::format("DELETE FROM {0}\nWHERE ({2}, key_id) IN (\n  SELECT w.{2}, w.key_id FROM {1} w WHERE "
                                    "{3} IS NULL\n);\nINSERT INTO "
                                    "{0}({2}, key_id, value)\nSELECT w.{2}, w.key_id, {3}\nFROM {1} w\nWHERE {3} "
                                    "IS NOT NULL\nON CONFLICT({2}, key_id) DO UPDATE SET value = excluded.value;\n",
                                    t.table, win, t.owner, value),
                  blobs);
  }

  // -- Maps ------------------------------------------------------------------

  // Deletes every property of the winning targets.
  void clear_properties(VarKind kind, const std::string& owners_sql) {
    const PropertyTable t = property_table_of(kind);
    // The subtraction belongs before the delete. When winners are written afterwards, the old rows
    // are already gone, so write_winners finds nothing to subtract and the removed values are not
    // counted twice.
    if (explicit_deltas_) {
      push_exec_sql(ops_, property_rows_delta_sql(kind,
                                                  fmt::format("SELECT {0}, key_id, value FROM {1} WHERE {0} IN ({2})",
                                                              t.owner, t.table, owners_sql),
                                                  "-"));
    }
    push_exec_sql(ops_, fmt::format("DELETE FROM {0}\nWHERE {1} IN (\n  {2}\n);\n", t.table, t.owner, owners_sql));
  }

  Status<QueryError> map_literal(const SetMapItem& m) {
    auto id = id_column(m.var);
    if (!id) return Err(std::move(id).error());
    if (map_per_row(m)) return map_per_row_write(m, *id);
    // Every entry of every row is computed before anything is written, so an
    // entry reading the target sees it as it was; the last row wins per key.
    const PropertyTable t = property_table_of(m.kind);
    // The entries share one winner table, keyed by entity and key, so entries for different keys
    // stand side by side and are written together.
    const std::string win = fresh_table(m.kind == VarKind::Node ? "__set_np_map_win" : "__set_ep_map_win");
    push_exec_sql(ops_, fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  {1} INTEGER NOT NULL,\n  "
                                    "key_id  INTEGER NOT NULL,\n  value,\n  PRIMARY KEY({1}, key_id)\n) WITHOUT ROWID;\n",
                                    win, t.owner));
    for (const auto& [key, value] : m.entries) {
      auto kid = key_id(key);
      if (!kid) return Err(std::move(kid).error());
      RowPropertyJoins joins;
      // The list is new for each entry because each insert is a script of its own, with parameters
      // counted from ?1.
      std::vector<BoundBlob> blobs;
      auto sql = written_value_sql("b", joins, value, blobs);
      if (!sql) return Err(std::move(sql).error());
      std::string joined;
      for (const std::string& join : joins.joins) joined.append("\n  ").append(join);
      push_exec_sql(ops_, fmt::format("INSERT OR REPLACE INTO {0}({1}, key_id, value)\nSELECT b.{2}, {3}, {4}\nFROM {5} "
                                      "b{6}\nWHERE b.{2} IS NOT NULL\nORDER BY b.__rn;\n",
                                      win, t.owner, *id, *kid, *sql, binds_table_, joined),
                    std::move(blobs));
    }
    // Clearing comes after the values are computed and before they are written. The owners are
    // taken from the binds and not from the winners, so an empty map, which has no winners, still
    // clears its targets.
    if (m.replace) {
      clear_properties(m.kind, fmt::format("SELECT DISTINCT b.{0}\n  FROM {1} b\n  WHERE b.{0} IS NOT NULL", *id,
                                           binds_table_));
    }
    // With no entries the winner table stays empty and there is nothing to apply.
    if (!m.entries.empty()) write_winners(m.kind, win);
    return {};
  }

  // Per row: its entries into a row table, then (for =) the target's
  // properties cleared, the NULL entries removed and the others written.
  Status<QueryError> map_per_row_write(const SetMapItem& m, const std::string& id) {
    const PropertyTable t = property_table_of(m.kind);
    // Unlike the winner table this one has no primary key: it is emptied at the start of each row
    // and holds one line per entry, with a NULL kept so that its key can be deleted.
    const std::string row = fresh_table(m.kind == VarKind::Node ? "__set_np_map_row" : "__set_ep_map_row");
    push_exec_sql(ops_, fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(owner_id INTEGER NOT NULL, key_id "
                                    "INTEGER NOT NULL, value);\n",
                                    row));
    PerRowSetStatements statements;
    statements.driver =
        fmt::format("SELECT b.__rn\nFROM {0} b\nWHERE b.{1} IS NOT NULL\nORDER BY b.__rn ASC", binds_table_, id);
    statements.per_row.push_back(fmt::format("DELETE FROM {}", row));
    BoundConstants constants(2);  // ?1 is the row number
    // The inserts for the entries are queued before the first statement that touches the property
    // table, so the entries of one row do not see each other's writes. They share one set of
    // constants, which keeps the parameter numbers distinct across the statements.
    for (const auto& [key, value] : m.entries) {
      auto kid = key_id(key);
      if (!kid) return Err(std::move(kid).error());
      RowPropertyJoins joins;
      auto sql =
          lower_write_expr_row_aware(ctx_.ids.property_keys, binds_.scope, binds_.schema, "b", joins, value, &constants);
      if (!sql) return Err(std::move(sql).error());
      std::string joined;
      for (const std::string& join : joins.joins) joined.append("\n").append(join);
      statements.per_row.push_back(fmt::format("INSERT INTO {0}(owner_id, key_id, value)\nSELECT b.{1}, {2}, {3}\nFROM "
                                               "{4} b{5}\nWHERE b.__rn = ?1\n  AND b.{1} IS NOT NULL",
                                               row, id, *kid, canonical_value_case_sql(*sql), binds_table_, joined));
    }
    // The target is found through the row table. That works because this route is taken only when
    // some entry reads the graph, so there is at least one entry and its insert has stored the
    // owner.
    if (m.replace) {
      statements.per_row.push_back(
          fmt::format("DELETE FROM {0}\nWHERE {1} IN (SELECT owner_id FROM {2})", t.table, t.owner, row));
    }
    // For a map with = the keys are already gone at this point; for += this is the step that
    // removes a key given as null.
    statements.per_row.push_back(fmt::format("DELETE FROM {0}\nWHERE ({1}, key_id) IN (SELECT owner_id, key_id FROM {2} "
                                             "WHERE value IS NULL)",
                                             t.table, t.owner, row));
    // The owner and key form the conflict target, so an existing property is overwritten in place
    // and other keys of the entity stay as they are.
    statements.per_row.push_back(fmt::format("INSERT INTO {0}({1}, key_id, value)\nSELECT owner_id, key_id, value\nFROM "
                                             "{2}\nWHERE value IS NOT NULL\nON CONFLICT({1}, key_id) DO UPDATE SET value = "
                                             "excluded.value",
                                             t.table, t.owner, row));
    statements.constants = constants.take();
    // The loop over the rows runs in the callback, at the position this op has among the others.
    ops_.push_back(Op{Op::Callback{per_row_set_callback(std::move(statements))}});
    return {};
  }

  // All properties of another bound entity. The source rows are copied
  // aside before the target loses its own, so a copy onto itself keeps them.
  Status<QueryError> copy_entity(const SetFromEntityItem& c) {
    auto tid = id_column(c.var);
    if (!tid) return Err(std::move(tid).error());
    auto sid = id_column(c.source);
    if (!sid) return Err(std::move(sid).error());
    // Target and source may be of different kinds, so each has its own table and owner column:
    // relationship properties can be copied to a node.
    const PropertyTable t = property_table_of(c.kind);
    const PropertyTable s = property_table_of(c.source_kind);
    const std::string mw = fresh_table(c.kind == VarKind::Node ? "__set_np_map_win" : "__set_ep_map_win");
    const std::string snap = fresh_table(c.kind == VarKind::Node ? "__set_np_map_rows" : "__set_ep_map_rows");
    // The first table keeps the source of the last row per target: with rows (7, 3) and (7, 4),
    // entity 7 takes its properties from source 4 and none from 3. A NULL source stays in this
    // table but adds nothing to the second.
    push_exec_sql(ops_, fmt::format(
                            "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0} AS\nSELECT owner_id, src_id\nFROM (\n  "
                            "SELECT\n    b.{1} AS owner_id,\n    b.{2} AS src_id,\n    ROW_NUMBER() OVER (\n      "
                            "PARTITION BY b.{1}\n      ORDER BY b.__rn DESC\n    ) AS _w\n  FROM {3} b\n  WHERE b.{1} "
                            "IS NOT NULL\n)\nWHERE _w = 1;\nDROP TABLE IF EXISTS {4};\nCREATE TEMP TABLE {4} AS\nSELECT "
                            "w.owner_id AS {5}, src.key_id AS key_id, src.value AS value\nFROM {0} w\nJOIN {6} src ON "
                            "src.{7} = w.src_id\nWHERE w.src_id IS NOT NULL;\n",
                            mw, *tid, *sid, binds_table_, snap, t.owner, s.table, s.owner));
    // The owners come from the first table, so a target whose source is NULL is cleared as well
    // and ends without properties.
    if (c.replace) clear_properties(c.kind, fmt::format("SELECT owner_id FROM {}", mw));
    // WHERE true looks idle but is needed: without a WHERE clause SQLite would read the ON of ON
    // CONFLICT as a join condition of the SELECT.
    push_exec_sql(ops_, fmt::format("INSERT INTO {0}({1}, key_id, value)\nSELECT {1}, key_id, value\nFROM {2}\nWHERE "
                                    "true\nON CONFLICT({1}, key_id) DO UPDATE SET value = excluded.value;\n",
                                    t.table, t.owner, snap));
    return {};
  }

  // A map carried in the row: unpacked per row with json_each, new keys
  // entered into key_dict, the last row winning per (entity, key).
  Status<QueryError> row_map(const SetFromRowItem& r) {
    auto id = id_column(r.var);
    if (!id) return Err(std::move(id).error());
    RowPropertyJoins joins;
    // No collector of constants is passed, so the value is lowered without one and the script
    // below is pushed with no blobs.
    auto sql = lower_write_expr_row_aware(ctx_.ids.property_keys, binds_.scope, binds_.schema, "b", joins, r.value);
    if (!sql) return Err(std::move(sql).error());
    std::string joined;
    for (const std::string& join : joins.joins) joined.append("\n").append(join);
    const PropertyTable t = property_table_of(r.kind);
    // Holds one JSON text per binds row that has a target, repeated entities included. The row
    // number is kept because the later ranking needs it.
    const std::string map = fresh_table("__set_map");
    // A value that is no map stops the statement before anything is set.
    push_exec_sql(ops_, fmt::format(
                            "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  owner_id INTEGER NOT NULL,\n  js       "
                            "TEXT,\n  __rn     INTEGER NOT NULL\n);\nINSERT INTO {0}(owner_id, js, __rn)\nSELECT\n  b.{1} "
                            "AS owner_id,\n  {2} AS js,\n  b.__rn AS __rn\nFROM {3} b{4}\nWHERE b.{1} IS NOT "
                            "NULL;\nSELECT nuxo_cypher_set_map_refused(js, {5})\nFROM {0}\nWHERE js IS NULL\n"
                            "   OR json_valid(js) != 1\n   OR json_type(js) <> 'object'\n   OR {6}\nLIMIT 1;\n",
                            map, *id, value_to_json_text_sql(*sql), binds_table_, joined, sql_string_literal(r.var),
                            path_json_test_sql("js")));
    // Maps JSON types to stored forms. json_each gives true and false as the integers 1 and 0, so
    // they are recognised by type and stored as X'01' and X'00', which keeps them apart from
    // numbers. A JSON null becomes NULL and so removes its key further on. Numbers and texts are
    // taken as they are.
    const std::string entry_value = fmt::format(
        "(CASE\n  WHEN je.type = 'null' THEN NULL\n  WHEN je.type = 'true' THEN X'01'\n  WHEN je.type = 'false' THEN "
        "X'00'\n  WHEN je.type = 'array' THEN {0}\n  WHEN je.type = 'object' THEN nuxo_json_element_value(je.value)\n"
        "  ELSE je.value\nEND)",
        canonical_value_case_sql(json_value_sql("je.value")));
    std::string source = map;
    // Replacing keeps the last map per entity, while merging keeps the last value per key. With
    // the maps {a: 1} and then {b: 2} for one entity, = leaves b alone and += leaves both a and b.
    if (r.replace) {
      const std::string owner_win = fresh_table("__set_map_owner_win");
      push_exec_sql(ops_, fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0} AS\nSELECT owner_id, js, 0 AS "
                                      "__rn\nFROM (\n  SELECT\n    owner_id,\n    js,\n    ROW_NUMBER() OVER (\n      "
                                      "PARTITION BY owner_id\n      ORDER BY __rn DESC\n    ) AS _w\n  FROM {1}\n)\nWHERE "
                                      "_w = 1;\n",
                                      owner_win, map));
      // This follows the script that checks and stores the maps, so properties are cleared only
      // after the maps have been read and accepted.
      clear_properties(r.kind, fmt::format("SELECT owner_id FROM {}", owner_win));
      // The reduced table has the same columns as the full one, with the row number set to 0, so
      // the code below works on either.
      source = owner_win;
    }
    const std::string props = fresh_table("__set_map_props");
    const std::string win = fresh_table("__set_map_win");
    // The new names must enter key_dict first, because the join on kd.name would drop entries
    // whose key has no id. Ranking by row number leaves one line per entity and key, so the plain
    // INSERT cannot collide on the primary key, even if a map names a key twice.
    push_exec_sql(ops_, fmt::format(
                            "INSERT OR IGNORE INTO key_dict(name)\nSELECT DISTINCT CAST(je.key AS TEXT)\nFROM {0} "
                            "m\nJOIN json_each(m.js) AS je;\nDROP TABLE IF EXISTS {1};\nCREATE TEMP TABLE {1} "
                            "AS\nSELECT\n  m.owner_id AS owner_id,\n  kd.id      AS key_id,\n  {2} AS value,\n  m.__rn     "
                            "AS __rn\nFROM {0} m\nJOIN json_each(m.js) AS je\nJOIN key_dict kd ON kd.name = CAST(je.key "
                            "AS TEXT);\nDROP TABLE IF EXISTS {3};\nCREATE TEMP TABLE {3}(\n  {4} INTEGER NOT NULL,\n  "
                            "key_id INTEGER NOT NULL,\n  value,\n  PRIMARY KEY({4}, key_id)\n) WITHOUT ROWID;\nINSERT "
                            "INTO {3}({4}, key_id, value)\nSELECT owner_id, key_id, value\nFROM (\n  SELECT\n    "
                            "owner_id,\n    key_id,\n    value,\n    ROW_NUMBER() OVER (\n      PARTITION BY owner_id, "
                            "key_id\n      ORDER BY __rn DESC\n    ) AS _w\n  FROM {1}\n)\nWHERE _w = 1;\n",
                            source, props, entry_value, win, t.owner));
    // Items of this kind are counted by triggers, so write_winners adds no deltas here and just
    // deletes and upserts.
    write_winners(r.kind, win);
    return {};
  }

  // -- Carried entity values -------------------------------------------------

  // The binds column that holds carried value `var`, as "b.<column>".
  Result<std::string, QueryError> carried_value_column(const std::string& var) const {
    // A column named "<var>__value" is preferred, and the one named after the variable itself is
    // the fallback. The error arises when the schema has neither.
    std::string column = var + "__value";
    if (binds_.schema.find(column) == nullptr) {
      if (binds_.schema.find(var) == nullptr) {
        return Err(internal_error(fmt::format("bind column '{}__value' missing from Stage3 schema for entity SET target",
                                              var)));
      }
      column = var;
    }
    // The alias is fixed, so the result can be used only in a query that reads the binds table as
    // b.
    return "b." + sql_quote_ident(column);
  }

  Status<QueryError> entity_property(const SetEntityPropertyItem& s) {
    auto column = carried_value_column(s.var);
    if (!column) return Err(std::move(column).error());
    auto key = key_id(s.key);
    if (!key) return Err(std::move(key).error());
    // This table keeps all columns of the winning binds row, so that the value, computed
    // afterwards over alias w, can still read them.
    const std::string winners = fresh_table("__set_entity_winners");
    const std::string win = fresh_table("__set_entity_win");
    const std::string& value_column = *column;
    // Kind and id are found by functions when the SQL runs, as the carried value may be a node or
    // a relationship. The ranking uses both, because node 5 and relationship 5 are different
    // entities. A value that is neither kind, or has no id, is dropped and changes nothing.
    push_exec_sql(ops_, fmt::format(
                            "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0} AS\nWITH raw AS (\n  SELECT\n    b.*,\n    "
                            "(nuxo_cypher_graph_entity_kind({1})) AS __entity_kind,\n    "
                            "(nuxo_cypher_graph_entity_id({1})) AS __entity_id\n  FROM {2} b\n),\nranked AS (\n  "
                            "SELECT\n    raw.*,\n    ROW_NUMBER() OVER (\n      PARTITION BY raw.__entity_kind, "
                            "raw.__entity_id\n      ORDER BY raw.__rn DESC\n    ) AS _w\n  FROM raw\n  WHERE "
                            "raw.__entity_kind IN (1, 2)\n    AND raw.__entity_id IS NOT NULL\n)\nSELECT *\nFROM "
                            "ranked\nWHERE _w = 1;\n",
                            winners, value_column, binds_table_));
    RowPropertyJoins joins;
    std::vector<BoundBlob> blobs;
    // The value is lowered over alias w, not b, so it is computed just for the last row of each
    // entity. The joins it collects must follow that table.
    auto sql = written_value_sql("w", joins, s.value, blobs);
    if (!sql) return Err(std::move(sql).error());
    std::string joined;
    for (const std::string& join : joins.joins) joined.append("\n").append(join);
    // One row per kind and id is left by the ranking and the key is the same for all, so the plain
    // INSERT meets the primary key without conflict.
    push_exec_sql(ops_, fmt::format(
                            "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  entity_kind INTEGER NOT NULL,\n  "
                            "entity_id   INTEGER NOT NULL,\n  key_id      INTEGER NOT NULL,\n  value,\n  PRIMARY "
                            "KEY(entity_kind, entity_id, key_id)\n) WITHOUT ROWID;\nINSERT INTO {0}(entity_kind, "
                            "entity_id, key_id, value)\nSELECT\n  w.__entity_kind AS entity_kind,\n  w.__entity_id   AS "
                            "entity_id,\n  {1}       AS key_id,\n  {2}   AS value\nFROM {3} w{4};\n",
                            win, *key, *sql, winners, joined),
                  std::move(blobs));
    // The numbers are the kinds the ranking let through: 1 goes to the node table and 2 to the
    // edge table. Both scripts are emitted because the kind is known only at run time, and each
    // filters the winners by its own kind. No deltas are written, as triggers count this item.
    for (const auto& [kind, t] : {std::pair{1, property_table_of(VarKind::Node)},
                                  std::pair{2, property_table_of(VarKind::Edge)}}) {
      push_exec_sql(ops_, fmt::format("DELETE FROM {0}\nWHERE ({3}, key_id) IN (\n  SELECT w.entity_id, w.key_id FROM {1} "
                                      "w\n  WHERE w.entity_kind = {2} AND w.value IS NULL\n);\nINSERT INTO {0}({3}, key_id, value)\nSELECT w.entity_id, w.key_id, "
                                      "w.value\nFROM {1} w\nWHERE w.entity_kind = {2} AND w.value IS NOT NULL\nON "
                                      "CONFLICT({3}, key_id) DO UPDATE SET value = excluded.value;\n",
                                      t.table, win, kind, t.owner));
    }
    return {};
  }

  // -- Labels ----------------------------------------------------------------

  Result<std::vector<std::int64_t>, QueryError> label_ids(const std::vector<std::string>& labels, bool remove) const {
    std::vector<std::int64_t> ids;
    for (const std::string& label : labels) {
      auto it = ctx_.ids.labels.find(label);
      // An id of zero or less counts as unknown, the same as a label that is not found.
      if (it == ctx_.ids.labels.end() || it->second <= 0) {
        // No node carries a label the dictionary does not know.
        if (remove) continue;
        // Setting a label needs its id to exist already, so an unknown one is an error here and is
        // not created.
        return Err(msg::missing_label_id(label));
      }
      ids.push_back(it->second);
    }
    // The list may be empty when a removal names unknown labels alone.
    return ids;
  }

  Status<QueryError> labels(const SetLabelsItem& l) {
    auto id = id_column(l.var);
    if (!id) return Err(std::move(id).error());
    auto ids = label_ids(l.labels, l.remove);
    if (!ids) return Err(std::move(ids).error());
    // The binds table goes in as it is, with repeated entities and NULL ids unfiltered. The last
    // field is true for adding labels and false for removing them.
    push_exec_sql(ops_, label_transition_sql(LabelTransition{binds_table_, *id, std::move(*ids), !l.remove},
                                             counter_));
    return {};
  }

  // The nodes the carried values hold, every row checked first: a value
  // that is no node and not null fails the statement with a type error.
  Status<QueryError> entity_labels(const SetEntityLabelsItem& l) {
    auto column = carried_value_column(l.var);
    if (!column) return Err(std::move(column).error());
    auto ids = label_ids(l.labels, l.remove);
    if (!ids) return Err(std::move(ids).error());
    // The column has no NOT NULL, since a null value is accepted and stored as it is.
    const std::string nodes = fresh_table("__set_entity_label_nodes");
    // The ids are computed for the whole binds table in a script of its own, ahead of the label
    // change, so a type error in a late row comes before the labels of earlier rows are touched.
    push_exec_sql(ops_, fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(node_id INTEGER);\nINSERT INTO "
                                    "{0}(node_id)\nSELECT {1}\nFROM {2} b\nORDER BY b.__rn;\n",
                                    nodes, entity_id_for_sql(VarKind::Node, *column, l.place), binds_table_));
    // From here the work is the same as for a bound variable, with the table of node ids in place
    // of the binds.
    push_exec_sql(ops_, label_transition_sql(
                            LabelTransition{nodes, sql_quote_ident("node_id"), std::move(*ids), !l.remove}, counter_));
    return {};
  }
};

}  // namespace

bool set_item_counts_itself(const IRSetItemT& item) {
  // The true cases must match the routes that write deltas: the winner tables, the key delete and
  // the clearing before a map with =. Per-row statements change the property tables without
  // counting, and the remaining items write no deltas either, so they answer false and get
  // triggers. If a route starts or stops writing deltas, this has to change with it.
  if (const auto* m = std::get_if<SetMapItem>(&item)) return !map_per_row(*m);
  const auto* s = std::get_if<SetPropertyItem>(&item);
  return s != nullptr && !set_value_per_row(s->value);
}

Status<QueryError> apply_set_item(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds,
                                  const IRSetItemT& item, std::vector<Op>& ops) {
  // The writer lives for this one call, so its flag for explicit deltas cannot leak into the next
  // item; what carries over is the counter and the list of ops.
  return SetWriter(ctx, counter, binds, ops).run(item);
}

}  // namespace nuxo::core
