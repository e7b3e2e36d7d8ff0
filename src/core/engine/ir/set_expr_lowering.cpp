/*
 * Turns the analysed expression of a SET value into the engine's expression form, or into a
 * refusal. One recursive entry point peels aliases, sends function calls without DISTINCT to the
 * function table here, sends a variable's property to one shared rule, and leaves other shapes to
 * the base class dispatch, which comes back through the overloads in this class. The classifier
 * passed in decides whether a name is a node, a relationship or an ordinary value, so the same
 * text can become a graph access for one caller and a row read for another. Lowering changes no
 * state, and a refusal found in a nested part is passed up unchanged.
 */
#include "core/engine/ir/set_expr_lowering.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/expr_lowering_base.h"
#include "core/engine/ir/expr_shapes.h"
#include "core/engine/ir/pattern_predicates.h"
#include "core/engine/ir/var_resolution.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/debug_print.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

// With this classifier `n.age` becomes a read of field `age` in the row value `n`, whatever `n` is
// bound to.
std::optional<VarKind> classify_never(std::string_view) { return std::nullopt; }

// Matches one level only: `n.age` gives {"n", "age"}, while `n.a.b` gives none, because the object
// of its outer access is another access and not a variable.
std::optional<std::pair<std::string, std::string>> match_var_property(const ql::analyzer::ExprE& expr) {
  using namespace ql::analyzer;
  const auto* general = std::get_if<GeneralOpE>(&expr.node);
  const auto* access = general != nullptr ? std::get_if<PropertyAccess>(&general->op) : nullptr;
  if (access == nullptr) return std::nullopt;
  const auto* var = std::get_if<VarE>(&access->object->node);
  if (var == nullptr) return std::nullopt;
  // A key known only at run time gives no match. In SetLowering the expression then goes on to
  // property(), which refuses it with the message about static keys.
  std::optional<std::string> key = expr_static_string(*access->key);
  if (!key) return std::nullopt;
  return std::pair{var->name, std::move(*key)};
}

namespace {

using namespace ql::analyzer;

class SetLowering : public ExprLoweringBase<SetLowering> {
 public:
  explicit SetLowering(SetExprClassifier classify) : classify_(classify) {}

  // The nesting depth comes from the query text, so each level runs under the recursion guard;
  // nested parts must come back through here and not call function() directly.
  R lower(const ExprE& expr) const {
    return ql::guarded_recursion([&]() -> R {
      const ExprE* e = &expr;
      while (const auto* alias = std::get_if<AliasE>(&e->node)) e = &*alias->expr;
      // A DISTINCT call skips this branch and reaches the FunctionE overload through dispatch(),
      // where it is refused.
      if (const auto* call = std::get_if<FunctionE>(&e->node); call != nullptr && !call->distinct) {
        // Temporal calls get the first look, because function() refuses a name that find_builtin()
        // does not know.
        if (std::optional<R> t = temporal(*e)) return std::move(*t);
        return function(*call);
      }
      if (auto property = match_var_property(*e)) return var_property(property->first, std::move(property->second));
      return dispatch(*e);
    });
  }

 private:
  static R unsupported(const ExprE& e) { return refuse(msg::unsupported_in_set(ql::analyzer::cypher_text(e))); }

  // If `n` is a node, `n.age` becomes Prop{Node, "n", "age"}; if it has no graph kind, it becomes
  // RowField{"n", "age"}.
  R var_property(const std::string& var, std::string key) const {
    if (auto kind = graph_kind(var)) return E(E::Graph{GraphRefT::Prop{*kind, var, std::move(key)}});
    return E(E::RowField{var, std::move(key)});
  }

  friend ExprLoweringBase;
  using ExprLoweringBase::node;
  // A node or relationship variable is its run-time reference.
  R node(const ExprE&, const VarE& x) const { return var_ref(x.name); }
  R node(const ExprE& e, const FunctionE&) const { return unsupported(e); }  // DISTINCT
  std::optional<VarKind> scope_kind(std::string_view name) const { return classify_(name); }
  R label_predicate(const ExprE& e, const AddLabels&) const { return unsupported(e); }

