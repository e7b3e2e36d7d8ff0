/*
 * Decides whether property assignments depend on each other's writes, and emits the SQL for those
 * that do. The reads of every assigned value are collected and compared with the written
 * properties, which gives the order. For Rounds or PerRow, a steps table then maps each step to
 * its binds rows, and each item gets a window table holding the values computed in the current
 * step. The setup runs first; a callback then repeats the per-step statements with the step as ?1.
 */
#include "core/backends/default/staged/merge_row_order.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/runtime/per_row_set_callback.h"
#include "core/backends/default/sql/bound_constants.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/merge_assignments.h"
#include "core/backends/default/staged/property_upserts.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/backends/default/staged/write_batches.h"
#include "core/backends/default/staged/write_expr.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

// A property read of a value: of a variable of the block, or (none) of an
// entity the value reaches otherwise; of one kind or (none) either; of one
// key or (none) every key.
struct MroRead {
  std::optional<std::string> var;
  std::optional<VarKind> kind;
  std::optional<std::string> key;
};

std::optional<std::string> mro_var_name(const WriteVarScope& scope, VarKind kind, VarSlot slot) {
  const std::vector<std::string>& names = kind == VarKind::Node ? scope.node_vars : scope.rel_vars;
  // A slot without a name yields none. Such a read can never equal the target variable, so if it
  // touches a written key the order falls back to PerRow.
  if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) return std::nullopt;
  return names[static_cast<std::size_t>(slot)];
}

void mro_graph_reads(const WriteVarScope& scope, const GraphRef<VarSlot>& ref, std::vector<MroRead>& out) {
  using G = GraphRef<VarSlot>;
  // Endpoint reads carry no variable, because the start or end node of a relationship may be the
  // very node being written. Keys, Properties and KeyValueStrings touch every key, so they leave
  // the key open.
  std::visit(ql::Overloaded{
                 [&](const G::Prop& p) { out.push_back({mro_var_name(scope, p.kind, p.var), p.kind, p.key}); },
                 [&](const G::StartNodeProp& p) { out.push_back({std::nullopt, VarKind::Node, p.key}); },
                 [&](const G::EndNodeProp& p) { out.push_back({std::nullopt, VarKind::Node, p.key}); },
                 [&](const G::Keys& k) { out.push_back({mro_var_name(scope, k.kind, k.var), k.kind, std::nullopt}); },
                 [&](const G::Properties& p) {
                   out.push_back({mro_var_name(scope, p.kind, p.var), p.kind, std::nullopt});
                 },
                 [&](const G::KeyValueStrings& p) {
                   out.push_back({mro_var_name(scope, p.kind, p.var), p.kind, std::nullopt});
                 },
                 // A path's nodes and relationships carry their properties.
                 [&](const G::PathNodes&) { out.push_back({}); },
                 [&](const G::PathRels&) { out.push_back({}); },
                 [](const auto&) {},
             },
             ref.node);
}

// The property reads of `e`, any entity's any key where it cannot tell.
void mro_reads(const WriteVarScope& scope, const IRExprIdT& e, std::vector<MroRead>& out) {
  using E = IRExprIdT;
  ql::guarded_recursion([&] {
    if (const auto* graph = std::get_if<E::Graph>(&e.node)) mro_graph_reads(scope, graph->ref, out);
    if (const auto* node = std::get_if<E::RuntimeNodeRef>(&e.node)) {
      out.push_back({mro_var_name(scope, VarKind::Node, node->var), VarKind::Node, std::nullopt});
    }
    if (const auto* edge = std::get_if<E::RuntimeEdgeRef>(&e.node)) {
      out.push_back({mro_var_name(scope, VarKind::Edge, edge->var), VarKind::Edge, std::nullopt});
    }
    if (const auto* access = std::get_if<E::DynamicPropertyAccess>(&e.node)) {
      out.push_back({std::nullopt, std::nullopt, access->key});
    }
    // These forms can reach entities or keys that are not tracked here, so they add an empty read,
    // which matches every written property. Their children are still visited below.
    if (std::holds_alternative<E::RuntimePathRef>(e.node) || std::holds_alternative<E::PatternCount>(e.node) ||
        std::holds_alternative<E::DynamicPropertyAccessExpr>(e.node) || std::holds_alternative<E::Keys>(e.node) ||
        std::holds_alternative<E::Properties>(e.node) || std::holds_alternative<E::PathNodes>(e.node) ||
        std::holds_alternative<E::PathRels>(e.node) || std::holds_alternative<E::StartNode>(e.node) ||
        std::holds_alternative<E::EndNode>(e.node)) {
      out.push_back({});
    }
    for_each_child(e, [&](const E& child) { mro_reads(scope, child, out); });
  });
}

