/*
 * Turns function calls in projection items into return items, with three outcomes: an item, a
 * decline that leaves the call to the generic lowering, or a refusal's message. Scalar calls are
 * decided by the entry's id and by which scope map holds the first argument's name. Aggregate
 * calls have their shape checked, their argument lowered through lower_agg_arg, and the result
 * wrapped in an Agg item named by the explicit alias or by the argument's text. The count check
 * has to stay ahead of the code that indexes the arguments.
 */
#include "core/engine/ir/function_entries.h"

#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/expr_shapes.h"
#include "core/engine/ir/helpers.h"
#include "core/engine/ir/scalar_expr.h"
#include "core/errors.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

using ql::analyzer::ExprE;
using ql::analyzer::VarE;
using Produced = Result<std::optional<ReturnItem>, std::string>;

std::optional<VarSlot> slot_in(const NameMap& scope, std::string_view name) {
  auto it = scope.find(name);
  if (it == scope.end()) return std::nullopt;
  return it->second;
}

// Success holding an empty optional: a caller has to test for an error first and then for the
// item, since a decline is not an error.
Produced declined() { return std::optional<ReturnItem>{}; }
Produced produced(ReturnItem item) { return std::optional<ReturnItem>(std::move(item)); }

// The alias wins whenever the optional is filled; its text is not looked at.
std::string named(const std::optional<std::string>& alias, std::string_view fallback) {
  return alias ? *alias : std::string(fallback);
}

// Path variables are not passed on, so callers that accept a path must resolve it before they hand
// an expression to lower_scalar_expr.
GraphVarScope graph_scope(const ProjectionScope& scope) { return GraphVarScope{scope.node_vars, scope.rel_vars}; }

// nodes(p), relationships(p) and length(p) as aggregate arguments; nothing
// when the call is none of them or its argument is not a variable.
std::optional<Result<std::pair<AggArg, std::string>, std::string>> path_function_arg(
    const ql::analyzer::FunctionE& call, const ProjectionScope& scope) {
  using R = Result<std::pair<AggArg, std::string>, std::string>;
  const bool nodes = types::ascii_iequals(call.name, "nodes");
  const bool rels = types::ascii_iequals(call.name, "relationships");
  const bool length = types::ascii_iequals(call.name, "length");
  // A DISTINCT inside the inner call is not handled here; lower_agg_arg then sends the whole call
  // to the general lowering.
  if (call.distinct || !(nodes || rels || length)) return std::nullopt;
  // The message and the alias text use this spelling whatever case the query used, so NODES(p) is
  // reported as nodes.
  const std::string_view name = nodes ? "nodes" : rels ? "relationships" : "length";
  if (call.args.size() != 1) return R(Err(msg::expects_exactly_one_argument(name)));
  const VarE* var = as_var(call.args[0]);
  if (var == nullptr) return std::nullopt;
  if (length) {
    if (auto slot = slot_in(scope.path_vars, var->name)) {
      return R(std::pair{AggArg(AggArg::PathLength{*slot}), "length(" + var->name + ")"});
    }
    if (scope.node_vars.contains(var->name) || scope.rel_vars.contains(var->name)) {
      return R(Err(msg::length_unknown_path(var->name)));
    }
    // A name in none of the three maps may be a carried value, so it is left to the general
    // lowering and not refused.
    return std::nullopt;
  }
  if (auto slot = slot_in(scope.path_vars, var->name)) {
    if (nodes) return R(std::pair{AggArg(AggArg::PathNodes{*slot}), "nodes(" + var->name + ")"});
    return R(std::pair{AggArg(AggArg::PathRels{*slot}), "relationships(" + var->name + ")"});
  }
  if (scope.node_vars.contains(var->name) || scope.rel_vars.contains(var->name)) {
    return R(Err(msg::path_function_arg(name)));
  }
  return std::nullopt;
}

}  // namespace

