#include "core/engine/top_k_pushdown.h"

#include <algorithm>
#include <variant>

#include "core/engine/block_expr_tests.h"
#include "core/engine/ir/helpers.h"
#include "core/engine/ir/where_aggregates.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

bool returns_only(const QueryBlock& b) {
  return b.return_clause && !b.with_clause && b.patterns.empty() && b.optional_matches.empty() &&
         b.unwinds.empty() && b.procedure_calls.empty() && b.writes.empty() && !b.where_;
}

bool has_aggregate(const ExprE& e, const FunctionRegistry& registry) {
  return expr_has_aggregate_call(e) || contains_aggregate_call(e, registry);
}

// Whether `e` reads nothing but `names`, literals and parameters, through
// aliasing, arithmetic, NOT, property access and the null tests: a value
// that the WITH's row alone decides, the same wherever it is computed.
bool computed_from(const ExprE& e, const NameSet& names) {
  return ql::guarded_recursion([&] {
    const auto all = [&](const std::vector<ExprE>& operands) {
      return std::all_of(operands.begin(), operands.end(), [&](const ExprE& o) { return computed_from(o, names); });
    };
    return std::visit(
        ql::Overloaded{
            [&](const VarE& v) { return names.contains(v.name); },
            [](const ValueE&) { return true; },
            [](const ParameterE&) { return true; },
            [&](const AliasE& a) { return computed_from(*a.expr, names); },
            [&](const ArithmeticE& a) { return all(a.operands); },
            [&](const BooleanOpE& b) { return b.op == BooleanOp::Not && all(b.operands); },
            [&](const ComparisonOpE& c) {
              return (c.op == ComparisonOp::IsNull || c.op == ComparisonOp::IsNotNull) && all(c.operands);
            },
            [&](const GeneralOpE& g) {
              const auto* access = std::get_if<PropertyAccess>(&g.op);
              return access != nullptr && expr_static_string(*access->key).has_value() &&
                     computed_from(*access->object, names);
            },
            [](const auto&) { return false; },
        },
        e.node);
  });
}

// The output name of a projection item: its alias, or the variable it is.
const std::string* output_name(const ExprE& item) {
  if (const auto* alias = std::get_if<AliasE>(&item.node)) return &alias->name;
  if (const auto* var = std::get_if<VarE>(&item.node); var != nullptr && var->name != "*") return &var->name;
  return nullptr;
}

}  // namespace

std::optional<QueryBlock> push_top_k_into_with(const QueryBlock& block, const QueryBlock& next,
                                               const FunctionRegistry& registry) {
  if (!block.with_clause || block.return_clause || !returns_only(next)) return std::nullopt;
  const With& with = *block.with_clause;
  const Return& ret = *next.return_clause;
  // A WITH's WHERE filters the rows its ORDER BY and LIMIT leave: a limit
  // taken over would cut the rows before the filter.
  if (with.distinct || with.where_ || !with.order_by.empty() || with.skip || with.limit) return std::nullopt;
  if (ret.distinct || ret.order_by.empty() || !ret.limit || ret.skip) return std::nullopt;
  const auto aggregates = [&](const ExprE& e) { return has_aggregate(e, registry); };
  if (std::any_of(ret.exprs.begin(), ret.exprs.end(), aggregates)) return std::nullopt;
  if (std::any_of(ret.order_by.begin(), ret.order_by.end(), [&](const OrderBy& k) { return aggregates(k.expr); })) {
    return std::nullopt;
  }

  NameSet with_names;
  for (const ExprE& item : with.exprs) {
    if (const std::string* name = output_name(item)) with_names.insert(*name);
  }
  if (with_names.empty()) return std::nullopt;

  // A key names a RETURN column first (the RETURN's ORDER BY sees its own
  // columns, which may shadow the WITH's), else a WITH column.
  std::vector<OrderBy> keys;
  for (const OrderBy& key : ret.order_by) {
    const auto* var = std::get_if<VarE>(&key.expr.node);
    if (var == nullptr) return std::nullopt;
    const auto item = std::find_if(ret.exprs.begin(), ret.exprs.end(), [&](const ExprE& e) {
      const std::string* name = output_name(e);
      return name != nullptr && *name == var->name;
    });
    if (item == ret.exprs.end()) {
      if (!with_names.contains(var->name)) return std::nullopt;
      keys.push_back(key);
      continue;
    }
    const auto* alias = std::get_if<AliasE>(&item->node);
    const ExprE& value = alias != nullptr ? *alias->expr : *item;
    if (!computed_from(value, with_names)) return std::nullopt;
    // The WITH's projection keeps a non-name key as a hidden item.
    keys.push_back(OrderBy{value, key.order});
  }

  QueryBlock rewritten = block;
  rewritten.with_clause->order_by = std::move(keys);
  rewritten.with_clause->limit = ret.limit;
  return rewritten;
}

}  // namespace nuxo::core
