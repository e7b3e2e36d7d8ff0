/*
 * Lowers one projected expression to IR by deciding, for each variable and function call it
 * handles, whether a node, a relationship, a path or an ordinary value is meant. The entry point
 * at the end builds a ReturnLowering on the caller's scope and calls lower, which enters the
 * shared base class; the private methods here supply the answers that depend on that scope, and
 * they call lower again for nested expressions. The results still carry variable names, not slots.
 * A use that cannot work for the kind of variable found is refused here with a message; uses of
 * other values are left to IR nodes that take a computed operand.
 */
#include "core/engine/ir/return_scalar_expr.h"

#include <optional>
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

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

// The base takes this class as its template argument and reaches these methods by static dispatch,
// so their names and signatures must keep matching what it calls. Lowering is const throughout and
// changes nothing in the scope.
class ReturnLowering : public ExprLoweringBase<ReturnLowering> {
 public:
  explicit ReturnLowering(const ReturnScope& scope) : scope_(scope) {}

  R lower(const ExprE& e) const { return lower_graph_expr(e); }

 private:
  // Only node and relationship names are looked up. A path name is not reported here as a path,
  // which is why callers that care about paths also ask is_path.
  std::optional<VarKind> scope_kind(std::string_view name) const {
    return classify_graph_var_with(name, scope_.nodes, scope_.rels);
  }
  // Locals are tested first, so a local name hides a path variable of the same name.
  bool is_path(std::string_view name) const { return !is_local(name) && scope_.paths.contains(name); }

  static R unsupported(const ExprE& e) { return refuse(msg::unsupported_builtin_return(ql::analyzer::cypher_text(e))); }

  // The friend declaration lets the base call the private methods. The using declaration is needed
  // because the two node overloads below would otherwise hide all the overloads inherited from the
  // base.
  friend ExprLoweringBase;
  using ExprLoweringBase::node;
  R node(const ExprE&, const VarE& x) const { return var_ref(x.name); }
  R node(const ExprE& e, const FunctionE& x) const { return function(e, x); }

  // The key must be known while lowering, since it is stored in the IR as a string. The object is
  // then tried as an endpoint, as a variable and last as a computed value. With a node n, n.age
  // becomes a graph property reference; with a scalar x, x.age becomes a field read from the row.
  R property(const PropertyAccess& a) const {
    std::optional<std::string> key = expr_static_string(*a.key);
    if (!key) return refuse(msg::property_key_not_static(ql::analyzer::cypher_text(*a.key)));
    if (auto endpoint = endpoint_property(*a.object, *key)) return std::move(*endpoint);
    if (const VarE* var = as_var(*a.object)) {
      if (auto kind = graph_kind(var->name)) return E(E::Graph{GraphRefT::Prop{*kind, var->name, std::move(*key)}});
      return E(E::RowField{var->name, std::move(*key)});
    }
    // A computed object is lowered in full before the key is applied to it, and its own error is
    // returned unchanged.
    auto object = lower(*a.object);
    if (!object) return object;
    return rebase_self_value_access(std::move(*object), std::move(*key));
  }

  // Paths are refused first: they have no graph kind and would otherwise be handled as ordinary
  // values. Whatever is neither a node nor a relationship goes to value_label_predicate, along
  // with the message that describes its left-hand side.
  R label_predicate(const ExprE&, const AddLabels& a) const {
    const VarE* var = as_var(*a.target);
    if (var != nullptr && is_path(var->name)) return refuse(msg::label_predicate_needs_graph_var(var->name));
    std::optional<VarKind> kind = var != nullptr ? graph_kind(var->name) : std::nullopt;
    // A kind is present only when var is not null, so from here on the name can be read wherever a
    // kind has been found.
    if (kind == VarKind::Edge) return refuse(msg::label_predicate_requires_node_var(var->name));
    if (!kind) return value_label_predicate(a, msg::label_predicate_lhs(ql::analyzer::cypher_text(*a.target)));
    if (a.labels.empty()) return refuse(std::string(msg::kLabelPredicateNeedsLabel));
    return has_labels(var->name, a.labels);
  }

  // Whole values of graph variables, for the conversion functions.
  R conversion_arg(const ExprE& arg) const {
    // A path variable becomes a reference to the whole path. Node and relationship variables take
    // precedence over a path of the same name and go through lower like any other argument.
    const VarE* var = as_var(arg);
    if (var != nullptr && !graph_kind(var->name) && is_path(var->name)) return E(E::RuntimePathRef{var->name});
    return lower(arg);
  }

