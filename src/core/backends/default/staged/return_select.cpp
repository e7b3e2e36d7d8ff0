/*
 * Builds the SQL text that turns the binds rows into the output rows of a RETURN, without grouping
 * for aggregates. emit_return_select first renders each item into a selected value and a sort
 * expression, then picks one of three shapes: a top-N query that cuts rows before computing output
 * values, a plain ordered SELECT, or a DISTINCT query that removes duplicates before sorting and
 * paging. Each shape ends its ordering with the binds row number, so ties resolve the same way on
 * each run. Errors from items or paging are returned before any shape is built.
 */
#include "core/backends/default/staged/return_select.h"

#include <algorithm>

#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/runtime_refs.h"

namespace nuxo::core {

namespace {

// Kept for hidden items as well as visible ones, so that an ORDER BY key can name either.
struct ItemValue {
  const ReturnItem* item;
  std::string sql;
  std::string order;  // what ORDER BY sorts for the item: a node or relationship by its id
};

// The id column that orders a Node or Edge item; none for other kinds.
Result<std::optional<std::string>, QueryError> entity_order_sql(const BindsProjection& scope, const ReturnItem& item) {
  // Two levels: an empty optional means the item is neither a node nor a relationship, while a
  // held error means its variable could not be resolved.
  std::optional<Result<std::string, QueryError>> var;
  if (const auto* n = std::get_if<ReturnItem::Node>(&item.node)) var = node_var_name_at(scope.segment(), n->var, "");
  if (const auto* e = std::get_if<ReturnItem::Edge>(&item.node)) var = edge_var_name_at(scope.segment(), e->var, "");
  if (!var) return std::optional<std::string>();
  if (!*var) return Err(std::move(*var).error());
  return std::optional<std::string>(bind_id_col_sql(**var));
}

// The sort key of the top-N shape: a number sorts as itself, anything else
// through the Cypher sort key.
bool sorts_raw(const ReturnItem& item, const Stage3Schema& schema) {
  // A literal 5 or a variable bound to an Id, Score or Numeric column sorts raw. A text literal, a
  // property or a sum such as x + 1 does not, even if it yields a number.
  const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
  if (scalar == nullptr) return false;
  if (const auto* c = std::get_if<IRExprT::Const>(&scalar->expr.node)) {
    return std::holds_alternative<IntV>(c->value) || std::holds_alternative<FloatV>(c->value);
  }
  if (const auto* var = std::get_if<IRExprT::Var>(&scalar->expr.node)) {
    const BindColumn* column = schema.find(var->name);
    return column != nullptr && (column->kind == BindColumnKind::Id || column->kind == BindColumnKind::Score ||
                                 column->kind == BindColumnKind::Numeric);
  }
  return false;
}

// The first match wins. The pointer refers into `values`, so the vector must be complete before
// the first lookup.
const ItemValue* find_item(const std::vector<ItemValue>& values, std::string_view alias) {
  for (const ItemValue& v : values) {
    if (return_item_alias(*v.item) == alias) return &v;
  }
  return nullptr;
}

}  // namespace

Result<ReturnSelect, QueryError> emit_return_select(const BindsProjection& scope) {
  // Dereferenced without a check, so the segment must have a projection.
  const StagedProjection& projection = *scope.segment().projection;
  std::vector<ItemValue> values;
  std::vector<std::string> select;
  std::vector<std::string> outputs;
  std::vector<ReturnItem> output_items;
  for (const ReturnItem& item : projection.items) {
    auto sql = scope.item_value_sql(item, "RETURN");
    if (!sql) return Err(std::move(sql).error());
    auto order = entity_order_sql(scope, item);
    if (!order) return Err(std::move(order).error());
    // Recorded before hidden items are skipped and before the value is wrapped below, so sorting
    // uses the plain expression, or the id for a node or relationship.
    values.push_back(ItemValue{&item, *sql, order->value_or(*sql)});
    if (is_hidden_projection_item(item)) continue;
    std::string value = std::move(*sql);
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    if (scalar != nullptr && return_scalar_may_yield_runtime_ref(scope.schema(), scope.segment(), scalar->expr)) {
      value = materialize_runtime_ref_sql(scope.segment(), value, "b.\"__rn\"");
    }
    if (scalar != nullptr && scope.rereads_entities(scalar->expr)) value = fresh_entities_sql(value);
    select.push_back(value + " AS " + sql_quote_ident(return_item_alias(item)));
    // `select`, `outputs` and `output_items` grow in step; column kinds and the DISTINCT query's
    // column names depend on their matching positions.
    outputs.push_back(sql_quote_ident(return_item_alias(item)));
    output_items.push_back(item);
  }
  // With all items hidden, a constant column keeps the SELECT valid and still returns a row for
  // each binds row that is left.
  if (select.empty()) {
    select.emplace_back("1 AS \"_\"");
    outputs.emplace_back("\"_\"");
    output_items.emplace_back(ReturnItem::Scalar{IRExprT::Const{IntV{1}}, "_", ScalarPhase::PreAgg});
  }
  auto paging = checked_skip_limit_sql(projection.skip, projection.limit);
  if (!paging) return Err(std::move(paging).error());
  const std::string table = sql_quote_ident(scope.binds_table());
  // A key that names no item falls back to its quoted name, which SQL must then resolve as a
  // column.
  const auto order_sql = [&](const ProjectionOrderKey& key) {
    const ItemValue* v = find_item(values, key.name);
    return v != nullptr ? v->order : sql_quote_ident(key.name);
  };

  ReturnSelect out;
  out.column_kinds = item_kind_codes(output_items);

  // Top-N: order and cut the binds rows first, compute values for the kept
  // rows only.
  const bool every_key_found = std::all_of(projection.order_by.begin(), projection.order_by.end(),
                                           [&](const ProjectionOrderKey& k) { return find_item(values, k.name); });
  // DISTINCT is excluded because duplicates must go before the cut: LIMIT 2 over the rows 1, 1, 2
  // would otherwise keep only one distinct value. Without a limit there is nothing to cut, and a
  // key that matches no item has no expression to compute inside.
  if (!projection.distinct && !projection.order_by.empty() && projection.limit && every_key_found) {
    // Passing on all binds columns under the same alias b lets the joins and the select list work
    // unchanged in the outer query.
    std::vector<std::string> inner{"b.*"};
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < projection.order_by.size(); ++i) {
      const ProjectionOrderKey& key = projection.order_by[i];
      const ItemValue* v = find_item(values, key.name);
      const std::string column = sql_quote_ident("__ord_key_" + std::to_string(i));
      inner.push_back(v->order + " AS " + column);
      const std::string sort = sorts_raw(*v->item, scope.schema()) ? column : sort_key_sql(column);
      entries.push_back(sort + " " + std::string(sort_direction(key)));
    }
    // Shared by the inner and outer ORDER BY, so both rank tied rows alike.
    entries.emplace_back("b.__rn ASC");
    const std::string order_by = "ORDER BY " + join_sql(entries, ", ");
    // One join list serves both queries: its aliases are those the values use.
    const std::string joins = scope.joins().sql();
    // The ordering is repeated outside because SQL does not promise that a subquery's order
    // survives. Paging is not: with SKIP 2 LIMIT 3 the inner query already keeps ranks 3 to 5, and
    // a second SKIP would drop two of them.
    out.sql = "\nWITH __ordered AS (\n  SELECT\n    " + join_sql(inner, ",\n    ") + "\n  FROM " + table +
              " b\n  " + joins + "\n  " + order_by + "\n  " + *paging + "\n)\nSELECT\n  " + join_sql(select, ",\n  ") +
              "\nFROM __ordered b\n" + joins + "\n" + order_by + "\n;\n";
    return out;
  }

