/*
 * Builds the SQL batches for the DELETE clause of a staged write block. The targets are sorted by
 * kind, and their ids are gathered into two temp tables, one for relationships and one for nodes,
 * which the later steps read. Nothing is executed here: each step appends a batch to the op list,
 * so the order of the appends is the order in which the database sees them. Ids are collected
 * first, then a plain DELETE checks for relationships left hanging, then relationships go, and
 * nodes last. When graph shape tracking is on, negative counts are written to the delta tables
 * while the rows they count still exist.
 */
#include "core/backends/default/staged/delete_from_binds.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/runtime_refs.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/backends/default/staged/write_batches.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

// {0} is the table, {1} its id column and {2} the inserts that fill it, which may be empty. The
// primary key lets several targets name the same id, since the inserts use OR IGNORE.
constexpr std::string_view kIdTableSql =
    "\nDROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  {1} INTEGER PRIMARY KEY\n) WITHOUT ROWID;\n{2}\n";

// The ids of one target column of the binds table.
std::string ids_from_binds_sql(const std::string& table, std::string_view id_column, const std::string& bind_column,
                               const std::string& binds) {
  // A null id, from a variable that matched nothing, is skipped, so deleting null has no effect.
  // Rows with 7, 7 and NULL add the single id 7. DISTINCT drops repeats within this column, and OR
  // IGNORE drops ids that another target already added.
  return fmt::format("\nINSERT OR IGNORE INTO {0}({3})\nSELECT DISTINCT b.{1}\nFROM {2} b\nWHERE b.{1} IS NOT NULL;\n",
                     table, sql_quote_ident(bind_column), sql_quote_ident(binds), id_column);
}

// The JSON text of the node and relationship ids that a DELETE target's
// value holds; a value that holds other things stops the statement with a
// type error naming `text`, the target as written.
std::string delete_targets_sql(const std::string& value, std::string_view text) {
  // `value` goes in as an SQL expression, while `text` is quoted as a literal because it serves
  // the error message only.
  return fmt::format("nuxo_cypher_delete_targets({}, {})", value, sql_string_literal(text));
}

// The ids of one kind ("nodes" or "relationships") that the DELETE targets
// held as JSON text in `values` name.
std::string ids_from_values_sql(const std::string& table, std::string_view id_column, const std::string& values,
                                std::string_view member) {
  // json_each walks the array under "$.nodes" or "$.relationships"; if that member is absent it
  // yields no rows. Nodes [3, 3] therefore add id 3 once.
  return fmt::format(
      "\nINSERT OR IGNORE INTO {0}({1})\nSELECT DISTINCT CAST(je.value AS INTEGER)\nFROM {2} v\n"
      "JOIN json_each(v.js, {3}) je\nWHERE v.js IS NOT NULL;\n",
      table, id_column, values, sql_string_literal("$." + std::string(member)));
}

// Must run before the node rows are deleted, as it counts them by joining node, label_group_member
// and node_property. The LEFT JOIN keeps unlabelled nodes, which count under label 0. A node with
// several labels counts once under each: three nodes that all carry labels A and B give -3 for A
// and -3 for B. Property counts are split further by key, storage class and, for blobs, the hex of
// the first byte.
std::string node_delete_deltas_sql(const std::string& ids) {
  return fmt::format(
      "\nINSERT INTO __nuxo_gs_node_scope_delta(label_id, delta)\nSELECT\n  COALESCE(lgm.type_id, 0) AS label_id,\n"
      "  -COUNT(*) AS delta\nFROM node AS n\nLEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id\n"
      "WHERE n.id IN (SELECT node_id FROM {0})\nGROUP BY COALESCE(lgm.type_id, 0);\n"
      "\nINSERT INTO __nuxo_gs_node_property_delta(label_id, key_id, storage_class, tag, delta)\nSELECT\n"
      "  COALESCE(lgm.type_id, 0) AS label_id,\n  np.key_id,\n  typeof(np.value) AS storage_class,\n"
      "  CASE WHEN typeof(np.value) = 'blob' THEN hex(substr(np.value, 1, 1)) ELSE '' END AS tag,\n"
      "  -COUNT(*) AS delta\nFROM node_property AS np\nJOIN node AS n ON n.id = np.node_id\n"
      "LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id\n"
      "WHERE np.node_id IN (SELECT node_id FROM {0})\nGROUP BY\n  COALESCE(lgm.type_id, 0),\n  np.key_id,\n"
      "  typeof(np.value),\n  CASE WHEN typeof(np.value) = 'blob' THEN hex(substr(np.value, 1, 1)) ELSE '' END;\n",
      ids);
}

