/*
 * Lowers the written items of a projection to ReturnItems and works out their column names, the
 * sort keys and whether there is an aggregate. lower_return_items drives the loop, and
 * ItemLowering picks a form by the shape of the expression: a slot item, an aggregate or a scalar
 * expression. An item can fail in two ways: an error Result ends the call, while an empty Outcome
 * leaves the decision to the DroppedItems argument. The duplicate-name check follows the loop,
 * because it needs the recorded origins to get back to the written expressions.
 */
#include "core/engine/ir/return_items.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/expr_rewrite.h"
#include "core/engine/ir/expr_shapes.h"
#include "core/engine/ir/function_entries.h"
#include "core/engine/ir/helpers.h"
#include "core/engine/ir/projection_names.h"
#include "core/engine/ir/return_scalar_expr.h"
#include "core/engine/ir/set_expr_lowering.h"
#include "core/engine/ir/var_resolution.h"
#include "core/engine/query_shapes.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/debug_print.h"
#include "ql/diagnostics/messages.h"
#include "ql/support/overloaded.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

std::optional<VarSlot> item_slot_in(const NameMap& scope, std::string_view name) {
  auto it = scope.find(name);
  if (it == scope.end()) return std::nullopt;
  return it->second;
}

// The arguments as written, for messages that name a call.
std::string args_text(const std::vector<ExprE>& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += cypher_text(args[i]);
  }
  return out;
}

// One item: an output item, or nothing with the reason it yields none.
struct Outcome {
  // A reason in `dropped` is weaker than an error Result: lower_return_items may record it and go
  // on with the next item. It is read only when `item` is empty.
  std::optional<ReturnItem> item;
  std::optional<QueryError> dropped;
};

class ItemLowering {
 public:
  // The registry and the scope are kept by reference, so both must outlive this object.
  // projection_ and return_scope_ are built from the same three maps, one for the function entries
  // and one for the scalar lowering.
  ItemLowering(const FunctionRegistry& registry, const ReturnItemsScope& scope)
      : registry_(registry),
        scope_(scope),
        projection_{scope.node_slots, scope.rel_slots, scope.path_slots},
        return_scope_{scope.node_slots, scope.rel_slots, scope.path_slots} {}

  Result<Outcome, QueryError> item(const ExprE& written) {
    const ExprE* expr = &written;
    std::optional<std::string> alias;
    if (const auto* aliased = std::get_if<AliasE>(&written.node)) {
      expr = &*aliased->expr;
      alias = aliased->name;
    }
    // An AS name wins, then the text derived from the expression, then the fallback. For n.age AS
    // x the result is x, whatever the other two would give.
    auto name = [&](std::string_view fallback) {
      if (alias) return *alias;
      if (std::optional<std::string> text = projection_expr_text(*expr)) return std::move(*text);
      return std::string(fallback);
    };
    auto scalar = [&](IRExprT lowered, std::string_view fallback) -> Result<Outcome, QueryError> {
      return Outcome{ReturnItem(ReturnItem::Scalar{std::move(lowered), name(fallback), ScalarPhase::PreAgg}), {}};
    };

    return std::visit(
        ql::Overloaded{
            [&](const ValueE& x) { return scalar(IRExprT::Const{x.value}, "expr"); },
            [&](const ListE&) { return generic(*expr, name("expr"), nullptr); },
            [&](const MapE&) { return generic(*expr, name("expr"), nullptr); },
            [&](const ArithmeticE&) -> Result<Outcome, QueryError> {
              // Folding is tried first, so 1 + 2 becomes the constant 3 and needs no scalar
              // lowering. If the lowering of an unfoldable expression fails, the item is dropped
              // with that reason, where generic would return an error.
              if (std::optional<PrimV> folded = fold_const_arith(*expr)) {
                return scalar(IRExprT::Const{std::move(*folded)}, "expr");
              }
              auto lowered = lower_return_scalar_expr(*expr, return_scope_);
              if (!lowered) return Outcome{std::nullopt, std::move(lowered).error()};
              return scalar(std::move(*lowered), "expr");
            },
            [&](const VarE& x) { return variable(x.name, name(x.name)); },
            [&](const GeneralOpE& x) -> Result<Outcome, QueryError> {
              if (auto property = match_var_property(*expr)) {
                return var_property(property->first, property->second,
                                    name(property->first + "." + property->second));
              }
              (void)x;
              return generic(*expr, name("expr"), &msg::unsupported_return_projection);
            },
            [&](const FunctionE& x) { return function(*expr, x, alias); },
            [&](const auto&) { return generic(*expr, name("expr"), &msg::unsupported_return_projection); },
        },
        expr->node);
  }

