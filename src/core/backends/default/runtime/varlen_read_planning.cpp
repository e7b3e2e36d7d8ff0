/*
 * Plans the read of a MATCH over one variable-length relationship as a callback that walks the
 * paths into a temporary table, followed by a SELECT over that table. native_varlen_read declines
 * other shapes, folds a plain WITH into the RETURN, then offers the block to the planners for
 * projected rows, path values and single values, in that order. A planner declines by returning a
 * NativePlan that holds an empty optional, which passes the block on; a failed NativePlan or a
 * finished plan ends the search. Each planner pairs a traversal with an output kind, and its
 * SELECT must name the table and columns which that kind fills.
 */
#include "core/backends/default/runtime/varlen_read_planning.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/runtime/equality_lookup.h"
#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/varlen_order_keys.h"
#include "core/backends/default/runtime/varlen_path_values_plan.h"
#include "core/backends/default/runtime/varlen_planning_parts.h"
#include "core/backends/default/runtime/varlen_value_tables.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// The MATCH and the RETURN parts the planner reads, after a plain WITH is
// folded into the RETURN.
struct VarlenBlock {
  // Points into the caller's clauses, which must outlive the block. The items and order keys are
  // copies, because the fold rewrites them in place.
  const Match* match = nullptr;
  std::vector<ExprE> items;
  std::vector<OrderBy> order_by;
  std::optional<Skip> skip;
  std::optional<Limit> limit;
  // Set once a WITH has been folded in; such a block is not offered to the single-value planner.
  bool folded = false;

  // The fold leaves this expression alone: it belongs to the MATCH and already uses the MATCH's
  // own names.
  const ExprE* where() const { return match->where_ ? &match->where_->expr : nullptr; }
};

using Mapping = std::map<std::string, ExprE, std::less<>>;

// Variables replaced by what the WITH binds them to; none for an expression
// kind the fold does not take or a variable the WITH does not define.
std::optional<ExprE> rewrite_expr_vars(const ExprE& expr, const Mapping& mapping) {
  // Rebuilds the expression from the inside out. After WITH b AS x, the item x.name AS n is an
  // alias around a property access on x; the recursion puts b in place of x and wraps it again as
  // b.name AS n. One part that cannot be rewritten makes the whole result nullopt.
  return std::visit(
      [&](const auto& node) -> std::optional<ExprE> {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, VarE>) {
          const auto it = mapping.find(node.name);
          // Leaving an unknown name in place could let it match a MATCH variable that the WITH has
          // put out of scope, so the fold is given up instead.
          if (it == mapping.end()) return std::nullopt;
          // The replacement is not rewritten again, so WITH a AS b, b AS a swaps the two names.
          return it->second;
        } else if constexpr (std::is_same_v<N, ValueE> || std::is_same_v<N, ParameterE>) {
          // Literals and parameters contain no variables.
          return expr;
        } else if constexpr (std::is_same_v<N, AliasE>) {
          auto inner = rewrite_expr_vars(*node.expr, mapping);
          if (!inner) return std::nullopt;
          return ExprE(AliasE{ql::Box<ExprE>(std::move(*inner)), node.name});
        } else if constexpr (std::is_same_v<N, FunctionE>) {
          // The distinct flag is carried over; without it count(DISTINCT x) would turn into
          // count(x).
          FunctionE call{node.name, {}, node.distinct};
          for (const auto& arg : node.args) {
            auto rewritten = rewrite_expr_vars(arg, mapping);
            if (!rewritten) return std::nullopt;
            call.args.push_back(std::move(*rewritten));
          }
          return ExprE(std::move(call));
        } else if constexpr (std::is_same_v<N, GeneralOpE>) {
          const auto* access = std::get_if<PropertyAccess>(&node.op);
          // Property access is the one general operator taken; arithmetic or comparisons decline
          // the fold.
          if (access == nullptr) return std::nullopt;
          auto object = rewrite_expr_vars(*access->object, mapping);
          if (!object) return std::nullopt;
          return ExprE(GeneralOpE{PropertyAccess{ql::Box<ExprE>(std::move(*object)), access->key}});
        } else {
          return std::nullopt;
        }
      },
      expr.node);
}