  if (!projection.distinct) {
    std::vector<std::string> entries;
    for (const ProjectionOrderKey& key : projection.order_by) {
      entries.push_back(sort_key_sql(order_sql(key)) + " " + std::string(sort_direction(key)));
    }
    // Also the sole entry when the query has no ORDER BY, which gives binds order.
    entries.emplace_back("b.__rn ASC");
    out.sql = "\nSELECT\n  " + join_sql(select, ",\n  ") + "\nFROM " + table + " b\n" + scope.joins().sql() +
              "ORDER BY " + join_sql(entries, ", ") + "\n" + *paging + "\n;\n";
    return out;
  }

  // DISTINCT: of equal rows the one with the lowest row number survives.
  std::vector<std::string> inner = select;
  inner.emplace_back("\nb.__rn AS \"__rn0\"");
  std::vector<std::string> keys;
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < projection.order_by.size(); ++i) {
    const std::string column = sql_quote_ident("__ord_key_" + std::to_string(i));
    // Sort expressions read the binds rows, which are out of reach after __proj, so they travel on
    // as columns. They stay out of the partition: if equal rows 1 and 2 have sort keys 7 and 3,
    // row 1 survives and sorts by 7.
    inner.push_back("(" + order_sql(projection.order_by[i]) + ") AS " + column);
    keys.push_back(column);
    entries.push_back(sort_key_sql(column) + " " + std::string(sort_direction(projection.order_by[i])));
  }
  entries.emplace_back("\"__rn0\" ASC");
  std::vector<std::string> kept;
  std::vector<std::string> partition;  // rows equal in Cypher ([1] and [1.0]) are one
  for (const std::string& name : outputs) {
    kept.push_back("p." + name);
    // The partition uses the comparison form while the output keeps the stored one: [1] in row 4
    // and [1.0] in row 9 give one row, showing [1].
    partition.push_back(group_key_value_sql(name));
  }
  kept.emplace_back("p.\"__rn0\"");
  for (const std::string& key : keys) kept.push_back("p." + key);
  // Paging stands in the last SELECT, after duplicates are gone, so SKIP and LIMIT count distinct
  // rows.
  out.sql = fill_template(
      "\nWITH __proj AS (\n  SELECT\n    {inner}\n  FROM {table} b\n  {joins}\n),\n__dedup AS (\n  SELECT\n    {kept}\n"
      "  FROM (\n    SELECT\n      __proj.*,\n      ROW_NUMBER() OVER (\n        PARTITION BY {partition}\n"
      "        ORDER BY \"__rn0\" ASC\n      ) AS \"__distinct_rn\"\n    FROM __proj\n  ) AS p\n"
      "  WHERE p.\"__distinct_rn\" = 1\n)\nSELECT\n  {outputs}\nFROM __dedup\nORDER BY {order}\n{paging}\n;\n",
      {{"inner", join_sql(inner, ",\n    ")},
       {"table", table},
       {"joins", scope.joins().sql()},
       {"kept", join_sql(kept, ",\n    ")},
       {"partition", join_sql(partition, ", ")},
       {"outputs", join_sql(outputs, ",\n  ")},
       {"order", join_sql(entries, ", ")},
       {"paging", *paging}});
  return out;
}

}  // namespace nuxo::core