 private:
  using Reword = std::string (*)(std::string_view);

  // The RETURN/WITH scalar lowering of the whole item. Its refusal of the
  // item itself is reworded by `reword` (when given); any other failure (an
  // operand's, a temporal literal's) is passed on as it is.
  Result<Outcome, QueryError> generic(const ExprE& expr, std::string alias, Reword reword) const {
    auto lowered = lower_return_scalar_expr(expr, return_scope_);
    if (!lowered) {
      if (reword != nullptr && is_own_refusal(lowered.error(), expr)) {
        return Err(QueryError::invalid_query(reword(ql::analyzer::cypher_text(expr))));
      }
      return Err(std::move(lowered).error());
    }
    return Outcome{ReturnItem(ReturnItem::Scalar{std::move(*lowered), std::move(alias), ScalarPhase::PreAgg}), {}};
  }

  // The refusal is recognised by its text, which is built from the whole expression. If an operand
  // was refused, the message names that operand, the texts differ and the operand's message is
  // kept. The wording here must match the one lower_return_scalar_expr uses, or the rewording
  // silently stops.
  static bool is_own_refusal(const QueryError& error, const ExprE& expr) {
    return error.kind == QueryError::Kind::InvalidQuery &&
           error.message == msg::unsupported_builtin_return(ql::analyzer::cypher_text(expr));
  }

  // The scopes are searched in a fixed order and the first that holds the name wins: nodes,
  // variable-length relationships, relationships, paths. A name in none of them is not an error
  // here; it becomes a scalar that reads the variable by name.
  Result<Outcome, QueryError> variable(const std::string& v, std::string alias) const {
    if (auto slot = item_slot_in(scope_.node_slots, v)) return Outcome{ReturnItem(ReturnItem::Node{*slot, alias}), {}};
    if (scope_.varlen_names.contains(v)) {
      std::optional<VarSlot> path;
      // The relationships of a variable-length pattern are taken from a path, which must be
      // unambiguous. With varlen_path_slots {3} the item reads path 3; with two entries there but
      // a single path in path_slots it reads that one; with two in both, the variable is read by
      // name.
      if (scope_.varlen_path_slots.size() == 1) {
        path = scope_.varlen_path_slots[0];
      } else if (scope_.path_slots.size() == 1) {
        path = scope_.path_slots.begin()->second;
      }
      if (path) return Outcome{ReturnItem(ReturnItem::PathRels{*path, alias}), {}};
      return Outcome{ReturnItem(ReturnItem::Scalar{IRExprT::Var{v}, alias, ScalarPhase::PreAgg}), {}};
    }
    if (auto slot = item_slot_in(scope_.rel_slots, v)) return Outcome{ReturnItem(ReturnItem::Edge{*slot, alias}), {}};
    if (auto slot = item_slot_in(scope_.path_slots, v)) return Outcome{ReturnItem(ReturnItem::Path{*slot, alias}), {}};
    return Outcome{ReturnItem(ReturnItem::Scalar{IRExprT::Var{v}, alias, ScalarPhase::PreAgg}), {}};
  }

  Result<Outcome, QueryError> var_property(const std::string& v, const std::string& key, std::string alias) const {
    if (auto slot = item_slot_in(scope_.node_slots, v)) {
      return Outcome{ReturnItem(ReturnItem::NodeProperty{*slot, key, std::move(alias)}), {}};
    }
    if (auto slot = item_slot_in(scope_.rel_slots, v)) {
      return Outcome{ReturnItem(ReturnItem::EdgeProperty{*slot, key, std::move(alias)}), {}};
    }
    return Outcome{ReturnItem(ReturnItem::Scalar{IRExprT::RowField{v, key}, std::move(alias), ScalarPhase::PreAgg}),
                   {}};
  }

