/*
 * Answers a MATCH and RETURN over one node pattern with a single SELECT on the node table. accept
 * checks the shape and extracts the label and either a count name or the property items, then
 * native_node_read resolves the label filter and the key ids and writes the SQL. An empty optional
 * declines the shape, while an Err reports a failed label or key lookup.
 */
#include "core/backends/default/runtime/native_node_read.h"

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/native/label_group_filter.h"
#include "core/backends/default/runtime/native_checks.h"
#include "core/backends/default/runtime/native_read_sql.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

struct NodeItem {
  std::string name;
  std::string key;
  std::optional<std::int64_t> key_id;
};

// Either count_name is set and items stays empty, or items holds one entry per RETURN expression,
// in order.
struct NodeReadShape {
  std::optional<std::string> label;
  std::optional<std::string> count_name;
  std::vector<NodeItem> items;
};

std::optional<NodeReadShape> accept(std::span<const Clause> clauses) {
  if (clauses.size() != 2) return std::nullopt;
  const auto* match = std::get_if<Match>(&clauses[0].node);
  const auto* ret = std::get_if<Return>(&clauses[1].node);
  if (match == nullptr || ret == nullptr || match->where_ || match->pattern.size() != 1) return std::nullopt;
  const Pattern& pattern = match->pattern[0];
  if (pattern.var || pattern.pattern.size() != 1) return std::nullopt;
  auto node = node_pattern_parts(pattern.pattern[0]);
  if (!node || node->labels.size() > 1 || !node->properties.empty()) return std::nullopt;
  // The statements built below have no DISTINCT, ORDER BY or paging, so a RETURN that asks for one
  // is declined rather than answered without it.
  if (ret->distinct || !ret->order_by.empty() || ret->skip || ret->limit || ret->exprs.empty()) return std::nullopt;
  NodeReadShape shape;
  if (!node->labels.empty()) shape.label = node->labels[0];
  if (ret->exprs.size() == 1) shape.count_name = sole_count_star_alias(ret->exprs[0]);
  if (shape.count_name) return shape;
  for (const ExprE& item : ret->exprs) {
    auto access = variable_property_access(unaliased(item));
    auto name = item_output_name(item);
    // One item that is not a property of the matched node's own variable declines the whole read.
    if (!access || !name || access->first != node->var) return std::nullopt;
    shape.items.push_back(NodeItem{std::move(*name), std::string(access->second), std::nullopt});
  }
  return shape;
}

std::vector<std::string> item_names(const NodeReadShape& shape) {
  std::vector<std::string> names;
  for (const NodeItem& item : shape.items) names.push_back(item.name);
  return names;
}

}  // namespace

NativePlan native_node_read(Database& db, std::span<const Clause> clauses) {
  auto shape = accept(clauses);
  if (!shape) return std::optional<StatementPlan>();
  auto filter = resolve_label_group_filter(db, shape->label);
  if (!filter) return Err(std::move(filter).error());
  // An empty filter takes the empty plan, which is given the same output names as the full one.
  if (!*filter) return std::optional<StatementPlan>(empty_select_plan(shape->count_name, item_names(*shape)));
  const std::string where = node_label_group_where(**filter);
  if (shape->count_name) {
    return std::optional<StatementPlan>(yield_select_script(
        fmt::format("\nSELECT COUNT(*) AS {}\nFROM node AS matched_node\n{}", sql_quote_ident(*shape->count_name),
                    where),
        {0}));
  }
  std::vector<PropertyJoin> joins;
  std::string items;
  for (NodeItem& item : shape->items) {
    auto id = db.catalog().cached_key_id(db.connection(), item.key);
    if (!id) return Err(query_error_from_storage(id.error()));
    std::string value = "NULL";
    // A key without a catalog id stays the literal NULL and takes no join.
    if (*id) {
      // Items on the same key share one join: RETURN n.a, n.a AS b reads np_proj_0.value twice.
      const std::string* alias = join_alias_of(joins, **id);
      if (alias == nullptr) {
        joins.push_back(PropertyJoin{**id, fmt::format("np_proj_{}", joins.size())});
        // Taken after the push_back, which may move the vector's elements; the pointer is not kept
        // past this item.
        alias = &joins.back().alias;
      }
      value = *alias + ".value";
    }
    if (!items.empty()) items += ",\n  ";
    items += fmt::format("{} AS {}", value, sql_quote_ident(item.name));
  }
  // The 1 stands for the node table itself, which counts beside the property joins.
  if (1 + joins.size() > kMaxJoinedTables) return std::optional<StatementPlan>();
  std::string sql = fmt::format("\nSELECT\n  {}\nFROM node AS matched_node\n{}{}", items,
                                entity_property_joins_sql("matched_node.id", joins), where);
  // The vector has one entry per output column, so three items give three zeros.
  return std::optional<StatementPlan>(
      yield_select_script(std::move(sql), std::vector<std::uint8_t>(shape->items.size(), 0)));
}

}  // namespace nuxo::core
