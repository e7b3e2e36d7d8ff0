/*
 * Lowers one analysed expression to an IR expression that still refers to variables by name. Both
 * entry points build a short-lived BlockLowering over the caller's scope and hand back its result,
 * which is either the expression or a refusal. The class is a CRTP child of ExprLoweringBase: it
 * decides here how variables, property reads, label predicates and function calls on graph
 * variables come out, and gives the shared cases back to the base through calls such as
 * common_call, unary and value_properties. The recurring question is whether a name is a node, a
 * relationship or neither, since that picks a graph reference, a refusal or a plain value.
 */
#include "core/engine/ir/scalar_expr.h"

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

std::optional<VarKind> classify_graph_var(const GraphVarScope& scope, std::string_view name) {
  return classify_graph_var_with(name, scope.nodes, scope.rels);
}

namespace {

using namespace ql::analyzer;

class BlockLowering : public ExprLoweringBase<BlockLowering> {
 public:
  explicit BlockLowering(const GraphVarScope& scope) : scope_(scope) {}

  R lower(const ExprE& e) const { return lower_graph_expr(e); }

  // The test looks at the outermost expression, so `n` goes straight to var_ref while `n.age`
  // takes lower like any other expression.
  R ref_arg(const ExprE& e) const {
    if (const VarE* var = as_var(e)) return var_ref(var->name);
    return lower(e);
  }

 private:
  std::optional<VarKind> scope_kind(std::string_view name) const { return classify_graph_var(scope_, name); }

  static R unsupported(const ExprE& e) { return refuse(msg::unsupported_projection_or_where(ql::analyzer::cypher_text(e))); }

  // The base calls the private members below through the derived type, hence the friendship. The
  // using-declaration keeps the base's node overloads visible; without it the two declared here
  // would hide them.
  friend ExprLoweringBase;
  using ExprLoweringBase::node;
  R node(const ExprE&, const VarE& x) const { return var_ref(x.name); }
  R node(const ExprE& e, const FunctionE& x) const { return function(e, x); }

  // With n a node, `n.age` becomes a graph Prop holding the kind, n and age; with s no graph
  // variable, `s.age` becomes a RowField. An object that is neither a variable nor an alias is
  // lowered first and the key is then applied to the result.
  R property(const PropertyAccess& a) const {
    std::optional<std::string> key = expr_static_string(*a.key);
    if (!key) return refuse(std::string(msg::kPropertyKeyNotStatic));
    // Has to run before the branches below, which move the key out.
    if (auto endpoint = endpoint_property(*a.object, *key)) return std::move(*endpoint);
    const std::string* name = nullptr;
    if (const VarE* var = as_var(*a.object)) name = &var->name;
    if (const auto* alias = std::get_if<AliasE>(&a.object->node)) name = &alias->name;
    if (name != nullptr) {
      if (auto kind = graph_kind(*name)) return E(E::Graph{GraphRefT::Prop{*kind, *name, std::move(*key)}});
      return E(E::RowField{*name, std::move(*key)});
    }
    auto object = lower(*a.object);
    if (!object) return object;
    return rebase_self_value_access(std::move(*object), std::move(*key));
  }

  // A target that is no graph variable is left to value_label_predicate. A set kind implies that
  // var is not null, which the later lines rely on. The relationship test comes before the
  // empty-list test, so a relationship is reported as such whatever its labels.
  R label_predicate(const ExprE&, const AddLabels& a) const {
    const VarE* var = as_var(*a.target);
    std::optional<VarKind> kind = var != nullptr ? graph_kind(var->name) : std::nullopt;
    if (!kind) return value_label_predicate(a, msg::label_predicate_lhs(ql::analyzer::cypher_text(*a.target)));
    if (*kind == VarKind::Edge) return refuse(msg::label_predicate_got_relationship(var->name));
    if (a.labels.empty()) return refuse(std::string(msg::kLabelPredicateNeedsLabel));
    return has_labels(var->name, a.labels);
  }