  // The order of the tests matters. count over a path and coalesce are taken before the registry
  // is asked, aggregates come before the DISTINCT refusal because they may carry it, and what is
  // left ends in call_fallback.
  Result<Outcome, QueryError> function(const ExprE& expr, const FunctionE& call,
                                       const std::optional<std::string>& alias) const {
    auto derived = [&](std::string fallback) {
      if (alias) return *alias;
      if (std::optional<std::string> text = projection_expr_text(expr)) return std::move(*text);
      return fallback;
    };

    // A path or variable-length variable is counted by rows, as count(*). DISTINCT is kept out of
    // this branch because it would need the values themselves. The fallback name still shows the
    // written variable, as in count(p).
    if (types::ascii_iequals(call.name, "count") && !call.distinct && call.args.size() == 1) {
      if (const auto* var = std::get_if<VarE>(&call.args[0].node);
          var != nullptr && (scope_.path_slots.contains(var->name) || scope_.varlen_names.contains(var->name))) {
        return Outcome{ReturnItem(ReturnItem::Agg{AggItem{AggKind::Count, AggArg::Star{}, std::nullopt, false,
                                                          derived("count(" + var->name + ")")}}),
                       {}};
      }
    }

    if (types::ascii_iequals(call.name, "coalesce") && !call.distinct) {
      if (call.args.empty()) return Err(QueryError::invalid_query(msg::expects_at_least_one_argument("coalesce")));
      std::vector<IRExprT> lowered;
      lowered.reserve(call.args.size());
      for (const ExprE& arg : call.args) {
        auto a = lower_return_scalar_expr(arg, return_scope_);
        if (!a) return Err(std::move(a).error());
        lowered.push_back(std::move(*a));
      }
      auto folded = lower_coalesce(std::move(lowered));
      if (!folded) return Err(std::move(folded).error());
      return Outcome{ReturnItem(ReturnItem::Scalar{std::move(*folded), derived("coalesce"), ScalarPhase::PreAgg}), {}};
    }

    if (const AggregateFunction* agg = lookup_aggregate_function(registry_, call.name)) {
      return aggregate(expr, call, *agg, alias);
    }

    if (call.distinct) return Err(QueryError::invalid_query(msg::distinct_only_for_aggregates(function_signature(call.name, call.args.size()))));

    if (const ScalarFunction* fn = lookup_scalar_function(registry_, call.name)) {
      // The result has three states: an error becomes a planning error that shows the arguments,
      // an item is used once it has its name, and an empty optional sends the whole call to the
      // scalar lowering.
      auto entry = lower_scalar_return_item(*fn, call.args, projection_, alias);
      if (!entry) {
        return Err(QueryError::invalid_query(
            msg::scalar_function_planning_error(call.name, entry.error(), args_text(call.args))));
      }
      if (*entry) {
        ReturnItem item = std::move(**entry);
        set_default_item_alias(item, expr, alias);
        return Outcome{std::move(item), {}};
      }
      return call_fallback(expr, call, derived(call.name), msg::scalar_function_no_item);
    }
    return call_fallback(expr, call, derived(call.name), msg::unknown_return_function);
  }

  // The generic lowering of a whole call; its refusal of the call itself is
  // reported by `reword` with the name and the arguments.
  Result<Outcome, QueryError> call_fallback(const ExprE& expr, const FunctionE& call, std::string alias,
                                            std::string (*reword)(std::string_view, std::string_view)) const {
    auto lowered = lower_return_scalar_expr(expr, return_scope_);
    if (!lowered) {
      if (is_own_refusal(lowered.error(), expr)) {
        return Err(QueryError::invalid_query(reword(call.name, args_text(call.args))));
      }
      return Err(std::move(lowered).error());
    }
    return Outcome{ReturnItem(ReturnItem::Scalar{std::move(*lowered), std::move(alias), ScalarPhase::PreAgg}), {}};
  }

  Result<Outcome, QueryError> aggregate(const ExprE& expr, const FunctionE& call, const AggregateFunction& agg,
                                        const std::optional<std::string>& alias) const {
    // No other lowering takes a call the entry refuses outright.
    if (std::optional<std::string> refused = check_aggregate_call(agg, call.args.size(), call.distinct)) {
      return Err(QueryError::invalid_query(std::move(*refused)));
    }
    auto lowered = lower_aggregate(agg, call.args, call.distinct, alias, projection_);
    if (!lowered) {
      // A second attempt is made only if the scope has a node slot named __unwind. The first
      // failure stands unless the arguments read free scalars; then the outcome of the retry
      // replaces it.
      auto unwind = scope_.node_slots.find("__unwind");
      if (unwind != scope_.node_slots.end()) {
        // Scalars read by the arguments stand for the row anchor's row.
        std::vector<std::string> free;
        for (const ExprE& arg : call.args) {
          collect_free_scalar_vars(arg, free, scope_.node_slots, scope_.rel_slots, scope_.path_slots,
                                   scope_.varlen_names);
        }
        if (!free.empty()) {
          NameMap nodes = scope_.node_slots;
          // The names go into a copy, so the scope shared with the other items stays as it was. If
          // __unwind is slot 2 and an argument reads x, then x also resolves to slot 2 during the
          // retry.
          for (const std::string& name : free) nodes.insert_or_assign(name, unwind->second);
          ProjectionScope retry{nodes, scope_.rel_slots, scope_.path_slots};
          lowered = lower_aggregate(agg, call.args, call.distinct, alias, retry);
        }
      }
    }
    // Unlike the outright refusal above, this failure only drops the item.
    if (!lowered) return Outcome{std::nullopt, QueryError::invalid_query(std::move(lowered).error())};
    ReturnItem item = std::move(*lowered);
    set_default_item_alias(item, expr, alias);
    return Outcome{std::move(item), {}};
  }