// Graph and path functions get a dedicated item only when their argument is a bare variable found
// in the fitting scope map. A variable known to be of the wrong kind is refused by some of the
// entries, and what remains is declined.
Produced lower_scalar_return_item(const ScalarFunction& fn, std::span<const ExprE> args, const ProjectionScope& scope,
                                  const std::optional<std::string>& alias) {
  // Entries with an unchecked count can still arrive without arguments, which is why the next line
  // tests for empty before it reads args[0].
  if (auto bad = check_scalar_arg_count(fn, args.size())) return Err(std::move(*bad));
  const VarE* var = args.empty() ? nullptr : as_var(args[0]);
  auto name = [&] { return named(alias, fn.name); };
  // For items that refer to the variable by name inside a graph reference; the other items built
  // below carry its slot.
  auto scalar = [&](GraphRefT ref) {
    return produced(ReturnItem::Scalar{IRExprT::Graph{std::move(ref)}, name(), ScalarPhase::PreAgg});
  };

  switch (fn.id) {
    case ScalarFunctionId::Id: {
      // Of anything but a graph variable: the value's entity, at run time.
      if (var == nullptr) return declined();
      // A path variable is in neither of these maps, so id(p) of a path is declined, while type(p)
      // below is refused.
      if (auto slot = slot_in(scope.node_vars, var->name)) return produced(ReturnItem::NodeId{*slot, name()});
      if (auto slot = slot_in(scope.rel_vars, var->name)) return produced(ReturnItem::EdgeId{*slot, name()});
      return declined();
    }
    case ScalarFunctionId::Type: {
      if (var == nullptr) return declined();
      if (auto slot = slot_in(scope.rel_vars, var->name)) return produced(ReturnItem::EdgeType{*slot, name()});
      // Node and path variables are known here not to be relationships, so the query fails now; an
      // unknown name may hold a relationship at run time and is declined.
      if (scope.node_vars.contains(var->name) || scope.path_vars.contains(var->name)) {
        return Err(msg::type_not_edge_variable(var->name));
      }
      return declined();
    }
    case ScalarFunctionId::Length: {
      // Of anything but a path or graph variable (a carried path value,
      // null): the general road, which checks the value at run time.
      if (var == nullptr) return declined();
      if (auto slot = slot_in(scope.path_vars, var->name)) return produced(ReturnItem::PathLength{*slot, name()});
      if (scope.node_vars.contains(var->name) || scope.rel_vars.contains(var->name)) {
        return Err(msg::length_unknown_path(var->name));
      }
      return declined();
    }
    case ScalarFunctionId::Nodes:
    case ScalarFunctionId::Relationships: {
      if (var == nullptr) return declined();
      const bool nodes = fn.id == ScalarFunctionId::Nodes;
      if (auto slot = slot_in(scope.path_vars, var->name)) {
        if (nodes) return produced(ReturnItem::PathNodes{*slot, name()});
        return produced(ReturnItem::PathRels{*slot, name()});
      }
      if (scope.node_vars.contains(var->name) || scope.rel_vars.contains(var->name)) {
        return Err(msg::path_function_arg(fn.name));
      }
      return declined();
    }
    case ScalarFunctionId::Labels: {
      if (var == nullptr) return declined();
      if (scope.node_vars.contains(var->name)) return scalar(GraphRefT::Labels{var->name});
      if (scope.rel_vars.contains(var->name) || scope.path_vars.contains(var->name)) {
        return Err(msg::labels_not_node_variable(var->name));
      }
      return declined();
    }
    case ScalarFunctionId::Properties: {
      if (var == nullptr) return declined();
      auto kind = classify_entity_var(scope, var->name);
      // A carried value is read at run time.
      if (!kind && !scope.path_vars.contains(var->name)) return declined();
      // Only a path variable gets here without a kind: classify_entity_var does not look at
      // path_vars, so properties(p) fails with its unknown variable message.
      if (!kind) return Err(std::move(kind).error());
      return scalar(GraphRefT::Properties{*kind, var->name});
    }
    case ScalarFunctionId::Keys: {
      if (var == nullptr) return declined();
      auto kind = classify_entity_var(scope, var->name);
      // Unlike properties(), a path variable is declined here as well, and the message from the
      // classification is dropped.
      if (!kind) return declined();
      return scalar(GraphRefT::Keys{*kind, var->name});
    }
    // Listed one by one without a default label, so a compiler that warns about unhandled
    // enumerators will point here when an id is added.
    case ScalarFunctionId::Coalesce:
    case ScalarFunctionId::Ceil:
    case ScalarFunctionId::Round:
    case ScalarFunctionId::ToInteger:
    case ScalarFunctionId::ToFloat:
    case ScalarFunctionId::ToBoolean:
    case ScalarFunctionId::ToString:
    case ScalarFunctionId::Lower:
    case ScalarFunctionId::Trim:
    case ScalarFunctionId::Substring:
    case ScalarFunctionId::Rand:
    case ScalarFunctionId::Sqrt:
    case ScalarFunctionId::VectorSimilarityCosine:
    case ScalarFunctionId::Head:
    case ScalarFunctionId::Last:
    case ScalarFunctionId::Tail:
    case ScalarFunctionId::Reverse: return declined();
  }
  return declined();
}