// Every read below walks the relationship of a MATCH (a)-[*..]-(b); other
// blocks are declined before their RETURN items are copied.
bool walks_one_ranged_relationship(std::span<const Clause> clauses) {
  const auto* match = clauses.empty() ? nullptr : std::get_if<Match>(&clauses.front().node);
  // The size tests come before the read of element 1, the relationship between the two nodes.
  if (match == nullptr || match->pattern.size() != 1 || match->pattern.front().pattern.size() != 3) return false;
  const auto* rel = std::get_if<RelationPattern>(&match->pattern.front().pattern[1].node);
  return rel != nullptr && rel->range.has_value();
}

std::optional<VarlenBlock> varlen_block(std::span<const Clause> clauses) {
  // Two clauses are MATCH and RETURN; three have a WITH in between, checked below.
  if (clauses.size() != 2 && clauses.size() != 3) return std::nullopt;
  const auto* match = std::get_if<Match>(&clauses.front().node);
  const auto* ret = std::get_if<Return>(&clauses.back().node);
  if (match == nullptr || ret == nullptr || ret->distinct || match->pattern.size() != 1) return std::nullopt;
  VarlenBlock block{match, ret->exprs, ret->order_by, ret->skip, ret->limit, false};
  if (clauses.size() == 2) return block;
  const auto* with = std::get_if<With>(&clauses[1].node);
  // A WITH that filters, sorts, pages or removes duplicates changes the set of rows, which
  // renaming variables in the RETURN cannot reproduce.
  if (with == nullptr || with->distinct || with->where_ || !with->order_by.empty() || with->skip || with->limit) {
    return std::nullopt;
  }
  Mapping mapping;
  for (const auto& item : with->exprs) {
    // Without AS, an item must be a bare variable, which is then bound to its own name.
    const auto* alias = std::get_if<AliasE>(&item.node);
    std::string name;
    if (alias != nullptr) {
      name = alias->name;
    } else if (auto var = variable_name(item)) {
      name = std::string(*var);
    } else {
      return std::nullopt;
    }
    // The AS is stripped, so WITH b AS x maps x to b. A second item with the same name fails the
    // insert and declines the block.
    if (!mapping.try_emplace(name, unaliased(item)).second) return std::nullopt;
  }
  for (auto& item : block.items) {
    auto rewritten = rewrite_expr_vars(item, mapping);
    if (!rewritten) return std::nullopt;
    item = std::move(*rewritten);
  }
  // Sort keys are looked up among the names of the WITH. After a fold, ORDER BY n with n known
  // just as a RETURN alias finds no entry, and the block is declined.
  for (auto& key : block.order_by) {
    auto rewritten = rewrite_expr_vars(key.expr, mapping);
    if (!rewritten) return std::nullopt;
    key.expr = std::move(*rewritten);
  }
  block.folded = true;
  return block;
}

// The plan: the walk in a Callback, then `sql` with its ORDER BY and paging.
NativePlan finished(VarlenPathPlan plan, std::string sql, const std::vector<std::string>& order_keys,
                    std::string_view default_order, const VarlenBlock& block, std::size_t columns) {
  // Nullopt declines the plan, while an empty text adds no paging line.
  const std::optional<std::string> paging = limit_offset_sql(block.skip, block.limit);
  if (!paging) return std::optional<StatementPlan>();
  // Keys from the query take the place of default_order. With neither, the SELECT gets no ORDER BY
  // and its row order is left open.
  if (!order_keys.empty()) {
    sql += fmt::format("\nORDER BY {}", fmt::join(order_keys, ", "));
  } else if (!default_order.empty()) {
    sql += fmt::format("\nORDER BY {}", default_order);
  }
  if (!paging->empty()) sql += "\n" + *paging;
  // The callback runs after this function has returned, so it shares ownership of the plan;
  // copying the lambda then copies a pointer and not the plan.
  auto shared = std::make_shared<const VarlenPathPlan>(std::move(plan));
  RuntimeCallback fill = [shared](const Connection& conn) { return run_varlen_plan(*shared, conn); };
  return std::optional<StatementPlan>(callback_read_plan(std::move(fill), std::move(sql), columns));
}