// The relationship deletion for the ids of `ids` (column edge_id).
std::string delete_edges_sql(const Stage4Context& ctx, const std::string& ids, const std::string& deleted_types) {
  // Saves the type of each relationship before its row goes, so it can still be looked up by id
  // afterwards. Ids no longer present in edge add nothing.
  std::string sql = fmt::format(
      "\nINSERT OR IGNORE INTO {0}(edge_id, type_id)\nSELECT e.id, e.type_id\nFROM edge e\n"
      "WHERE e.id IN (SELECT edge_id FROM {1});\n",
      deleted_types, ids);
  // These counts join edge to both end nodes, so they need the relationship rows and the nodes at
  // their ends to be still in place.
  if (ctx.graph_shape_enabled) {
    // Joining the labels of both ends gives one row per pair: a relationship from a node with two
    // labels to a node with three counts -1 in six groups. An end without labels counts as 0.
    constexpr std::string_view ends =
        "JOIN node AS src ON src.id = e.from_node\nJOIN node AS dst ON dst.id = e.to_node\n"
        "LEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = src.label_group_id\n"
        "LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = dst.label_group_id\n";
    sql += fmt::format(
        "\nINSERT INTO __nuxo_gs_edge_scope_delta(type_id, source_label_id, target_label_id, delta)\nSELECT\n"
        "  e.type_id,\n  COALESCE(src_lgm.type_id, 0) AS source_label_id,\n"
        "  COALESCE(dst_lgm.type_id, 0) AS target_label_id,\n  -COUNT(*) AS delta\nFROM edge AS e\n{1}"
        "WHERE e.id IN (SELECT edge_id FROM {0})\nGROUP BY\n  e.type_id,\n  COALESCE(src_lgm.type_id, 0),\n"
        "  COALESCE(dst_lgm.type_id, 0);\n"
        "\nINSERT INTO __nuxo_gs_edge_property_delta(\n"
        "  type_id, source_label_id, target_label_id, key_id, storage_class, tag, delta\n)\nSELECT\n"
        "  e.type_id,\n  COALESCE(src_lgm.type_id, 0) AS source_label_id,\n"
        "  COALESCE(dst_lgm.type_id, 0) AS target_label_id,\n  ep.key_id,\n  typeof(ep.value) AS storage_class,\n"
        "  CASE WHEN typeof(ep.value) = 'blob' THEN hex(substr(ep.value, 1, 1)) ELSE '' END AS tag,\n"
        "  -COUNT(*) AS delta\nFROM edge_property AS ep\nJOIN edge AS e ON e.id = ep.edge_id\n{1}"
        "WHERE ep.edge_id IN (SELECT edge_id FROM {0})\nGROUP BY\n  e.type_id,\n  COALESCE(src_lgm.type_id, 0),\n"
        "  COALESCE(dst_lgm.type_id, 0),\n  ep.key_id,\n  typeof(ep.value),\n"
        "  CASE WHEN typeof(ep.value) = 'blob' THEN hex(substr(ep.value, 1, 1)) ELSE '' END;\n",
        ids, ends);
  }
  sql += fmt::format(
      "\nDELETE FROM edge_property\nWHERE edge_id IN (SELECT edge_id FROM {0});\n"
      "\nDELETE FROM edge\nWHERE id IN (SELECT edge_id FROM {0});\n",
      ids);
  return sql;
}

// The sets drop repeated targets, so DELETE a, a yields one insert, and they give the SQL a fixed
// order. `exprs` keeps the written order and points into the DeleteWrite, which must outlive this
// struct.
struct SortedTargets {
  std::set<std::string> edges;
  std::set<std::string> nodes;
  std::set<VarSlot> paths;
  std::vector<const DeleteTarget::Expr*> exprs;
};