  // The key is checked before the object is lowered, so a dynamic key is the error reported even
  // when the object is bad too. For `a.b.c` the object `a.b` is lowered first, and `c` is then
  // applied to that result.
  R property(const PropertyAccess& a) const {
    std::optional<std::string> key = expr_static_string(*a.key);
    if (!key) return refuse(std::string(msg::kPropertyKeyNotStatic));
    if (const VarE* var = as_var(*a.object)) return var_property(var->name, std::move(*key));
    if (auto endpoint = endpoint_property(*a.object, *key)) return std::move(*endpoint);
    auto object = lower(*a.object);
    if (!object) return object;
    return rebase_self_value_access(std::move(*object), std::move(*key));
  }

  R conversion_arg(const ExprE& arg) const {
    if (const VarE* var = as_var(arg)) return var_ref(var->name);
    return lower(arg);
  }

  // Cases that can decide from a variable's graph kind do so at once, with a graph access or a
  // refusal; the rest become calls evaluated on a computed value.
  R function(const FunctionE& call) const {
    std::optional<Builtin> fn = find_builtin(call.name);
    const std::vector<ExprE>& args = call.args;
    // length() of null is null.
    if (fn == Builtin::Length && args.size() == 1) {
      if (const auto* literal = std::get_if<ValueE>(&args[0].node);
          literal != nullptr && std::holds_alternative<NullV>(literal->value)) {
        return E(E::Const{NullV{}});
      }
    }
    if (!fn) return refuse(msg::unsupported_set_function(call.name));
    // The cases below read args[0] without a test of their own, so the arity check has to stay
    // ahead of the switch.
    if (auto bad = check_builtin_arity(*fn, args.size())) return refuse(std::move(*bad));

    // There is no default case, which lets the compiler warn about a Builtin that is not listed;
    // such a value would end in the refusal after the switch.
    switch (*fn) {
      case Builtin::Coalesce:
      case Builtin::IfNull: {
        // Lowered from the last argument to the first.
        std::vector<E> lowered;
        lowered.reserve(args.size());
        // Going backwards decides which refusal is reported: if the first and third arguments are
        // both bad, the third one's is returned. With no arguments the test fails at once and
        // nothing is read.
        for (std::size_t i = args.size(); i-- > 0;) {
          auto arg = lower(args[i]);
          if (!arg) return arg;
          lowered.push_back(std::move(*arg));
        }
        // Puts the arguments back in written order, since coalesce picks the first value that is
        // not null.
        std::reverse(lowered.begin(), lowered.end());
        return lower_coalesce(std::move(lowered));
      }
      case Builtin::ToInteger:
      case Builtin::ToFloat:
      case Builtin::ToBoolean:
      case Builtin::ToString: {
        auto arg = conversion_arg(args[0]);
        if (!arg) return arg;
        return unary_of(*fn, *arg);
      }
      case Builtin::Id: {
        // Must come before the variable test: the argument of id(startNode(r)) is a call, which
        // would otherwise go to value_id().
        if (auto id = endpoint_id(args[0])) return std::move(*id);
        const VarE* var = as_var(args[0]);
        auto kind = var != nullptr ? graph_kind(var->name) : std::nullopt;
        if (!kind) return value_id(args[0]);
        if (*kind == VarKind::Node) return E(E::Graph{GraphRefT::NodeId{var->name}});
        return E(E::Graph{GraphRefT::EdgeId{var->name}});
      }
      // A node variable is refused here, before the query runs. A variable without a graph kind,
      // or a computed argument, goes to unary().
      case Builtin::Type:
        if (const VarE* var = as_var(args[0])) {
          auto kind = graph_kind(var->name);
          if (kind == VarKind::Node) return refuse(std::string(msg::kTypeExpectsRelationship));
          if (kind == VarKind::Edge) return E(E::Graph{GraphRefT::EdgeType{var->name}});
        }
        return unary(*fn, args[0]);
      case Builtin::Labels:
        if (const VarE* var = as_var(args[0])) {
          auto kind = graph_kind(var->name);
          if (kind == VarKind::Node) return E(E::Graph{GraphRefT::Labels{var->name}});
          if (kind == VarKind::Edge) return refuse(std::string(msg::kLabelsExpectsNode));
        }
        return unary(*fn, args[0]);
      case Builtin::Keys:
        if (const VarE* var = as_var(args[0])) {
          if (auto kind = graph_kind(var->name)) return E(E::Graph{GraphRefT::Keys{*kind, var->name}});
        }
        return unary(*fn, args[0]);
      case Builtin::Properties: return properties(args[0]);
      case Builtin::Size:
        // size() over a pattern comprehension becomes a count of pattern matches instead of the
        // length of a lowered list.
        if (const auto* comp = std::get_if<PatternComprehensionE>(&args[0].node)) {
          auto pattern = lower_match_pattern_predicate(
              *comp->comprehension, [this](std::string_view name) { return graph_kind(name); });
          if (!pattern) return Err(std::move(pattern).error());
          return E(E::PatternCount{std::move(pattern).value()});
        }
        return unary(*fn, args[0]);
      case Builtin::Nodes:
      case Builtin::Relationships:
      case Builtin::Head:
      case Builtin::Last:
      case Builtin::Reverse:
      case Builtin::All:
      case Builtin::Any:
      case Builtin::Single:
      case Builtin::Lower:
      case Builtin::ToLower:
      case Builtin::Trim:
      case Builtin::Ceil:
      case Builtin::Abs:
      case Builtin::Sqrt:
      case Builtin::Tail:
      case Builtin::Sign:
      case Builtin::Substring:
      case Builtin::Round:
      case Builtin::Rand:
      case Builtin::VectorSimilarityCosine:
      case Builtin::Split:
      case Builtin::Range: return common_call(*fn, args);
      case Builtin::StartNode:
      case Builtin::EndNode:
        // Of a relationship or a relationship value only.
        if (const VarE* var = as_var(args[0]); var != nullptr && graph_kind(var->name) == VarKind::Node) break;
        return common_call(*fn, args);
      case Builtin::Length:
        // Of a path variable, or of a value holding a path, as the read road
        // has it; of any other computed value, checked at run time.
        if (const VarE* var = as_var(args[0]); var != nullptr && !is_local(var->name)) {
          if (graph_kind(var->name)) break;
          return E(E::Graph{GraphRefT::PathLength{var->name}});
        }
        return unary(*fn, args[0]);
    }
    // The cases that break arrive here: startNode() or endNode() of a node variable, and length()
    // of a node or relationship variable.
    return refuse(msg::unsupported_set_function(call.name));
  }