// order_by starts empty. The single-value reads set it afterwards; the other two carry their order
// inside the output.
VarlenPathPlan plan_of(const VarlenBlock& block, VarlenTraversal traversal, VarlenOutput output) {
  return VarlenPathPlan{std::move(traversal), {}, block.skip, block.limit, std::move(output)};
}

// Rows of values of the end node, several columns or ordered.
NativePlan projected_rows_read(const VarlenBlock& block) {
  // A single item without ORDER BY is left to the later planners.
  if (block.items.size() <= 1 && block.order_by.empty()) return std::optional<StatementPlan>();
  VarlenOutput::ProjectedRows out;
  std::vector<std::string> names;
  for (const auto& item : block.items) {
    std::optional<EndpointValue> value = endpoint_value_item(item);
    // One walk supplies values of one end, so each column must use the variable of the first.
    // RETURN a.name, b.name is declined here.
    if (!value || (!out.columns.empty() && value->var() != out.columns.front().var())) {
      return std::optional<StatementPlan>();
    }
    // The names become the output names of the SELECT, so RETURN b.name, b.name is declined.
    if (std::find(names.begin(), names.end(), value->alias()) != names.end()) return std::optional<StatementPlan>();
    names.push_back(value->alias());
    out.columns.push_back(std::move(*value));
  }
  // Passing the columns' variable lets the spec succeed just when that node is the far end,
  // opposite the node that anchors the walk.
  std::optional<VarlenTraversal> traversal =
      varlen_traversal_spec(block.match->pattern, block.where(), out.columns.front().var());
  if (!traversal) return std::optional<StatementPlan>();
  std::vector<RowOrderKey> keys;
  std::size_t slot = 0;
  for (const auto& key : block.order_by) {
    const bool descending = key.order == SortOrder::Desc;
    std::optional<std::size_t> column;
    // A key that matches a visible column reuses it, and the first match wins, so the value is not
    // stored a second time.
    for (std::size_t i = 0; i < out.columns.size() && !column; ++i) {
      const EndpointValue& c = out.columns[i];
      const ProjectedColumn projected =
          c.key() == nullptr ? ProjectedColumn{ProjectedColumn::Id{c.var()}, c.alias()}
                             : ProjectedColumn{ProjectedColumn::Property{c.var(), *c.key()}, c.alias()};
      if (order_key_matches_column(key.expr, projected)) column = i;
    }
    if (column) {
      // out.order tells the walk what to write and keys tells the SELECT what to sort by, so both
      // lists must grow together and in the same order.
      out.order.push_back(ProjectedOrderItem{ProjectedOrderItem::Column{*column}, descending});
      keys.push_back(RowOrderKey{false, *column, descending});
      continue;
    }
    // The key is not returned, so the walk has to store it. For RETURN b.name, b.age ORDER BY
    // b.age, id(b), the first key is column 1 and the second takes hidden slot 0.
    std::optional<EndpointValue> hidden = hidden_order_item(key.expr, slot);
    if (!hidden || hidden->var() != out.columns.front().var()) return std::optional<StatementPlan>();
    out.order.push_back(ProjectedOrderItem{ProjectedOrderItem::Hidden{std::move(*hidden), slot}, descending});
    keys.push_back(RowOrderKey{true, slot, descending});
    // Slots count hidden keys alone, so their numbers have no gaps when column keys lie between
    // them.
    ++slot;
  }
  std::string sql = fmt::format("SELECT {} FROM temp.{} pr", fmt::join(path_projection_columns_sql("pr", names), ", "),
                                kVarlenProjectedRowsTable);
  const std::size_t columns = names.size();
  // pr.row_id is the order used when the key list comes out empty.
  return finished(plan_of(block, std::move(*traversal), VarlenOutput{std::move(out)}), std::move(sql),
                  path_order_keys_sql("pr", keys), "pr.row_id", block, columns);
}