VarKind mro_kind(const MergeSetProperty& item) { return item.edge ? VarKind::Edge : VarKind::Node; }

// Variables are left out of the comparison on purpose: two variables can hold the same node, so a
// read of m.c may see a write to n.c. An open kind or key matches anything.
bool mro_reads_written(const MroRead& read, const MergeSetProperty& written) {
  return (!read.kind || *read.kind == mro_kind(written)) && (!read.key || *read.key == written.key);
}

// Strips the ";" and line break that end a statement built for a batch.
std::string mro_statement(std::string sql) {
  while (!sql.empty() && (sql.back() == '\n' || sql.back() == ';')) sql.pop_back();
  return sql;
}

}  // namespace

// REQUIRES: items is not empty. Writing n.c, the value n.d + 1 gives SetWise, n.c + 1 gives
// Rounds, and m.c gives PerRow, since m may be a node that another row writes.
MergeRowOrder merge_row_order(const WriteVarScope& scope, const std::vector<const MergeSetProperty*>& items) {
  std::vector<MroRead> reads;
  for (const MergeSetProperty* item : items) mro_reads(scope, item->value, reads);
  bool any = false;
  bool own = true;
  const MergeSetProperty& first = *items.front();
  for (const MroRead& read : reads) {
    const bool written = std::any_of(items.begin(), items.end(),
                                     [&](const MergeSetProperty* item) { return mro_reads_written(read, *item); });
    if (!written) continue;
    any = true;
    // One read of a written key through another variable, or through an unknown one, is enough to
    // rule out Rounds. Reads of unwritten keys were skipped above and do not count.
    own = own && read.var == first.var && read.kind == mro_kind(first);
  }
  if (!any) return MergeRowOrder::SetWise;
  // Rounds number the rows by a single id column. With two targets, a row could be the first of
  // one entity but the second of the other, and no single round would fit both.
  const bool one_target = std::all_of(items.begin(), items.end(), [&](const MergeSetProperty* item) {
    return item->var == first.var && item->edge == first.edge;
  });
  return own && one_target ? MergeRowOrder::Rounds : MergeRowOrder::PerRow;
}

