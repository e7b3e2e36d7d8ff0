/*
 * Builds the SQL text that groups the binds rows of a RETURN and computes its aggregates.
 * Aggregate SQL is rendered first, keyed by alias; grouped_item then turns each projection item
 * into a selected value, a GROUP BY key, both or neither, and emit_return_aggregates assembles the
 * clauses from that list. If some item is hidden or is computed over the grouped row, the grouping
 * goes into a subquery named grp and an outer SELECT reads it by alias; otherwise one flat SELECT
 * does everything. The first error from an item, a sort key or the paging ends the work, and no
 * partial SQL is returned.
 */
#include "core/backends/default/staged/return_aggregates.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/aggregate_items.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/runtime_refs.h"
#include "core/backends/default/staged/staged_messages.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

// How one item enters the grouped SELECT.
struct GroupedItem {
  // Points into the projection's item list, which has to outlive this struct and must not be
  // resized meanwhile.
  const ReturnItem* item;
  std::optional<std::string> value;  // none for an item computed over the grouped row
  // Empty for aggregates, for items computed over the grouped row, for scalars that read an
  // aggregate alias and for hidden scalars.
  std::optional<std::string> key;    // its GROUP BY entry
  // Read only by the flat shape; over the grouped subquery the alias is sorted instead.
  std::string order;                 // what ORDER BY sorts for it
};

// Dispatches on the item's kind. The `names` resolver renders scalars so that an aggregate alias
// inside them becomes that aggregate's SQL, while `aggregates` supplies an Agg item directly.
// Path, node-list and relationship-list items are refused with an error.
Result<GroupedItem, QueryError> grouped_item(const BindsProjection& scope, const AliasedNames& names,
                                             const ExprAliasMap& aggregates, const ReturnItem& item) {
  using R = Result<GroupedItem, QueryError>;
  const std::string alias = sql_quote_ident(return_item_alias(item));
  const HybridSegment& segment = scope.segment();
  // Nodes and relationships group and sort by id.
  const auto entity = [&](Result<std::string, QueryError> var, VarKind kind) -> R {
    if (!var) return Err(std::move(var).error());
    std::string id = bind_id_col_sql(*var);
    std::string value = kind == VarKind::Node ? node_value_sql(id) : relationship_value_sql(id);
    return GroupedItem{&item, std::move(value), id, id};
  };
  // A value groups as Cypher compares it ([1] with [1.0]); ids as they are.
  const auto computed = [&](bool value_key) -> R {
    auto value = scope.item_value_sql(item, "RETURN");
    if (!value) return Err(std::move(value).error());
    std::string key = value_key ? group_key_value_sql(*value) : *value;
    return GroupedItem{&item, std::move(*value), std::move(key), alias};
  };
  return std::visit(
      ql::Overloaded{
          [&](const ReturnItem::Node& n) { return entity(node_var_name_at(segment, n.var, ""), VarKind::Node); },
          [&](const ReturnItem::Edge& e) { return entity(edge_var_name_at(segment, e.var, ""), VarKind::Edge); },
          [&](const ReturnItem::NodeId&) { return computed(false); },
          [&](const ReturnItem::EdgeId&) { return computed(false); },
          [&](const ReturnItem::NodeProperty&) { return computed(true); },
          [&](const ReturnItem::EdgeProperty&) { return computed(true); },
          [&](const ReturnItem::EdgeType&) { return computed(false); },
          [&](const ReturnItem::Path&) -> R { return Err(msg::stage5_shape(msg::kReturnPathItems)); },
          [&](const ReturnItem::PathNodes&) -> R { return Err(msg::stage5_shape(msg::kReturnPathItems)); },
          [&](const ReturnItem::PathRels&) -> R { return Err(msg::stage5_shape(msg::kReturnPathItems)); },
          [&](const ReturnItem::PathLength&) { return computed(false); },
          [&](const ReturnItem::Scalar& s) -> R {
            // Having no value here is what forces the nested shape: the expression is rendered
            // later, against the columns of grp.
            if (s.phase == ScalarPhase::PostAgg) return GroupedItem{&item, std::nullopt, std::nullopt, alias};
            auto value = names.expr_sql(s.expr);
            if (!value) return Err(std::move(value).error());
            // A value over aggregate aliases is no grouping key, nor is a
            // hidden ORDER BY key, which depends on the projected items.
            std::optional<std::string> key;
            // The key is taken before the value is wrapped below, so rows group on the plain value
            // and not on its materialized or reread form.
            if (!expr_references_agg_alias(s.expr) && !is_hidden_projection_item(item)) key = group_key_value_sql(*value);
            if (return_scalar_may_yield_runtime_ref(scope.schema(), segment, s.expr)) {
              *value = materialize_runtime_ref_sql(segment, *value, "b.\"__rn\"");
            }
            if (scope.rereads_entities(s.expr)) *value = fresh_entities_sql(*value);
            return GroupedItem{&item, std::move(*value), std::move(key), alias};
          },
          [&](const ReturnItem::Agg& a) -> R {
            // at() throws on a missing alias, so the map must hold an entry for each Agg item of
            // the projection.
            return GroupedItem{&item, aggregates.at(a.item.alias), std::nullopt, alias};
          },
      },
      item.node);
}

}  // namespace