  // The arity check must stay ahead of the switch, because the cases index args[0] without looking
  // at the size.
  R function(const ExprE& e, const FunctionE& call) const {
    if (call.distinct) return unsupported(e);
    std::optional<Builtin> fn = find_builtin(call.name);
    if (!fn) return unsupported(e);
    const std::vector<ExprE>& args = call.args;
    const std::size_t n = args.size();
    if (auto bad = check_builtin_arity(*fn, n)) return refuse(std::move(*bad));

    switch (*fn) {
      case Builtin::Id: {
        const VarE* var = as_var(args[0]);
        auto kind = var != nullptr ? graph_kind(var->name) : std::nullopt;
        if (!kind) return value_id(args[0]);
        if (*kind == VarKind::Node) return E(E::Graph{GraphRefT::NodeId{var->name}});
        return E(E::Graph{GraphRefT::EdgeId{var->name}});
      }
      case Builtin::Type:
        if (const VarE* var = as_var(args[0])) {
          auto kind = graph_kind(var->name);
          // An empty kind compares unequal to both enumerators, so a scalar variable falls through
          // to the unary form, as does an argument that is no variable. Labels below works the
          // same way with the kinds swapped.
          if (kind == VarKind::Edge) return E(E::Graph{GraphRefT::EdgeType{var->name}});
          if (kind == VarKind::Node) return refuse(msg::type_requires_relationship_got_node(var->name));
        }
        return unary(*fn, args[0]);
      case Builtin::Labels:
        if (const VarE* var = as_var(args[0])) {
          auto kind = graph_kind(var->name);
          if (kind == VarKind::Node) return E(E::Graph{GraphRefT::Labels{var->name}});
          if (kind == VarKind::Edge) return refuse(msg::labels_requires_node_got_relationship(var->name));
        }
        return unary(*fn, args[0]);
      case Builtin::Keys:
        if (const VarE* var = as_var(args[0])) {
          // Both kinds have keys, so the kind is stored in the reference and neither is refused.
          if (auto kind = graph_kind(var->name)) return E(E::Graph{GraphRefT::Keys{*kind, var->name}});
        }
        return unary(*fn, args[0]);
      case Builtin::Properties: return properties(args[0]);
      case Builtin::Size:
        // A pattern comprehension inside size() becomes a count over its lowered pattern, so the
        // list is not lowered as a value first.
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
        // Goes through ref_arg, not lower, so that a bare graph variable reaches the conversion as
        // its whole value.
        auto arg = ref_arg(args[0]);
        if (!arg) return arg;
        return unary_of(*fn, *arg);
      }
      case Builtin::Coalesce: {
        // One refused argument refuses the whole call, even when an earlier argument could be
        // lowered.
        auto lowered = all(args);
        if (!lowered) return Err(std::move(lowered).error());
        return lower_coalesce(std::move(*lowered));
      }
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
        if (const VarE* var = as_var(args[0]); var != nullptr && graph_kind(var->name) == VarKind::Node) {
          return unsupported(e);
        }
        return common_call(*fn, args);
      case Builtin::Length:
        // Of a path variable, as the read road's WHERE has it; resolution
        // refuses a variable that names no path. Of null, null; of any other
        // value, a path's length checked at run time.
        if (const VarE* var = as_var(args[0]); var != nullptr && !is_local(var->name)) {
          if (graph_kind(var->name)) return unsupported(e);
          return E(E::Graph{GraphRefT::PathLength{var->name}});
        }
        if (const auto* literal = std::get_if<ValueE>(&args[0].node);
            literal != nullptr && std::holds_alternative<NullV>(literal->value)) {
          return E(E::Const{NullV{}});
        }
        // A variable that is_local accepts also ends here: it is lowered as a value and not taken
        // for a path name.
        return unary(*fn, args[0]);
      case Builtin::IfNull: return unsupported(e);
    }
    // The switch has no default, which lets a compiler warn about an enumerator left out; this
    // line still turns such a value into a refusal.
    return unsupported(e);
  }

  R properties(const ExprE& arg) const {
    if (const VarE* var = as_var(arg)) {
      if (auto kind = graph_kind(var->name)) return E(E::Graph{GraphRefT::Properties{*kind, var->name}});
    }
    return value_properties(arg);
  }

  // Borrowed, so the caller's scope must outlive the lowering; both entry points use the object
  // within a single expression.
  const GraphVarScope& scope_;
};

}  // namespace

Result<IRExprT, QueryError> lower_scalar_expr(const ExprE& expr, const GraphVarScope& scope) {
  return BlockLowering(scope).lower(expr);
}

Result<IRExprT, QueryError> lower_ref_arg(const ExprE& expr, const GraphVarScope& scope) {
  return BlockLowering(scope).ref_arg(expr);
}

}  // namespace nuxo::core