NativePlan path_values_read(const VarlenBlock& block) {
  std::optional<PathValuesPlan> planned =
      path_values_plan(block.match->pattern, block.where(), block.items, block.order_by);
  if (!planned) return std::optional<StatementPlan>();
  std::vector<std::string> names;
  for (const auto& column : planned->output.columns) names.push_back(column.name);
  std::vector<RowOrderKey> keys;
  for (const auto& item : planned->output.order) {
    // The first field marks a hidden slot: a HopCount item with index 0 sorts by hidden value 0,
    // not by visible column 0.
    keys.push_back(RowOrderKey{item.kind != PathOrderItem::Kind::ColumnRef, item.index, item.descending});
  }
  std::string sql = fmt::format("SELECT {} FROM temp.{} pv", fmt::join(path_projection_columns_sql("pv", names), ", "),
                                kVarlenPathValuesTable);
  // The traversal and output are moved out of `planned` here, so names and keys must be collected
  // before this call.
  return finished(plan_of(block, std::move(planned->traversal), VarlenOutput{std::move(planned->output)}),
                  std::move(sql), path_order_keys_sql("pv", keys), "pv.row_id", block, names.size());
}

// (a)-[*m..n]-(b) with both variables, no path or relationship variable
// unless allowed, no inline node maps: the walk from every node with a's
// labels.
std::optional<VarlenTraversal> unanchored_traversal(const Pattern& pattern, bool with_path_var) {
  // The path variable must be present exactly when with_path_var is true: p = (a)-[*1..2]-(b) fits
  // with true and is declined with false.
  if (pattern.var.has_value() != with_path_var || pattern.pattern.size() != 3) return std::nullopt;
  const auto* left = std::get_if<NodePattern>(&pattern.pattern[0].node);
  const auto* right = std::get_if<NodePattern>(&pattern.pattern[2].node);
  // Equal names, as in (a)-[*1..3]-(a), ask for a walk back to its start, and inline maps ask for
  // a filter on a node. The traversal built below would express neither, so both are declined.
  if (left == nullptr || right == nullptr || !left->var || !right->var || *left->var == *right->var ||
      !left->properties.empty() || !right->properties.empty()) {
    return std::nullopt;
  }
  std::optional<RelPatternParts> rel = rel_pattern_parts(pattern.pattern[1], kMaxRowHops);
  if (!rel || rel->rel->var) return std::nullopt;
  // There is no anchor, so the walk starts at the left node and keeps the direction as written.
  return anchored_traversal(*left, *right, *rel, false, StartSource{StartSource::AllMatching{}});
}

// Returns a pointer into the pattern, null when the left node has no variable. The element list
// must not be empty.
const std::string* left_var(const Pattern& pattern) {
  const auto* left = std::get_if<NodePattern>(&pattern.pattern.front().node);
  return left != nullptr && left->var ? &*left->var : nullptr;
}

// Turns each stored pair of value and copies back into that many rows. A pair (x, 3) enters with
// copies 3 and recurs with 2 and 1, giving x three times; the recursion stops at 1, and a pair
// with 0 copies does not enter. Equal values can therefore share one stored row.
std::string counted_select(std::string_view name) {
  return fmt::format(
      "WITH RECURSIVE \"__nuxo_native_varlen_value_rows\"(value, copies) AS (\n  SELECT value, copies\n    FROM "
      "temp.{}\n   WHERE copies > 0\n  UNION ALL\n  SELECT value, copies - 1\n    FROM "
      "\"__nuxo_native_varlen_value_rows\"\n   WHERE copies > 1\n)\nSELECT value AS {}\n  FROM "
      "\"__nuxo_native_varlen_value_rows\"",
      kVarlenPathEndpointTable, sql_quote_ident(name));
}