// Turns variable slots into names, which the caller extends to bind column names. The first slot
// out of range ends the sorting with an internal error.
Result<SortedTargets, QueryError> sort_targets(const WriteBinds& binds, const DeleteWrite& write) {
  SortedTargets out;
  const auto name_at = [](const std::vector<std::string>& names, VarSlot slot) -> const std::string* {
    if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) return nullptr;
    return &names[static_cast<std::size_t>(slot)];
  };
  for (const DeleteTarget& target : write.targets) {
    Status<QueryError> done = std::visit(
        ql::Overloaded{
            [&](const DeleteTarget::Node& n) -> Status<QueryError> {
              const std::string* name = name_at(binds.scope.node_vars, n.slot);
              if (name == nullptr) return Err(internal_error("node var out of bounds"));
              out.nodes.insert(*name);
              return {};
            },
            [&](const DeleteTarget::Edge& e) -> Status<QueryError> {
              const std::string* name = name_at(binds.scope.rel_vars, e.slot);
              if (name == nullptr) return Err(internal_error("edge var out of bounds"));
              out.edges.insert(*name);
              return {};
            },
            [&](const DeleteTarget::Path& p) -> Status<QueryError> {
              out.paths.insert(p.path);
              return {};
            },
            [&](const DeleteTarget::Expr& x) -> Status<QueryError> {
              out.exprs.push_back(&x);
              return {};
            },
        },
        target.target);
    if (!done) return Err(std::move(done).error());
  }
  return out;
}

// Reports a missing column while the SQL is being built, before a statement that names it is
// appended.
Status<QueryError> ensure_bind_col(const WriteBinds& binds, const std::string& column) {
  if (binds.schema.find(column) == nullptr) return Err(msg::bind_column_missing(column));
  return {};
}

}  // namespace

// Creates the table that the `deleted_edge_types` argument of delete_from_binds names. That
// function fills the table but does not create it, so this SQL has to run before its batches.
std::string deleted_edge_types_table_sql(const std::string& table) {
  return fmt::format(
      "\nDROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  edge_id INTEGER PRIMARY KEY,\n"
      "  type_id INTEGER NOT NULL\n) WITHOUT ROWID;\n",
      table);
}

