/*
 * Turns one aggregate of a staged RETURN or WITH into an SQL call: the argument is written first,
 * then wrapped by agg_call_text, with a second expression for the percentiles. Paths and
 * properties go through the projection scope, so inside an aggregate they read as they do as plain
 * items, while bare nodes and relationships become ids or whole values. aggregate_sql_by_alias
 * does this for the items of a clause and builds the map in which an AliasedNames scope can look
 * an aggregate up by its alias.
 */
#include "core/backends/default/staged/aggregate_items.h"

#include <variant>

#include "core/backends/default/sql/agg_call_sql.h"
#include "core/backends/default/staged/bind_refs.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/runtime_refs.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using Text = Result<std::string, QueryError>;

// A node or relationship id as the aggregate reads it: collect() takes the
// whole value (NULL for an unbound one), the others the id.
std::string entity_arg_sql(VarKind kind, std::string id, bool collect) {
  // The entity's value is not built unless collect() has to hand it on; the bare id is enough to
  // tell one entity from another.
  if (!collect) return id;
  return kind == VarKind::Node ? node_value_sql(id) : relationship_value_sql(id);
}

// The clause decides two things here: the context word given to item_value_sql, and whether a star
// is taken by aggregates other than count().
Text arg_sql(const BindsProjection& scope, const AggItem& agg, AggregateClause clause) {
  const bool collect = agg.kind == AggKind::Collect;
  const bool count = agg.kind == AggKind::Count;
  const bool ret = clause == AggregateClause::Return;
  const std::string_view context = ret ? "RETURN" : "WITH";
  const HybridSegment& segment = scope.segment();
  // A path argument reads as the RETURN item of the same kind would.
  const auto path = [&](ReturnItem item) -> Text { return scope.item_value_sql(item, context); };
  return std::visit(
      ql::Overloaded{
          [&](const AggArg::Star&) -> Text {
            // The constant is never NULL, so COUNT over it counts each row, as count(*) must. A
            // WITH passes the same 1 to its other aggregates.
            if (ret && !count) return Err(msg::stage5_shape(msg::kReturnAggStar));
            return std::string("1");
          },
          [&](const AggArg::NodeId& a) -> Text {
            // The IR holds a variable, the binds row has columns named after it, so the name is
            // looked up first; a failed lookup is returned as the error.
            auto var = node_var_name_at(segment, a.var, "AggArg::NodeId");
            if (!var) return var;
            return entity_arg_sql(VarKind::Node, bind_id_col_sql(*var), collect);
          },
          [&](const AggArg::EdgeId& a) -> Text {
            auto var = edge_var_name_at(segment, a.var, "AggArg::EdgeId");
            if (!var) return var;
            return entity_arg_sql(VarKind::Edge, bind_id_col_sql(*var), collect);
          },
          [&](const AggArg::Path& a) -> Text { return path(ReturnItem::Path{a.var, ""}); },
          [&](const AggArg::PathNodes& a) -> Text { return path(ReturnItem::PathNodes{a.var, ""}); },
          [&](const AggArg::PathRels& a) -> Text { return path(ReturnItem::PathRels{a.var, ""}); },
          [&](const AggArg::PathLength& a) -> Text { return path(ReturnItem::PathLength{a.var, ""}); },
          [&](const AggArg::EdgeType& a) -> Text {
            auto var = edge_var_name_at(segment, a.var, "AggArg::EdgeType");
            if (!var) return var;
            return scope.joins().edge_type_sql(*var);
          },
          [&](const AggArg::NodeProp& a) -> Text {
            return scope.item_value_sql(ReturnItem::NodeProperty{a.var, a.key, ""}, context);
          },
          [&](const AggArg::EdgeProp& a) -> Text {
            return scope.item_value_sql(ReturnItem::EdgeProperty{a.var, a.key, ""}, context);
          },
          [&](const AggArg::Expr& e) -> Text {
            // Tested before the general case: an expression recognised as an entity follows the
            // same rule as NodeId and EdgeId, the id for most aggregates and the whole value for
            // collect().
            if (auto entity = entity_id_expr_sql(segment, e.expr)) {
              return entity_arg_sql(entity->kind, std::move(entity->id), collect);
            }
            auto value = scope.expr_sql(e.expr);
            // A collected value leaves as it is: its entities read in full.
            if (value && collect && scope.rereads_entities(e.expr)) return fresh_entities_sql(*value);
            return value;
          },
      },
      agg.arg.node);
}

}  // namespace

Result<std::string, QueryError> staged_aggregate_sql(const BindsProjection& scope, const AggItem& agg,
                                                     AggregateClause clause) {
  // Both refusals come before any SQL is written. DISTINCT in a percentile is a query the staged
  // road does not take, while a percentile without its second argument is reported as an internal
  // error.
  const bool percentile = agg.kind == AggKind::PercentileDisc || agg.kind == AggKind::PercentileCont;
  if (percentile && agg.distinct) return Err(msg::stage5_shape(msg::kStagedPercentileDistinct));
  if (percentile && !agg.percentile) {
    return Err(internal_error(
        msg::percentile_missing(agg.kind == AggKind::PercentileDisc ? "percentileDisc" : "percentileCont")));
  }
  // The argument is written before the percentile, so when both fail the argument's error is the
  // one returned.
  auto arg = arg_sql(scope, agg, clause);
  if (!arg) return arg;
  if (!percentile) return agg_call_text(agg, *arg, nullptr);
  auto p = scope.expr_sql(*agg.percentile);
  if (!p) return p;
  return agg_call_text(agg, *arg, &*p);
}

Result<ExprAliasMap, QueryError> aggregate_sql_by_alias(const BindsProjection& scope,
                                                        const std::vector<ReturnItem>& items,
                                                        AggregateClause clause) {
  ExprAliasMap out;
  for (const ReturnItem& item : items) {
    const auto* agg = std::get_if<ReturnItem::Agg>(&item.node);
    // Plain items leave no entry, so a lookup of their alias in this map finds nothing.
    if (agg == nullptr) continue;
    auto sql = staged_aggregate_sql(scope, agg->item, clause);
    if (!sql) return Err(std::move(sql).error());
    out.insert_or_assign(agg->item.alias, std::move(*sql));
  }
  return out;
}

// A Var or RowField answers by its own name, any other node by its children, so __agg_0 + 1 is
// true through its left side. The child visit does not stop at a match, but the test of found
// keeps it from descending further.
bool expr_references_agg_alias(const IRExprT& expr) {
  return ql::guarded_recursion([&] {
    if (const auto* var = std::get_if<IRExprT::Var>(&expr.node)) return var->name.starts_with("__agg_");
    if (const auto* field = std::get_if<IRExprT::RowField>(&expr.node)) return field->alias.starts_with("__agg_");
    bool found = false;
    for_each_child(expr, [&](const IRExprT& child) { found = found || expr_references_agg_alias(child); });
    return found;
  });
}

}  // namespace nuxo::core