// One RETURN item: a value of the start node per path, the length of every
// path, or the number of paths.
NativePlan single_value_read(const VarlenBlock& block) {
  if (block.items.size() != 1) return std::optional<StatementPlan>();
  const ExprE& item = block.items.front();
  const Pattern& pattern = block.match->pattern.front();
  const ExprE& inner = unaliased(item);
  const std::string name = walk_item_output_name(item).value_or("");
  // The unanchored walk takes no WHERE, so a block that has one must not enter this branch, or its
  // condition would be lost.
  if (std::optional<EndpointValue> value = endpoint_value_item(item); value && block.where() == nullptr) {
    std::optional<VarlenTraversal> traversal = unanchored_traversal(pattern, false);
    // The walk starts at the left node and the output below reads its first node, so the value
    // must belong to the left variable. A value of the right node falls through and is declined at
    // the end.
    if (traversal && left_var(pattern) != nullptr && *left_var(pattern) == value->var()) {
      const ProjectedColumn projected =
          value->key() == nullptr ? ProjectedColumn{ProjectedColumn::Id{value->var()}, value->alias()}
                                  : ProjectedColumn{ProjectedColumn::Property{value->var(), *value->key()},
                                                    value->alias()};
      // The callback tells the helper when a sort key means the returned value itself, as in
      // RETURN a.name ORDER BY a.name.
      auto keys = single_value_order_keys(block.order_by, "value", value->alias(),
                                          [&](const ExprE& e) { return order_key_matches_column(e, projected); });
      if (!keys) return std::optional<StatementPlan>();
      // Copied first, because the next statement moves `value` away while the SELECT still needs
      // the name.
      const std::string alias = value->alias();
      VarlenOutput out{VarlenOutput::Endpoint{std::move(*value), false, true, alias}};
      VarlenPathPlan plan = plan_of(block, std::move(*traversal), std::move(out));
      plan.order_by = block.order_by;
      return finished(std::move(plan), counted_select(alias), *keys, "", block, 1);
    }
  }
  // The argument must be the path variable of this very pattern; length of another variable falls
  // through.
  if (auto path = named_call_variable(inner, "length"); path && block.where() == nullptr && pattern.var &&
                                                         *path == *pattern.var) {
    // The path variable is required here, unlike in the branch above.
    std::optional<VarlenTraversal> traversal = unanchored_traversal(pattern, true);
    if (!traversal) return std::optional<StatementPlan>();
    auto keys = single_value_order_keys(block.order_by, "value", name, [&](const ExprE& e) {
      return named_call_variable(e, "length") == *pattern.var;
    });
    if (!keys) return std::optional<StatementPlan>();
    VarlenPathPlan plan =
        plan_of(block, std::move(*traversal), VarlenOutput{VarlenOutput::PathLengths{true, name, *pattern.var}});
    plan.order_by = block.order_by;
    return finished(std::move(plan), counted_select(name), *keys, "", block, 1);
  }
  // A WHERE is passed on here, since the spec takes its anchor from it or from the inline maps.
  // With no projected variable either node may be the anchor, because the number of paths is the
  // same from both ends.
  if (named_call_variable(inner, "count") == "*" && walk_item_output_name(item)) {
    const std::optional<std::string> count = walk_item_output_name(item);
    std::optional<VarlenTraversal> traversal =
        varlen_traversal_spec(block.match->pattern, block.where(), std::nullopt);
    if (!traversal) return std::optional<StatementPlan>();
    auto keys = single_value_order_keys(block.order_by, "total", *count, [&](const ExprE& e) {
      return named_call_variable(e, "count") == "*";
    });
    if (!keys) return std::optional<StatementPlan>();
    VarlenPathPlan plan = plan_of(block, std::move(*traversal), VarlenOutput{VarlenOutput::PathCount{*count}});
    plan.order_by = block.order_by;
    // The count is read as it was stored, with no expansion by copies.
    return finished(std::move(plan),
                    fmt::format("SELECT total AS {} FROM temp.{}", sql_quote_ident(*count), kVarlenPathCountTable),
                    *keys, "", block, 1);
  }
  return std::optional<StatementPlan>();
}

}  // namespace