  // The checks before the switch run in a fixed order: DISTINCT, an unknown name, IfNull, then the
  // argument count. The cases rely on them and test none of these again.
  R function(const ExprE& e, const FunctionE& call) const {
    if (call.distinct) return unsupported(e);
    std::optional<Builtin> fn = find_builtin(call.name);
    if (!fn) return unsupported(e);
    const std::vector<ExprE>& args = call.args;
    const std::size_t n = args.size();
    if (*fn == Builtin::IfNull) return unsupported(e);
    // This must come before the switch, because most cases read args[0] directly. For example,
    // size() with no argument is refused here and never reaches that access.
    if (auto bad = arity(*fn, n)) return refuse(std::move(*bad));

    switch (*fn) {
      case Builtin::Coalesce: {
        // The arity check lets coalesce through with any number of arguments, so the empty call is
        // settled here as a constant null.
        if (n == 0) return E(E::Const{NullV{}});
        auto lowered = all(args);
        if (!lowered) return Err(std::move(lowered).error());
        return lower_coalesce(std::move(*lowered));
      }
      case Builtin::Size:
        // The size of a pattern comprehension becomes a PatternCount over its pattern instead of a
        // size applied to a list. The callback tells the pattern lowering which names are nodes or
        // relationships in this scope.
        if (const auto* comp = std::get_if<PatternComprehensionE>(&args[0].node)) {
          auto pattern = lower_match_pattern_predicate(
              *comp->comprehension, [this](std::string_view name) { return graph_kind(name); });
          if (!pattern) return Err(std::move(pattern).error());
          return E(E::PatternCount{std::move(pattern).value()});
        }
        return unary(*fn, args[0]);
      case Builtin::ToInteger:
      case Builtin::ToFloat:
      case Builtin::ToBoolean:
      case Builtin::ToString: {
        auto arg = conversion_arg(args[0]);
        if (!arg) return arg;
        return unary_of(*fn, *arg);
      }
      case Builtin::Id: {
        const VarE* var = as_var(args[0]);
        // Without this test a path would have no graph kind and would fall through to value_id
        // below.
        if (var != nullptr && is_path(var->name)) return refuse(msg::id_requires_graph_var(var->name));
        auto kind = var != nullptr ? graph_kind(var->name) : std::nullopt;
        if (!kind) return value_id(args[0]);
        if (*kind == VarKind::Node) return E(E::Graph{GraphRefT::NodeId{var->name}});
        return E(E::Graph{GraphRefT::EdgeId{var->name}});
      }
      // A variable's kind settles the result now: a relationship gives EdgeType, while a node or a
      // path is refused. Any other variable may hold a relationship value, so it becomes a Type
      // over that variable.
      case Builtin::Type:
        if (const VarE* var = as_var(args[0])) {
          auto kind = graph_kind(var->name);
          if (kind == VarKind::Edge) return E(E::Graph{GraphRefT::EdgeType{var->name}});
          if (kind == VarKind::Node) return refuse(msg::type_requires_relationship_got_node(var->name));
          if (is_path(var->name)) return refuse(msg::type_requires_relationship_got_path(var->name));
          return E(E::Type{E(E::Var{var->name})});
        }
        return unary(*fn, args[0]);
      // Mirrors Type with the roles swapped: a node gives its labels, and a relationship is
      // refused.
      case Builtin::Labels:
        if (const VarE* var = as_var(args[0])) {
          auto kind = graph_kind(var->name);
          if (kind == VarKind::Node) return E(E::Graph{GraphRefT::Labels{var->name}});
          if (kind == VarKind::Edge) return refuse(msg::labels_requires_node_got_relationship(var->name));
          if (is_path(var->name)) return refuse(msg::labels_requires_node_got_path(var->name));
          return E(E::Labels{E(E::Var{var->name}), {}});
        }
        return unary(*fn, args[0]);
      case Builtin::Keys:
        if (const VarE* var = as_var(args[0])) {
          // Unlike type() and labels(), a path variable is not singled out here; it takes the
          // general unary route below.
          if (auto kind = graph_kind(var->name)) return E(E::Graph{GraphRefT::Keys{*kind, var->name}});
        }
        return unary(*fn, args[0]);
      case Builtin::Properties: return properties(args[0]);
      case Builtin::Nodes:
        // Only a path variable can be referenced by name. Other arguments, such as a computed
        // path, go through unary.
        if (const VarE* var = as_var(args[0]); var != nullptr && is_path(var->name)) {
          return E(E::Graph{GraphRefT::PathNodes{var->name}});
        }
        return unary(*fn, args[0]);
      case Builtin::Relationships:
        if (const VarE* var = as_var(args[0]); var != nullptr && is_path(var->name)) {
          return E(E::Graph{GraphRefT::PathRels{var->name}});
        }
        return unary(*fn, args[0]);
      case Builtin::Length: {
        const VarE* var = as_var(args[0]);
        // A literal null gives null straight away, so length(null) needs no path.
        if (const auto* literal = std::get_if<ValueE>(&args[0].node);
            literal != nullptr && std::holds_alternative<NullV>(literal->value)) {
          return E(E::Const{NullV{}});
        }
        if (var != nullptr && is_path(var->name)) return E(E::Graph{GraphRefT::PathLength{var->name}});
        if (var != nullptr && graph_kind(var->name)) return refuse(msg::length_requires_path_var(var->name));
        // Of a computed value: a path's length, checked at run time.
        return unary(*fn, args[0]);
      }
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
        if (const VarE* var = as_var(args[0]); var != nullptr && graph_kind(var->name) == VarKind::Node) {
          return unsupported(e);
        }
        return common_call(*fn, args);
      // Already refused before the switch; the case is here so that the switch names this
      // enumerator too.
      case Builtin::IfNull: return unsupported(e);
    }
    return unsupported(e);
  }