// Fails when a bind column is missing, a key id cannot be resolved or a value cannot be lowered.
// Nothing is appended to ops in those cases, as both ops are pushed at the end.
Status<QueryError> assign_in_row_order(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& rows,
                                       const std::vector<const MergeSetProperty*>& items, MergeRowOrder order,
                                       std::vector<Op>& ops) {
  const std::string subset = sql_quote_ident(rows.table);
  // The steps: the k-th row of every entity in step k, or each row its own.
  const std::string steps = next_alias_name(counter, "__merge_set_steps");
  std::string setup = fmt::format(
      "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  step INTEGER NOT NULL,\n  \"__rn\" INTEGER NOT NULL,\n"
      "  PRIMARY KEY(step, \"__rn\")\n) WITHOUT ROWID;\n",
      steps);
  if (order == MergeRowOrder::Rounds) {
    const std::string column = items.front()->var + "__id";
    if (rows.schema.find(column) == nullptr) return Err(msg::bind_column_missing(column));
    // Rows 1, 2 and 3 with ids 7, 7 and 9 get steps 1, 2 and 1: the first round writes 7 and 9
    // together, the second writes 7 again and sees the first result. Rows with a NULL id have
    // nothing to write and get no step.
    setup += fmt::format(
        "INSERT INTO {0}(step, \"__rn\")\nSELECT ROW_NUMBER() OVER (PARTITION BY b.{1} ORDER BY b.\"__rn\"), "
        "b.\"__rn\"\nFROM {2} b\nWHERE b.{1} IS NOT NULL;\n",
        steps, sql_quote_ident(column), subset);
  } else {
    // NULL ids are kept here because items may have different targets; each item filters its own
    // column later.
    setup +=
        fmt::format("INSERT INTO {0}(step, \"__rn\")\nSELECT b.\"__rn\", b.\"__rn\"\nFROM {1} b;\n", steps, subset);
  }
  PerRowSetStatements statements;
  statements.driver = fmt::format("SELECT DISTINCT step\nFROM {}\nORDER BY step", steps);
  BoundConstants constants(2);  // ?1 is the step
  // One constants collector serves all items, so their placeholders share a single numbering. The
  // statements of an item follow those of the item before it, so a later item reads what an
  // earlier one wrote in the same step.
  for (const MergeSetProperty* item : items) {
    const std::string column = item->var + "__id";
    if (rows.schema.find(column) == nullptr) return Err(msg::bind_column_missing(column));
    auto key = key_id_for(ctx.ids.property_keys, item->key);
    if (!key) return Err(std::move(key).error());
    RowPropertyJoins joins;
    auto lowered = lower_write_expr_row_aware(ctx.ids.property_keys, rows.scope, rows.schema, "b", joins, item->value,
                                              &constants);
    if (!lowered) return Err(std::move(lowered).error());
    std::string joined;
    for (const std::string& join : joins.joins) joined += join + "\n";
    const std::string owner = item->edge ? "edge" : "node";
    const std::string window = next_alias_name(counter, "__merge_set_win");
    // The window is created once and emptied at the start of each step. Its value column has no
    // declared type, so SQLite stores values without converting them.
    setup += fmt::format(
        "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  owner_id INTEGER NOT NULL,\n  key_id INTEGER NOT NULL,\n"
        "  value,\n  PRIMARY KEY(owner_id, key_id)\n) WITHOUT ROWID;\n",
        window);
    std::vector<std::string>& step = statements.per_row;
    step.push_back("DELETE FROM " + window);
    // All values of the step are computed into the window before the property table changes, so
    // rows of one round cannot see each other's writes. A round holds an entity once, and a PerRow
    // step holds one row.
    step.push_back(fmt::format(
        "INSERT OR REPLACE INTO {0}(owner_id, key_id, value)\nSELECT b.{1}, {2}, {3}\nFROM {4} o\nJOIN {5} b\n"
        "  ON b.\"__rn\" = o.\"__rn\"\n{6}WHERE o.step = ?1\n  AND b.{1} IS NOT NULL\nORDER BY b.\"__rn\"",
        window, sql_quote_ident(column), *key, canonical_value_case_sql(*lowered), steps, subset, joined));
    // Both deltas must precede the delete and the upsert: the first reads the stored values that
    // are about to be replaced and passes them with a minus sign, the second passes the new ones.
    // CROSS JOIN makes SQLite loop over the window first and look up properties from it.
    if (ctx.graph_shape_enabled) {
      step.push_back(mro_statement(merge_property_delta_sql(
          item->edge,
          fmt::format("SELECT p.{0}_id AS owner_id, p.key_id, p.value\nFROM {1} w\n"
                      "CROSS JOIN {0}_property p ON p.{0}_id = w.owner_id AND p.key_id = w.key_id",
                      owner, window),
          "-")));
      step.push_back(mro_statement(merge_property_delta_sql(
          item->edge, fmt::format("SELECT w.owner_id, w.key_id, w.value FROM {} w", window), "")));
    }
    // Assigning NULL removes the property, so its stored row is deleted.
    step.push_back(fmt::format(
        "DELETE FROM {1}_property\nWHERE ({1}_id, key_id) IN (SELECT w.owner_id, w.key_id FROM {0} w WHERE w.value IS "
        "NULL)",
        window, owner));
    step.push_back(mro_statement(upsert_properties_sql(
        owner, fmt::format("SELECT w.owner_id AS {0}_id, w.key_id, w.value AS value FROM {1} w", owner, window))));
  }
  statements.constants = constants.take();
  // The setup goes ahead of the callback, whose driver query reads the steps table.
  push_exec_sql(ops, std::move(setup));
  ops.push_back(Op{Op::Callback{per_row_set_callback(std::move(statements))}});
  return {};
}

}  // namespace nuxo::core