// On an error, batches appended before it stay in `ops`, so the caller must not run the list after
// a failure.
Status<QueryError> delete_from_binds(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds,
                                     const std::string& deleted_edge_types, const DeleteWrite& write,
                                     std::vector<Op>& ops) {
  auto sorted = sort_targets(binds, write);
  if (!sorted) return Err(std::move(sorted).error());
  const SortedTargets& t = *sorted;
  // A path or an expression can hold both nodes and relationships, and which ids it holds is known
  // only when the SQL runs, so either one turns on both deletions. DELETE r with a plain
  // relationship variable turns on only the relationship step.
  const bool some_shared = !t.paths.empty() || !t.exprs.empty();
  const bool edges_may_go = !t.edges.empty() || some_shared;
  const bool nodes_may_go = !t.nodes.empty() || some_shared;

  const std::string edge_ids = next_alias_name(counter, "__del_edge_ids");
  std::string inserts;
  for (const std::string& name : t.edges) {
    const std::string column = name + "__id";
    if (auto ok = ensure_bind_col(binds, column); !ok) return ok;
    inserts += ids_from_binds_sql(edge_ids, "edge_id", column, binds.table);
  }
  // Path ids come from the path's own table and not from a binds column. Rows without a
  // relationship have a null rel_id and are skipped.
  for (VarSlot path : t.paths) {
    inserts += fmt::format(
        "\nINSERT OR IGNORE INTO {0}(edge_id)\nSELECT DISTINCT p.\"rel_id\" AS edge_id\nFROM {1} p\n"
        "WHERE p.\"rel_id\" IS NOT NULL;\n",
        edge_ids, path_table_name_sql(path));
  }
  // Created even when no target adds a relationship, because the blocked check below joins this
  // table.
  push_exec_sql(ops, fmt::format(kIdTableSql, edge_ids, "edge_id", inserts));

  const std::string node_ids = next_alias_name(counter, "__del_node_ids");
  inserts.clear();
  for (const std::string& name : t.nodes) {
    const std::string column = name + "__id";
    if (auto ok = ensure_bind_col(binds, column); !ok) return ok;
    inserts += ids_from_binds_sql(node_ids, "node_id", column, binds.table);
  }
  for (VarSlot path : t.paths) {
    inserts += fmt::format(
        "\nINSERT OR IGNORE INTO {0}(node_id)\nSELECT DISTINCT p.\"node_id\"\nFROM {1} p\n"
        "WHERE p.\"node_id\" IS NOT NULL;\n",
        node_ids, path_table_name_sql(path));
  }
  push_exec_sql(ops, fmt::format(kIdTableSql, node_ids, "node_id", inserts));

  // Expression targets come after both id tables exist, since one value can add to either. The
  // JSON is stored per binds row first, so both inserts read the same result without evaluating
  // the expression twice.
  for (const DeleteTarget::Expr* expr : t.exprs) {
    // Lowering the expression can add joins here, and they must go into the FROM clause of the
    // same query. The alias "b" passed below has to match the one given to the binds table there.
    RowPropertyJoins joins;
    auto value =
        lower_write_expr_row_aware(ctx.ids.property_keys, binds.scope, binds.schema, "b", joins, expr->expr);
    if (!value) return Err(std::move(value).error());
    const std::string values = next_alias_name(counter, "__del_expr_vals");
    std::string joined;
    for (const std::string& join : joins.joins) joined += join + "\n";
    push_exec_sql(ops, fmt::format(
                           "\nDROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  __rn INTEGER PRIMARY KEY,\n"
                           "  js   TEXT\n) WITHOUT ROWID;\n\nINSERT OR REPLACE INTO {0}(__rn, js)\nSELECT b.__rn, {1}\n"
                           "FROM {2} b\n{3};\n",
                           values, delete_targets_sql(*value, expr->text), sql_quote_ident(binds.table), joined));
    push_exec_sql(ops, ids_from_values_sql(node_ids, "node_id", values, "nodes") +
                           ids_from_values_sql(edge_ids, "edge_id", values, "relationships"));
  }

  // Without DETACH, a node may go only if its remaining relationships go too. If relationship 5
  // starts at node 1, DELETE of node 1 alone is blocked, but deleting both passes because 5 is in
  // the relationship id table. This has to come before the first deletion below.
  if (!write.detach && nodes_may_go) {
    const std::string blocked = next_alias_name(counter, "__del_node_blocked");
    // An aggregate over an empty table still yields one row; HAVING drops it, so the function that
    // stops the statement is reached only when a blocked node exists.
    push_exec_sql(ops, fmt::format(
                           "\nDROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  node_id INTEGER PRIMARY KEY\n"
                           ") WITHOUT ROWID;\n\n"
                           "-- Blocked = nodes that still have incident edges AFTER removing edge_ids\n"
                           "INSERT OR IGNORE INTO {0}(node_id)\nSELECT DISTINCT n.node_id\nFROM {1} n\nJOIN edge e\n"
                           "  ON e.from_node = n.node_id OR e.to_node = n.node_id\nLEFT JOIN {2} d\n"
                           "  ON d.edge_id = e.id\nWHERE d.edge_id IS NULL;\n\n"
                           "-- A blocked node ends the statement before anything is deleted\n"
                           "SELECT nuxo_cypher_delete_blocked(MIN(node_id))\nFROM {0}\nHAVING COUNT(*) > 0;\n",
                           blocked, node_ids, edge_ids));
  }
  if (edges_may_go) push_exec_sql(ops, delete_edges_sql(ctx, edge_ids, deleted_edge_types));
  if (nodes_may_go) {
    if (write.detach) {
      // Outgoing and incoming relationships are gathered by separate inserts so that each can use
      // its own index; a self-loop is found by both and kept once. CROSS JOIN makes SQLite loop
      // over the node ids first, and INDEXED BY makes the statement fail if the named index is
      // gone.
      const std::string incident = next_alias_name(counter, "__del_node_edge_ids");
      push_exec_sql(ops, fmt::format(
                             "\nDROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  edge_id INTEGER PRIMARY KEY\n"
                             ") WITHOUT ROWID;\n\nINSERT OR IGNORE INTO {0}(edge_id)\nSELECT e.id\nFROM {1} AS n\n"
                             "CROSS JOIN edge AS e INDEXED BY idx_edge_from_type_to_id\n"
                             "WHERE e.from_node = n.node_id;\n\nINSERT OR IGNORE INTO {0}(edge_id)\nSELECT e.id\n"
                             "FROM {1} AS n\nCROSS JOIN edge AS e INDEXED BY idx_edge_to_type_from_id\n"
                             "WHERE e.to_node = n.node_id;\n",
                             incident, node_ids));
      // Relationships that were also named as targets have already left edge by now, so they are
      // not counted in the deltas a second time.
      push_exec_sql(ops, delete_edges_sql(ctx, incident, deleted_edge_types));
    }
    // The deltas go first in the batch, ahead of the deletes that remove the rows they count.
    std::string sql = ctx.graph_shape_enabled ? node_delete_deltas_sql(node_ids) : std::string();
    sql += fmt::format(
        "\nDELETE FROM node_property\nWHERE node_id IN (SELECT node_id FROM {0});\n"
        "\nDELETE FROM node\nWHERE id IN (SELECT node_id FROM {0});\n",
        node_ids);
    push_exec_sql(ops, std::move(sql));
  }
  return {};
}

}  // namespace nuxo::core
