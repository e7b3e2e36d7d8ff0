/*
 * Recognises a MATCH with a RETURN DISTINCT that asks only for the id or one property of a path's
 * end node, and plans it as a graph walk followed by one SELECT. varlen_endpoint_plan chooses the
 * walk; distinct_endpoint_read writes the SQL over the endpoint table that the walk fills, so the
 * walk has to run first. A shape that does not fit is declined with an empty plan, not an error.
 */
#include "core/backends/default/runtime/distinct_endpoint_read.h"

#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/varlen_order_keys.h"
#include "core/backends/default/runtime/varlen_planning_parts.h"
#include "core/backends/default/runtime/varlen_read_planning.h"
#include "core/backends/default/runtime/varlen_walk.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

using namespace ql::analyzer;

// An anchored walk is tried first; the fallback, which starts from all matching nodes, is used
// only when there is none. The fallback takes a single pattern of three elements without a
// variable of its own, such as (a:X)-[:R*1..3]->(b), and no WHERE.
std::optional<VarlenTraversal> varlen_endpoint_plan(std::span<const Pattern> patterns, const ExprE* where,
                                                    std::string_view var) {
  if (auto anchored = varlen_traversal_spec(patterns, where, var)) return anchored;
  if (where != nullptr || patterns.size() != 1) return std::nullopt;
  const Pattern& pattern = patterns[0];
  if (pattern.var || pattern.pattern.size() != 3) return std::nullopt;
  const auto* left = std::get_if<NodePattern>(&pattern.pattern[0].node);
  const auto* right = std::get_if<NodePattern>(&pattern.pattern[2].node);
  // Both ends need names, and different ones, so that `var` picks exactly one of them as the
  // target. Inline property maps are turned down because AllMatching below is handed no values to
  // filter by.
  if (left == nullptr || right == nullptr || !left->var || !right->var || *left->var == *right->var ||
      !left->properties.empty() || !right->properties.empty() || (var != *left->var && var != *right->var)) {
    return std::nullopt;
  }
  std::optional<RelPatternParts> rel = rel_pattern_parts(pattern.pattern[1], kMaxRowHops);
  if (!rel || rel->rel->var) return std::nullopt;
  // The fourth argument is true when `var` names the left node; the walk then starts from the
  // right one.
  return anchored_traversal(*left, *right, *rel, var == *left->var, StartSource{StartSource::AllMatching{}});
}

NativePlan distinct_endpoint_read(Database&, std::span<const Clause> clauses) {
  const auto declined = [] { return NativePlan(std::optional<StatementPlan>()); };
  if (!native_read_planners_enabled() || clauses.size() != 2) return declined();
  const auto* match = std::get_if<Match>(&clauses[0].node);
  const auto* ret = std::get_if<Return>(&clauses[1].node);
  if (match == nullptr || ret == nullptr || !ret->distinct || ret->exprs.size() != 1 || match->pattern.size() != 1) {
    return declined();
  }
  const std::optional<EndpointValue> item = endpoint_value_item(ret->exprs.front());
  if (!item) return declined();
  std::optional<VarlenTraversal> traversal =
      varlen_endpoint_plan(match->pattern, match->where_ ? &match->where_->expr : nullptr, item->var());
  if (!traversal) return declined();
  const std::string name = sql_quote_ident(item->alias());
  std::string sql;
  std::string column;
  // Describes the returned column for matching ORDER BY keys against it. It starts as the id and
  // is switched to the property below, in step with `column`; the two must agree.
  ProjectedColumn projected{ProjectedColumn::Id{item->var()}, item->alias()};
  if (const std::string* key = item->key()) {
    column = "np.value";
    projected.source = ProjectedColumn::Property{item->var(), *key};
    // The LEFT JOIN keeps end nodes that lack the property, as NULL: three end nodes with the
    // values 5, 5 and none give two rows, 5 and NULL. A key missing from key_dict makes every
    // value NULL.
    sql = fmt::format(
        "SELECT DISTINCT np.value AS {}\n               FROM temp.{} ep\n               LEFT JOIN node_property np\n"
        "                 ON np.node_id = ep.node_id\n                AND np.key_id = (SELECT id FROM key_dict WHERE "
        "name = {})",
        name, kVarlenEndpointTable, sql_string_literal(*key));
  } else {
    column = "ep.node_id";
    sql = fmt::format("SELECT DISTINCT ep.node_id AS {} FROM temp.{} ep", name, kVarlenEndpointTable);
  }
  auto keys = single_value_order_keys(ret->order_by, column, item->alias(),
                                      [&](const ExprE& e) { return order_key_matches_column(e, projected); });
  const std::optional<std::string> paging = limit_offset_sql(ret->skip, ret->limit);
  // No value here means that the ordering or paging cannot be expressed in this SQL, so the whole
  // read is declined; an empty one means that the clause is absent.
  if (!keys || !paging) return declined();
  if (!keys->empty()) sql += fmt::format("\nORDER BY {}", fmt::join(*keys, ", "));
  if (!paging->empty()) sql += "\n" + *paging;
  // The callback is stored in the plan and outlives this call, so it shares ownership of the walk
  // instead of referring to a local.
  auto walk = std::make_shared<const VarlenTraversal>(std::move(*traversal));
  note_native_read_planner("distinct_endpoint_read");
  return std::optional<StatementPlan>(callback_read_plan(
      [walk](const Connection& conn) { return fill_varlen_endpoint_table(*walk, conn); }, std::move(sql), 1));
}

}  // namespace nuxo::core