  // id(startNode(r)) or id(endNode(r)) of a relationship variable r: the
  // id that end of r holds. None for any other argument.
  std::optional<E> endpoint_id(const ExprE& arg) const {
    const auto* call = std::get_if<FunctionE>(&arg.node);
    // A DISTINCT call or a wrong number of arguments is no match, so value_id() deals with it.
    if (call == nullptr || call->distinct || call->args.size() != 1) return std::nullopt;
    const std::optional<Builtin> fn = find_builtin(call->name);
    if (fn != Builtin::StartNode && fn != Builtin::EndNode) return std::nullopt;
    const VarE* rel = as_var(call->args[0]);
    if (rel == nullptr || graph_kind(rel->name) != VarKind::Edge) return std::nullopt;
    if (fn == Builtin::StartNode) return E(E::Graph{GraphRefT::StartNodeId{rel->name}});
    return E(E::Graph{GraphRefT::EndNodeId{rel->name}});
  }

  // A map literal is its own result, so properties({a: 1}) lowers to that map, and a literal null
  // gives null. A variable without a graph kind is refused, as are other literals, parameters and
  // calls.
  R properties(const ExprE& arg) const {
    if (const VarE* var = as_var(arg)) {
      if (auto kind = graph_kind(var->name)) return E(E::Graph{GraphRefT::Properties{*kind, var->name}});
      return refuse(msg::properties_expects_graph_var(var->name));
    }
    if (const auto* literal = std::get_if<ValueE>(&arg.node)) {
      if (std::holds_alternative<NullV>(literal->value)) return E(E::Const{NullV{}});
      return refuse(msg::properties_expects_map_or_null(ql::analyzer::cypher_text(arg)));
    }
    if (const auto* m = std::get_if<MapE>(&arg.node)) return map(*m);
    return refuse(msg::properties_expects_map_or_null(ql::analyzer::cypher_text(arg)));
  }

  SetExprClassifier classify_;
};

}  // namespace

// Takes any expression, not just a call: the lowering starts at the general entry point.
Result<IRExprT, QueryError> lower_set_function_call(const ExprE& expr, SetExprClassifier classify) {
  return SetLowering(classify).lower(expr);
}

}  // namespace nuxo::core