// Tries the narrow forms first: a bare variable, a property of a variable, a path function, and
// last any scalar expression. The string returned beside the argument serves only the default
// alias; sum(n.age) yields a node property and "age", which becomes sum_age.
Result<std::pair<AggArg, std::string>, std::string> lower_agg_arg(const ExprE& expr, const ProjectionScope& scope) {
  using R = Result<std::pair<AggArg, std::string>, std::string>;
  if (const VarE* var = as_var(expr)) {
    if (auto slot = slot_in(scope.path_vars, var->name)) return std::pair{AggArg(AggArg::Path{*slot}), var->name};
    if (auto slot = slot_in(scope.node_vars, var->name)) return std::pair{AggArg(AggArg::NodeId{*slot}), var->name};
    if (auto slot = slot_in(scope.rel_vars, var->name)) return std::pair{AggArg(AggArg::EdgeId{*slot}), var->name};
    // A name outside the three maps is not refused but kept as a variable expression, so sum(x)
    // over a carried x works and is named sum_x.
    return std::pair{AggArg(AggArg::Expr{IRExprT::Var{var->name}}), var->name};
  }
  // A property of a node or relationship variable; a property of any other
  // expression (n.d.day of a date) is an expression.
  if (const auto* general = std::get_if<ql::analyzer::GeneralOpE>(&expr.node)) {
    const auto* access = std::get_if<ql::analyzer::PropertyAccess>(&general->op);
    const VarE* base = access != nullptr ? as_var(*access->object) : nullptr;
    // The key may be a string literal or a bare name, see expr_static_string. In n.d.day the
    // object is itself a property access, so base is null, no key is taken and the expression goes
    // on to the general lowering.
    std::optional<std::string> key = base != nullptr ? expr_static_string(*access->key) : std::nullopt;
    if (key) {
      if (auto slot = slot_in(scope.node_vars, base->name)) return std::pair{AggArg(AggArg::NodeProp{*slot, *key}), *key};
      if (auto slot = slot_in(scope.rel_vars, base->name)) return std::pair{AggArg(AggArg::EdgeProp{*slot, *key}), *key};
      // With a bare variable as base and a static key, the variable has to be a node or a
      // relationship; the general lowering is not tried.
      return Err(msg::unknown_variable(base->name));
    }
  }
  if (const auto* call = std::get_if<ql::analyzer::FunctionE>(&expr.node)) {
    // A filled optional is final even when it holds an error; only an empty one lets the call
    // continue as an ordinary expression.
    if (auto path = path_function_arg(*call, scope)) return std::move(*path);
  }
  auto lowered = lower_scalar_expr(expr, graph_scope(scope));
  if (!lowered) return R(Err(msg::unsupported_aggregate_argument(query_error_detail(lowered.error()))));
  // A computed argument has no short text of its own, so sum(n.a + 1) without an alias is named
  // sum_expr.
  return std::pair{AggArg(AggArg::Expr{std::move(*lowered)}), std::string("expr")};
}

Result<ReturnItem, std::string> lower_aggregate(const AggregateFunction& fn, std::span<const ExprE> args,
                                                bool distinct, const std::optional<std::string>& alias,
                                                const ProjectionScope& scope) {
  // Branches off before the check below because lower_percentile_call makes the same check itself
  // and is the one that lowers the second argument.
  if (fn.kind == AggKind::PercentileDisc || fn.kind == AggKind::PercentileCont) {
    return lower_percentile_call(fn, args, distinct, alias, scope);
  }
  // The entries that get this far take one argument, so passing this check is what makes args[0]
  // below valid.
  if (auto bad = check_aggregate_call(fn, args.size(), distinct)) return Err(std::move(*bad));
  auto make = [&](AggArg arg, std::string_view arg_text) {
    return ReturnItem(ReturnItem::Agg{
        AggItem{fn.kind, std::move(arg), std::nullopt, distinct, alias ? *alias : aggregate_default_alias(fn, arg_text)}});
  };
  if (fn.kind == AggKind::Count) {
    const VarE* var = args.empty() ? nullptr : as_var(args[0]);
    // The star arrives as a variable named "*". It has to be caught before lower_agg_arg, which
    // would treat it as an ordinary carried variable.
    if (args.empty() || (var != nullptr && var->name == "*")) return make(AggArg::Star{}, "*");
    if (var != nullptr) {
      if (auto slot = slot_in(scope.path_vars, var->name)) return make(AggArg::Path{*slot}, var->name);
    }
  }
  auto arg = lower_agg_arg(args[0], scope);
  if (!arg) return Err(std::move(arg).error());
  return make(std::move(arg->first), arg->second);
}

// For percentileCont(n.age, 0.5) the first argument becomes a node property with the text "age",
// 0.5 is lowered as an expression, and the default alias is percentileCont_age. Both arguments are
// lowered in the same scope, and an error in the first is reported before the second is looked at.
Result<ReturnItem, std::string> lower_percentile_call(const AggregateFunction& fn, std::span<const ExprE> args,
                                                      bool distinct, const std::optional<std::string>& alias,
                                                      const ProjectionScope& scope) {
  if (auto bad = check_aggregate_call(fn, args.size(), distinct)) return Err(std::move(*bad));
  auto arg = lower_agg_arg(args[0], scope);
  if (!arg) return Err(std::move(arg).error());
  auto percentile = lower_scalar_expr(args[1], graph_scope(scope));
  if (!percentile) return Err(msg::unsupported_percentile_argument(query_error_detail(percentile.error())));
  // The distinct flag is a constant false because the check above has already refused a percentile
  // with DISTINCT.
  return ReturnItem(ReturnItem::Agg{AggItem{fn.kind, std::move(arg->first), std::move(*percentile), false,
                                            alias ? *alias : aggregate_default_alias(fn, arg->second)}});
}

}  // namespace nuxo::core