  // Returns the message for a wrong argument count, or nothing when the count is accepted. For
  // example, substring with one argument yields a message saying that "2 or 3" were expected and 1
  // was given.
  static std::optional<std::string> arity(Builtin fn, std::size_t n) {
    // The counts text is used only in the message, while fits makes the decision, so the two must
    // be changed together.
    auto rule = [&](std::string_view name, std::string_view counts, bool fits) -> std::optional<std::string> {
      if (fits) return std::nullopt;
      return msg::expects_args(name, counts, n);
    };
    auto one = [&](std::string_view name) { return rule(name, "1", n == 1); };
    switch (fn) {
      // Coalesce takes any number of arguments, and IfNull is refused by the caller before its
      // count matters.
      case Builtin::Coalesce:
      case Builtin::IfNull: return std::nullopt;
      case Builtin::Size: return one("size");
      case Builtin::Head: return one("head");
      case Builtin::Last: return one("last");
      case Builtin::Tail: return one("tail");
      case Builtin::Reverse: return one("reverse");
      case Builtin::All: return one("__nuxo_all");
      case Builtin::Any: return one("__nuxo_any");
      case Builtin::Single: return one("__nuxo_single");
      case Builtin::ToInteger: return one("toInteger");
      case Builtin::ToFloat: return one("toFloat");
      case Builtin::ToBoolean: return one("toBoolean");
      case Builtin::ToString: return one("toString");
      case Builtin::Lower:
      case Builtin::ToLower: return one("toLower()/lower");
      case Builtin::Trim: return one("trim");
      case Builtin::Substring: return rule("substring", "2 or 3", n == 2 || n == 3);
      case Builtin::Ceil: return one("ceil");
      case Builtin::Round: return rule("round", "1 or 2", n == 1 || n == 2);
      case Builtin::Rand: return rule("rand", "0", n == 0);
      case Builtin::Abs: return one("abs");
      case Builtin::Sqrt: return one("sqrt");
      case Builtin::VectorSimilarityCosine: return rule("vector.similarity.cosine", "2", n == 2);
      case Builtin::Sign: return one("sign");
      case Builtin::StartNode: return one("startNode");
      case Builtin::EndNode: return one("endNode");
      case Builtin::Split: return rule("split", "2", n == 2);
      case Builtin::Range: return rule("range", "2 or 3", n == 2 || n == 3);
      case Builtin::Id: return one("id");
      case Builtin::Type: return one("type");
      case Builtin::Labels: return one("labels");
      case Builtin::Keys: return one("keys");
      case Builtin::Properties: return one("properties");
      case Builtin::Nodes: return one("nodes");
      case Builtin::Relationships: return one("relationships");
      case Builtin::Length: return one("length");
    }
    return std::nullopt;
  }

  // Nodes and relationships are read by name and paths are refused. Any other argument, including
  // a scalar variable, is handled as a computed value.
  R properties(const ExprE& arg) const {
    if (const VarE* var = as_var(arg)) {
      if (auto kind = graph_kind(var->name)) return E(E::Graph{GraphRefT::Properties{*kind, var->name}});
      if (is_path(var->name)) return refuse(msg::properties_requires_graph_var(var->name));
    }
    return value_properties(arg);
  }

  // Held by reference, so the scope must outlive this object. The entry point below meets this by
  // using a temporary for the length of one call.
  const ReturnScope& scope_;
};

}  // namespace

Result<IRExprT, QueryError> lower_return_scalar_expr(const ExprE& expr, const ReturnScope& scope) {
  return ReturnLowering(scope).lower(expr);
}

}  // namespace nuxo::core