std::optional<VarlenTraversal> varlen_traversal_spec(std::span<const Pattern> patterns, const ExprE* where,
                                                     std::optional<std::string_view> projected_var) {
  if (patterns.size() != 1) return std::nullopt;
  const Pattern& pattern = patterns[0];
  if (pattern.var || pattern.pattern.size() != 3) return std::nullopt;
  const auto* left = std::get_if<NodePattern>(&pattern.pattern[0].node);
  const auto* right = std::get_if<NodePattern>(&pattern.pattern[2].node);
  // Both nodes need distinct variables, since the anchor is matched to its side by name below.
  if (left == nullptr || right == nullptr || !left->var || !right->var || *left->var == *right->var) {
    return std::nullopt;
  }
  std::optional<RelPatternParts> rel = rel_pattern_parts(pattern.pattern[1], kMaxRowHops);
  if (!rel || rel->rel->var) return std::nullopt;
  std::optional<EqualityLookup> anchor =
      varlen_anchor(where, LookupEndpoint{*left->var, left->properties}, LookupEndpoint{*right->var, right->properties});
  // The lookup must belong to one of the two nodes; otherwise the walk has no place to start.
  if (!anchor || (anchor->var != *left->var && anchor->var != *right->var)) return std::nullopt;
  const bool from_right = anchor->var == *right->var;
  // The projected node has to lie opposite the anchor. In (a)-[*1..3]->(b) with the anchor on b,
  // values of a fit and values of b are declined.
  if (projected_var && *projected_var != (from_right ? *left->var : *right->var)) return std::nullopt;
  return anchored_traversal(*left, *right, *rel, from_right, start_source_of(*anchor));
}

// The order of the steps matters: the callback must fill the temporary table before the SELECT
// reads it. Both lie between begin and commit, so they see one state of the database.
StatementPlan callback_read_plan(RuntimeCallback fill, std::string select_sql, std::size_t columns) {
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  plan.ops.push_back(Op{Op::Callback{std::move(fill)}});
  // The vector holds one byte per output column, so `columns` has to equal the number of columns
  // in select_sql.
  plan.ops.push_back(Op{Op::YieldSelect{std::move(select_sql), std::vector<std::uint8_t>(columns, 0)}});
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

NativePlan native_varlen_read(Database&, std::span<const Clause> clauses) {
  if (!walks_one_ranged_relationship(clauses)) return std::optional<StatementPlan>();
  const std::optional<VarlenBlock> block = varlen_block(clauses);
  if (!block) return std::optional<StatementPlan>();
  // SKIP and LIMIT must be integer literals (parameters are substituted by now).
  if ((block->skip && !non_negative_int_literal(block->skip->expr)) ||
      (block->limit && !non_negative_int_literal(block->limit->expr))) {
    return std::optional<StatementPlan>();
  }
  // A block that both planners could take goes to projected rows. The loop goes on just when a
  // planner succeeded with an empty optional.
  for (auto planner : {projected_rows_read, path_values_read}) {
    NativePlan plan = planner(*block);
    if (!plan || *plan) return plan;
  }
  // After a fold, a lone item such as x.name from WITH b AS x is planned if path values took it
  // above, and is declined here otherwise.
  if (block->folded) return std::optional<StatementPlan>();
  return single_value_read(*block);
}

}  // namespace nuxo::core