// Works in a fixed order: aggregates, items, select list and keys, sort entries, paging, then the
// choice between the flat and the nested text.
Result<ReturnSelect, QueryError> emit_return_aggregates(const BindsProjection& scope) {
  const StagedProjection& projection = *scope.segment().projection;
  auto aggregates = aggregate_sql_by_alias(scope, projection.items, AggregateClause::Return);
  if (!aggregates) return Err(std::move(aggregates).error());
  const AliasedNames names(scope, *aggregates, AliasedNames::Rest::Binds);

  std::vector<GroupedItem> items;
  for (const ReturnItem& item : projection.items) {
    auto grouped = grouped_item(scope, names, *aggregates, item);
    if (!grouped) return Err(std::move(grouped).error());
    items.push_back(std::move(*grouped));
  }
  // Checked after the items, so a projection with a path item and no aggregate reports the path
  // error, not this one.
  if (aggregates->empty()) return Err(msg::stage5_shape(msg::kReturnAggNone));

  std::vector<std::string> select;
  std::vector<std::string> keys;
  for (const GroupedItem& g : items) {
    // Hidden items with a value are selected too, since the outer ORDER BY may need them as
    // columns of grp.
    if (g.value) select.push_back(*g.value + " AS " + sql_quote_ident(return_item_alias(*g.item)));
    if (g.key) keys.push_back(group_by_key_sql(*g.key));
  }
  // Values over the grouped row, and hidden items, need the grouped
  // subquery: the outer SELECT names only the output columns.
  const bool nested = std::any_of(items.begin(), items.end(), [](const GroupedItem& g) {
    return !g.value || is_hidden_projection_item(*g.item);
  });
  // Carries each group's lowest row number out of the subquery for the tie-break below. Without
  // keys there is a single group, so nothing needs breaking.
  if (nested && !keys.empty()) select.emplace_back("MIN(b.__rn) AS \"__rn0\"");

  ExprAliasMap grouped;
  for (const GroupedItem& g : items) {
    // Maps an alias to itself, quoted, so that `after` renders expressions as reads of grp's
    // columns instead of repeating the aggregate SQL.
    if (g.value) grouped.insert_or_assign(return_item_alias(*g.item), sql_quote_ident(return_item_alias(*g.item)));
  }
  const AliasedNames after(scope, grouped, AliasedNames::Rest::MappedOnly);
  std::vector<std::string> entries;
  for (const ProjectionOrderKey& key : projection.order_by) {
    // Takes the first item with the key's name. A name that matches no item is passed on as a
    // quoted identifier.
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const GroupedItem& g) { return return_item_alias(*g.item) == key.name; });
    // Over the grouped subquery an item is read by alias; a hidden one
    // computed over the grouped row has no column there and is sorted by
    // its value.
    std::string sql = it == items.end() || nested ? sql_quote_ident(key.name) : it->order;
    // A visible item without a value needs no such step, because the outer SELECT gives it its
    // alias and ORDER BY can name that.
    if (nested && it != items.end() && !it->value && is_hidden_projection_item(*it->item)) {
      auto value = after.expr_sql(std::get<ReturnItem::Scalar>(it->item->node).expr);
      if (!value) return Err(std::move(value).error());
      sql = std::move(*value);
    }
    entries.push_back(sort_key_sql(sql) + " " + std::string(sort_direction(key)));
  }
  // Comes last, so it decides only between groups equal on the requested keys. With no ORDER BY,
  // groups whose first rows are 2 and 5 come out in that order.
  if (!keys.empty()) entries.emplace_back(nested ? "\"__rn0\" ASC" : "MIN(b.__rn) ASC");
  const std::string order_by = entries.empty() ? std::string() : "ORDER BY " + join_sql(entries, ", ") + "\n";

  auto paging = checked_skip_limit_sql(projection.skip, projection.limit);
  if (!paging) return Err(std::move(paging).error());
  const std::string page = paging->empty() ? std::string() : *paging + "\n";
  const std::string group_by = keys.empty() ? std::string() : "GROUP BY " + join_sql(keys, ", ") + "\n";
  const std::string table = sql_quote_ident(scope.binds_table());

  ReturnSelect out;
  if (!nested) {
    // In this shape no item is hidden and each has a value, so the kinds line up one to one with
    // the selected columns.
    out.column_kinds = item_kind_codes(projection.items);
    out.sql = "\nSELECT\n  " + join_sql(select, ",\n  ") + "\nFROM " + table + " b\n" + scope.joins().sql() +
              group_by + order_by + page + "\n;\n";
    return out;
  }

  std::vector<std::string> outer;
  std::vector<ReturnItem> output_items;
  for (const GroupedItem& g : items) {
    // Skipped items enter neither `outer` nor `output_items`; the two lists must grow together, or
    // column kinds would shift against the columns.
    if (is_hidden_projection_item(*g.item)) continue;
    const std::string alias = sql_quote_ident(return_item_alias(*g.item));
    if (g.value) {
      outer.push_back(alias);
    } else {
      auto sql = after.expr_sql(std::get<ReturnItem::Scalar>(g.item->node).expr);
      if (!sql) return Err(std::move(sql).error());
      outer.push_back(*sql + " AS " + alias);
    }
    output_items.push_back(*g.item);
  }
  // With all items hidden, a constant column keeps the SELECT valid and still yields one row per
  // group.
  if (outer.empty()) {
    outer.emplace_back("1 AS \"_\"");
    output_items.emplace_back(ReturnItem::Scalar{IRExprT::Const{IntV{1}}, "_", ScalarPhase::PreAgg});
  }
  out.column_kinds = item_kind_codes(output_items);
  // Joins and grouping stay inside grp, where alias b exists; sorting and paging are applied
  // outside, so SKIP and LIMIT count groups.
  out.sql = "\nWITH grp AS (\n  SELECT\n    " + join_sql(select, ",\n    ") + "\n  FROM " + table + " b\n  " +
            scope.joins().sql() + group_by + "\n)\nSELECT\n  " + join_sql(outer, ",\n  ") + "\nFROM grp\n" + order_by +
            page + "\n;\n";
  return out;
}

}  // namespace nuxo::core