  const FunctionRegistry& registry_;
  const ReturnItemsScope& scope_;
  ProjectionScope projection_;
  ReturnScope return_scope_;
};

}  // namespace

Result<LoweredProjectionItems, QueryError> lower_return_items(const FunctionRegistry& registry,
                                                              std::span<const ExprE> items,
                                                              std::span<const OrderBy> order_by,
                                                              const ReturnItemsScope& scope, DroppedItems dropped) {
  ItemLowering lowering(registry, scope);
  LoweredProjectionItems out;
  out.items.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto outcome = lowering.item(items[i]);
    if (!outcome) return Err(std::move(outcome).error());
    if (outcome->item) {
      out.items.push_back(std::move(*outcome->item));
      // Dropped items shift the numbering: if item 1 of 0 to 2 is dropped, origins is {0, 2}, and
      // out.items[1] came from items[2].
      out.origins.push_back(i);
      continue;
    }
    // Aliases are stripped so that a pattern comprehension is recognised under an AS name too; its
    // own message takes precedence over the reason the lowering gave.
    const ExprE* value = &items[i];
    while (const auto* alias = std::get_if<AliasE>(&value->node)) value = &*alias->expr;
    QueryError reason = std::holds_alternative<PatternComprehensionE>(value->node)
                            ? QueryError::invalid_query(std::string(msg::kPatternComprehensionValue))
                        : outcome->dropped
                            ? std::move(*outcome->dropped)
                            : QueryError::invalid_query(msg::unsupported_return_projection(ql::analyzer::cypher_text(items[i])));
    if (dropped == DroppedItems::Fail) return Err(std::move(reason));
    out.dropped.emplace_back(i, std::move(reason));
  }
  // One name is one column: two items may share it only as the same
  // expression (RETURN a.n, a.n).
  for (std::size_t j = 1; j < out.items.size(); ++j) {
    // RETURN a.n AS x, b.n AS x fails, while a.n AS x written twice passes. Dropped items have no
    // entry in out.items and so cannot clash.
    for (std::size_t i = 0; i < j; ++i) {
      const std::string& name = return_item_alias(out.items[j]);
      if (return_item_alias(out.items[i]) != name) continue;
      if (unaliased(items[out.origins[i]]) == unaliased(items[out.origins[j]])) continue;
      return Err(QueryError::invalid_query(ql::msg::duplicate_column_name(name)));
    }
  }
  for (const OrderBy& key : order_by) {
    // Sort keys are column names, so a key contributes its variable name or its alias; the
    // expression beneath an alias is not looked at.
    if (const auto* var = std::get_if<VarE>(&key.expr.node)) out.order_keys.push_back({var->name, key.order});
    if (const auto* alias = std::get_if<AliasE>(&key.expr.node)) out.order_keys.push_back({alias->name, key.order});
  }
  out.has_aggregate = std::any_of(out.items.begin(), out.items.end(), [](const ReturnItem& item) {
    return std::holds_alternative<ReturnItem::Agg>(item.node);
  });
  return out;
}

// Items that share a name yield one entry, so the set can be smaller than the list.
NameSet item_alias_set(std::span<const ReturnItem> items) {
  NameSet out;
  for (const ReturnItem& item : items) out.insert(return_item_alias(item));
  return out;
}

// Constant arithmetic is folded first: LIMIT 2 + 3 becomes the constant 5. Other expressions are
// lowered and then refused if they read a variable, since one count applies to the whole result.
// The sign and type of the value are not tested here.
Result<IRExprT, QueryError> lower_skip_limit(const ExprE& expr) {
  if (std::optional<PrimV> folded = fold_const_arith(expr)) return IRExprT(IRExprT::Const{std::move(*folded)});
  auto lowered = lower_set_function_call(expr, classify_never);
  if (!lowered) return lowered;
  if (!referenced_vars(*lowered)) return Err(QueryError::invalid_query(std::string(msg::kSkipLimitDependsOnVariables)));
  return lowered;
}

}  // namespace nuxo::core
