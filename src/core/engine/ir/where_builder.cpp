/*
 * Turns a WHERE expression into filters, keeping the tests that concern a single node or
 * relationship apart from those that need the whole row. The tree walk takes AND, OR and NOT apart
 * and hands everything else to the leaf builders, which lower the two sides of a test, choose
 * between comparing ids and comparing entities, and report the graph variables they read. Computed
 * values go first to the scalar lowering defined here and, when that has no form for them, to the
 * general one used for WITH items. The locality test then decides whether a leaf may be filed
 * under its variable. The classifier passed through all the steps is what tells graph variables
 * from other names.
 */
#include "core/engine/ir/where_builder.h"

#include <utility>
#include <variant>
#include <vector>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/expr_children.h"
#include "core/engine/ir/expr_lowering_base.h"
#include "core/engine/ir/pattern_predicates.h"
#include "core/engine/ir/scalar_expr.h"
#include "core/engine/ir/set_expr_lowering.h"
#include "core/engine/ir/var_resolution.h"
#include "core/engine/ir/where_fallback.h"
#include "core/engine/refusal.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/debug_print.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;
using F = IRFilterT;
using O = IROperandT;

// The scalar side of a WHERE leaf as an expression lowering whose every
// failure means "nothing": the error value carries no text and never leaves
// this file.
class WhereScalar : public ExprLoweringBase<WhereScalar> {
 public:
  explicit WhereScalar(VarClassifier classify) : classify_(classify) {}

  // The attempts run from the most specific to the most general: a constant first (1 + 2 is
  // already 3 here), then temporal calls, then a property of a variable, and only then the
  // dispatch on the kind of expression.
  R lower(const ExprE& e) const {
    return ql::guarded_recursion([&]() -> R {
      if (std::optional<PrimV> folded = fold_const_arith(e)) return E(E::Const{std::move(*folded)});
      if (std::holds_alternative<qa::FunctionE>(e.node)) {
        // Each temporal attempt can fail or succeed with nothing in it. Both outcomes fall
        // through, so a call that is not temporal still reaches the function switch by way of the
        // dispatch.
        auto constant = lower_temporal_constructor(e);
        if (constant && *constant) return E(E::PropertyConst{std::move(**constant)});
        auto call = lower_temporal_call(e, [this](const ExprE& arg) { return sub(arg); });
        if (call && *call) return E(E::TemporalConstructor{std::move(**call)});
      }
      if (auto property = match_var_property(e)) {
        if (auto kind = graph_kind(property->first)) {
          return E(E::Graph{GraphRefT::Prop{*kind, std::move(property->first), std::move(property->second)}});
        }
        // A name without a graph kind is a value of the row, so its property is a field of that
        // value and no element is read.
        return E(E::RowField{std::move(property->first), std::move(property->second)});
      }
      return dispatch(e);
    });
  }

 private:
  std::optional<VarKind> scope_kind(std::string_view name) const { return classify_(name); }

  // The empty message is a signal to scalar_or_refusal that the general lowering may still try. An
  // error with text is taken there as final, so a new failure that should leave that second
  // attempt open has to be returned through here.
  static R nothing() { return Err(QueryError{QueryError::Kind::Internal, {}}); }

  // A node or relationship variable as its id.
  E id_ref(const std::string& name) const {
    if (auto kind = graph_kind(name)) {
      if (*kind == VarKind::Node) return E::Graph{GraphRefT::NodeId{name}};
      return E::Graph{GraphRefT::EdgeId{name}};
    }
    return E::Var{name};
  }

  // The friendship lets the base call the private hooks of this class. The node overloads declared
  // below would hide the base's overloads of the same name, so the using-declaration brings those
  // back for the kinds of expression not handled here.
  friend ExprLoweringBase;
  using ExprLoweringBase::node;
  static R unsupported(const ExprE&) { return nothing(); }
  // A node or relationship variable is a value like any other, the entity
  // ({a: n}.a = n, [n][0]); only a comparison reads it as its id.
  R node(const ExprE&, const qa::VarE& x) const { return var_ref(x.name); }

  // A comparison operand: a node or relationship variable as its id.
  R compared(const ExprE& e) const {
    const auto* var = std::get_if<qa::VarE>(&e.node);
    if (var != nullptr && graph_kind(var->name)) return id_ref(var->name);
    return sub(e);
  }

  // Two ids, an id and a number, or a property stay compared as ids.
  static bool id_like(const E& x) {
    // A property answers false, which makes the caller compare the variable beside it as an
    // entity. Other graph references answer true, and so does a constant of whatever type.
    const auto* graph = std::get_if<E::Graph>(&x.node);
    if (graph != nullptr) return !std::holds_alternative<GraphRefT::Prop>(graph->ref.node);
    return std::holds_alternative<E::Const>(x.node);
  }
  // Equality reads ids where both sides are of one kind; an ordering, or a
  // node against a relationship, compares the entities (null, false).
  R node(const ExprE&, const qa::ComparisonOpE& x) const {
    // The operator is tested before operands[1] is touched, because IS NULL and IS NOT NULL also
    // arrive as comparisons and have one operand. What continues is = or <>, and the later
    // dereference of binary_op_of relies on both having a binary operator.
    const bool equality = x.op == qa::ComparisonOp::Equals || x.op == qa::ComparisonOp::NotEquals;
    if (!equality) return comparison(x);
    const auto bare = [&](const ExprE& side) {
      const auto* var = std::get_if<qa::VarE>(&side.node);
      return var != nullptr ? graph_kind(var->name) : std::nullopt;
    };
    const std::optional<VarKind> left_kind = bare(x.operands[0]);
    const std::optional<VarKind> right_kind = bare(x.operands[1]);
    if (left_kind && right_kind && *left_kind != *right_kind) return comparison(x);
    const IRBinOp op = *binary_op_of(x.op);
    auto lhs = compared(x.operands[0]);
    if (!lhs) return lhs;
    auto rhs = compared(x.operands[1]);
    if (!rhs) return rhs;
    // Exactly one side is a bare graph variable. In n = id(m) the other side is an id too, and the
    // ids stay. In n = head(ns) it is a computed value, so n is lowered a second time through sub,
    // which reads it as the entity, and that result replaces the id.
    if (left_kind.has_value() != right_kind.has_value()) {
      const bool left = left_kind.has_value();
      if (!id_like(left ? *rhs : *lhs)) {
        auto entity = sub(x.operands[left ? 0 : 1]);
        if (!entity) return entity;
        (left ? lhs : rhs) = std::move(entity);
      }
    }
    return E(E::Binary{op, std::move(*lhs), std::move(*rhs)});
  }
  R node(const ExprE&, const qa::GeneralOpE& x) const {
    if (const auto* access = std::get_if<qa::ListAccess>(&x.op)) {
      // Only a variable written alone has a kind to pass on: n['x'] hands over the node kind,
      // while a computed base such as tail(ns)[0] hands over none.
      const auto* base = std::get_if<qa::VarE>(&access->list->node);
      return index_access(*access, base != nullptr ? graph_kind(base->name) : std::nullopt);
    }
    if (const auto* s = std::get_if<qa::ListSlice>(&x.op)) return slice(*s);
    if (const auto* access = std::get_if<qa::PropertyAccess>(&x.op)) return property_chain(*access);
    if (const auto* test = std::get_if<qa::AddLabels>(&x.op)) return label_test(*test);
    // PlusPrime, the assignments and the removal of labels have no form here.
    return nothing();
  }

  // x:A of a value that may hold a node; the label leaf takes a node
  // variable's.
  R label_test(const qa::AddLabels& test) const {
    // where_leaf offers a label test to label_leaf before any scalar lowering, so n:A as a whole
    // leaf is settled there. Inside a larger value it gets nothing here, which leaves it to the
    // general lowering.
    if (const auto* var = std::get_if<qa::VarE>(&test.target->node); var != nullptr && graph_kind(var->name)) {
      return nothing();
    }
    return value_label_predicate(test, msg::label_predicate_lhs(ql::analyzer::cypher_text(*test.target)));
  }

  // A property of a computed value (n.a.b, m.k.x): the value's own key.
  R property_chain(const qa::PropertyAccess& access) const {
    // The key has to be known while lowering, because it becomes part of the reference. For n.a.b
    // the object n.a is lowered first and b is then read from the result, unless endpoint_property
    // already has an answer for the pair.
    std::optional<std::string> key = expr_static_string(*access.key);
    if (!key) return nothing();
    if (auto endpoint = endpoint_property(*access.object, *key)) return std::move(*endpoint);
    auto object = lower(*access.object);
    if (!object) return object;
    return rebase_self_value_access(std::move(*object), std::move(*key));
  }
  R node(const ExprE&, const qa::FunctionE& x) const { return function(x); }
  // The empty error makes scalar_or_refusal lower the whole expression again by the general route,
  // so one expression is not put together from both lowerings at this point.
  R node(const ExprE&, const qa::CaseE&) const { return nothing(); }

  // A node or relationship variable as its whole value.
  R conversion_arg(const ExprE& e) const {
    if (const auto* var = std::get_if<qa::VarE>(&e.node)) return var_ref(var->name);
    return lower(e);
  }

  // An unknown name, DISTINCT or a wrong number of arguments gives nothing rather than a message.
  // Wording the refusal is left to the general lowering, which sees the same call afterwards when
  // scalar_or_refusal is the caller.
  R function(const qa::FunctionE& call) const {
    if (call.distinct) return nothing();
    const std::vector<ExprE>& args = call.args;
    const std::size_t n = args.size();
    // Matched by its full dotted name, ignoring case, before the builtin lookup, so the builtin of
    // the same meaning in the switch below has no work to do.
    if (types::ascii_iequals(call.name, "vector.similarity.cosine")) {
      if (n != 2) return nothing();
      return binary_call(args, [](E a, E b) { return E(E::VectorSimilarityCosine{std::move(a), std::move(b)}); });
    }
    std::optional<Builtin> fn = find_builtin(call.name);
    if (!fn) return nothing();
    // The variable is looked up only for a call with one argument, so a kind that is set implies n
    // == 1. That is why Builtin::Type can test the kind before it tests the count.
    const qa::VarE* var = n == 1 ? std::get_if<qa::VarE>(&args[0].node) : nullptr;
    std::optional<VarKind> kind;
    if (var != nullptr) kind = graph_kind(var->name);
    switch (*fn) {
      case Builtin::Coalesce: {
        if (n == 0) return E(E::Const{NullV{}});
        Result<std::vector<E>, QueryError> lowered = all(args);
        if (!lowered) return Err(std::move(lowered).error());
        // Folds from the right: coalesce(a, b, c) starts with c, then wraps it as IfNull(b, c) and
        // last as IfNull(a, IfNull(b, c)). The return for zero arguments above is what makes
        // back() valid. The index is unsigned, so the loop compares before it decrements and stops
        // after index 0.
        E folded = std::move(lowered->back());
        for (std::size_t i = lowered->size() - 1; i-- > 0;) {
          folded = E::IfNull{std::move((*lowered)[i]), std::move(folded)};
        }
        return folded;
      }
      case Builtin::Substring:
        if (n != 2 && n != 3) return nothing();
        return common_call(*fn, args);
      case Builtin::Round:
        if (n != 1 && n != 2) return nothing();
        return common_call(*fn, args);
      case Builtin::Tail:
      case Builtin::Sign:
        if (n != 1) return nothing();
        return common_call(*fn, args);
      case Builtin::ToInteger:
      case Builtin::ToFloat:
      case Builtin::ToBoolean:
      case Builtin::ToString: {
        if (n != 1) return nothing();
        auto arg = conversion_arg(args[0]);
        if (!arg) return arg;
        return unary_of(*fn, *arg);
      }
      case Builtin::Id:
        if (n != 1) return nothing();
        // Without a graph variable as its argument, as in id(head(ns)), the id has to be taken
        // from the computed value. With one, the reference to its id is enough.
        if (!kind) return value_id(args[0]);
        if (*kind == VarKind::Node) return E(E::Graph{GraphRefT::NodeId{var->name}});
        return E(E::Graph{GraphRefT::EdgeId{var->name}});
      case Builtin::Type:
        if (kind == VarKind::Edge) return E(E::Graph{GraphRefT::EdgeType{var->name}});
        // A kind that is still set here is not a relationship's, and such a variable has no type
        // to read.
        if (kind || n != 1) return nothing();
        // The type of a computed value (a list element, say).
        return unary(*fn, args[0]);
      case Builtin::Labels:
        if (n != 1 || kind == VarKind::Edge) return nothing();
        if (kind == VarKind::Node) return E(E::Graph{GraphRefT::Labels{var->name}});
        return unary(*fn, args[0]);
      case Builtin::Properties:
        if (n != 1) return nothing();
        if (kind) return E(E::Graph{GraphRefT::Properties{*kind, var->name}});
        return value_properties(args[0]);
      case Builtin::Keys:
        if (n != 1) return nothing();
        if (kind) return E(E::Graph{GraphRefT::Keys{*kind, var->name}});
        return unary(*fn, args[0]);
      case Builtin::Nodes:
      case Builtin::Relationships:
        if (n != 1) return nothing();
        // Path names have no graph kind, so an outer name that is neither node nor relationship is
        // taken for a path. If it turns out to be a scalar, resolve_vars later changes the
        // reference into an operation over its column. Names local to the expression are kept out,
        // because they stand for values and are in no scope that resolve_vars could look up for a
        // path.
        if (var != nullptr && !kind && !is_local(var->name)) {
          if (*fn == Builtin::Nodes) return E(E::Graph{GraphRefT::PathNodes{var->name}});
          return E(E::Graph{GraphRefT::PathRels{var->name}});
        }
        return unary(*fn, args[0]);
      case Builtin::Length:
        if (n != 1 || kind) return nothing();
        if (var != nullptr && !is_local(var->name)) return E(E::Graph{GraphRefT::PathLength{var->name}});
        // Of a computed value: a path's length, checked at run time.
        return unary(*fn, args[0]);
      case Builtin::Size:
        if (n != 1) return nothing();
        // A pattern's refusal (a walk bound too large, say) reaches the user.
        if (const auto* comp = std::get_if<qa::PatternComprehensionE>(&args[0].node)) {
          // size() of a pattern comprehension becomes a count of the pattern's matches instead of
          // the length of a list. The error below keeps its text, unlike nothing(), so
          // scalar_or_refusal returns it without trying the general lowering.
          auto pattern = lower_match_pattern_predicate(*comp->comprehension,
                                                       [this](std::string_view name) { return graph_kind(name); });
          if (!pattern) return Err(std::move(pattern).error());
          return E(E::PatternCount{std::move(pattern).value()});
        }
        return unary(*fn, args[0]);
      case Builtin::Last:
      case Builtin::Head:
      case Builtin::Reverse:
      case Builtin::All:
      case Builtin::Any:
      case Builtin::Single:
      case Builtin::Ceil:
      case Builtin::Abs:
      case Builtin::Sqrt:
      case Builtin::Lower:
      case Builtin::ToLower:
      case Builtin::Trim:
        if (n != 1) return nothing();
        return unary(*fn, args[0]);
      case Builtin::StartNode:
      case Builtin::EndNode:
        // A node variable reads as its id here: so does the end of a
        // relationship variable.
        if (n != 1 || kind == VarKind::Node) return nothing();
        if (kind == VarKind::Edge) {
          if (*fn == Builtin::StartNode) return E(E::Graph{GraphRefT::StartNodeId{var->name}});
          return E(E::Graph{GraphRefT::EndNodeId{var->name}});
        }
        return unary(*fn, args[0]);
      case Builtin::Range:
        if (n != 2 && n != 3) return nothing();
        // The result of common_function is dereferenced without a test, so that function must keep
        // a form for range() with two and with three arguments.
        return *common_function(*fn, args);
      // Builtins that are known by name but have no form in this lowering.
      case Builtin::VectorSimilarityCosine:
      case Builtin::Rand:
      case Builtin::Split:
      case Builtin::IfNull:
        return nothing();
    }
    return nothing();
  }

  template <class Make>
  R binary_call(const std::vector<ExprE>& args, Make make) const {
    auto a = sub(args[0]);
    if (!a) return a;
    auto b = sub(args[1]);
    if (!b) return b;
    return make(std::move(*a), std::move(*b));
  }

  VarClassifier classify_;
};

// The graph variables whose element `expr` reads.
void collect_graph_vars(const IRExprT& expr, VarClassifier classify, VarNameSet& vars) {
  ql::guarded_recursion([&] {
    auto add = [&](const std::string& name) {
      // Names the classifier does not know, such as paths and row values, are dropped. The size of
      // this set later decides whether a leaf can belong to one variable, so a name too many would
      // push the leaf into the filter of the whole row.
      if (classify(name)) vars.insert(name);
    };
    if (const auto* graph = std::get_if<IRExprT::Graph>(&expr.node)) {
      std::visit([&](const auto& ref) { add(ref.var); }, graph->ref.node);
    } else if (const auto* node = std::get_if<IRExprT::RuntimeNodeRef>(&expr.node)) {
      add(node->var);
    } else if (const auto* edge = std::get_if<IRExprT::RuntimeEdgeRef>(&expr.node)) {
      add(edge->var);
    }
    for_each_child(expr, [&](const IRExprT& child) { collect_graph_vars(child, classify, vars); });
  });
}

// The names the classifier gives one kind, as a name set.
struct KindNames {
  VarClassifier classify;
  VarKind kind;
  bool contains(std::string_view name) const { return classify(name) == kind; }
};

// The lowered expression, or the refusal naming what of it no lowering
// computes. What the builder's own forms do not take (CASE, rand(), split()
// ...) is lowered as the same expression is as a WITH item.
Result<LoweredExpr, QueryError> scalar_or_refusal(const qa::ExprE& expr, VarClassifier classify) {
  auto lowered = WhereScalar(classify).lower(expr);
  if (!lowered) {
    // Text means a refusal meant for the user and ends the attempt. An empty message only says
    // that WhereScalar had no form, so the general lowering starts over from the source expression
    // and its error, if it fails too, is the one returned.
    if (!lowered.error().message.empty()) return Err(std::move(lowered).error());
    lowered = lower_scalar_expr(expr, GraphVarScope{KindNames{classify, VarKind::Node}, KindNames{classify, VarKind::Edge}});
    if (!lowered) return Err(std::move(lowered).error());
  }
  LoweredExpr out{std::move(*lowered), {}};
  // The variables are collected from the lowered tree and not from the source, so the result is
  // the same sort of set whichever of the two lowerings produced the tree.
  collect_graph_vars(out.expr, classify, out.vars);
  return out;
}

// --- Leaves ----------------------------------------------------------------------

struct LoweredOperand {
  // The set beside the operand names the graph variables it reads and is empty for constants and
  // row values. The leaf builders join the sets of both sides.
  O operand;
  VarNameSet vars;
};

// A filter leaf is an operand, an operator and an operand, so a value that is itself a truth value
// is written as an equality with true.
F truth_test(IRExprT expr) { return F::Pred{IRPredicateT{O(O::Expr{std::move(expr)}), PropOp::Eq, O(O::Const{BoolV{true}})}}; }

LoweredOperand property_operand(std::string var, std::string key, VarClassifier classify) {
  if (auto kind = classify(var)) {
    // The set has to copy the name before the next line moves it into the operand; built
    // afterwards it would hold a moved-from string.
    VarNameSet vars{var};
    return {O(O::Prop{*kind, std::move(var), std::move(key)}), std::move(vars)};
  }
  // A field of a row value reads no element, so the set stays empty and the leaf cannot be filed
  // under a variable on its account.
  return {O(O::Expr{IRExprT(IRExprT::RowField{std::move(var), std::move(key)})}), {}};
}

// The order settles which alternative an operand becomes: n.age is a Prop, 1 + 2 a Const, a bare
// name an id reference or a BindCol, and anything else an Expr. Later steps look at these
// alternatives, the swap in two_sided and the locality test among them, so wrapping a property in
// an Expr would change where its leaf ends up.
Result<LoweredOperand, QueryError> comparison_side(const qa::ExprE& x, VarClassifier classify) {
  if (auto property = match_var_property(x)) {
    return property_operand(std::move(property->first), std::move(property->second), classify);
  }
  if (std::optional<PrimV> constant = fold_const_arith(x)) return LoweredOperand{O(O::Const{std::move(*constant)}), {}};
  if (const auto* var = std::get_if<qa::VarE>(&x.node)) {
    if (auto kind = classify(var->name)) {
      // The id is only the first reading. two_sided replaces it with the entity when the operator
      // is an ordering or when the other side does not read as an id.
      IRExprT ref = *kind == VarKind::Node ? IRExprT(IRExprT::Graph{GraphRefT::NodeId{var->name}})
                                           : IRExprT(IRExprT::Graph{GraphRefT::EdgeId{var->name}});
      return LoweredOperand{O(O::Expr{std::move(ref)}), VarNameSet{var->name}};
    }
    return LoweredOperand{O(O::BindCol{var->name}), {}};
  }
  auto lowered = scalar_or_refusal(x, classify);
  if (!lowered) return Err(std::move(lowered).error());
  return LoweredOperand{O(O::Expr{std::move(lowered->expr)}), std::move(lowered->vars)};
}

// A node or relationship variable written alone.
std::optional<VarKind> bare_graph_var(const qa::ExprE& x, VarClassifier classify) {
  const auto* var = std::get_if<qa::VarE>(&x.node);
  return var != nullptr ? classify(var->name) : std::nullopt;
}

// An operand that reads as a node or relationship id: a graph variable,
// id(), startNode() or endNode() of a relationship variable.
bool id_operand(const O& operand) {
  const auto* expr = std::get_if<O::Expr>(&operand.node);
  const auto* graph = expr != nullptr ? std::get_if<IRExprT::Graph>(&expr->expr.node) : nullptr;
  return graph != nullptr && (std::holds_alternative<GraphRefT::NodeId>(graph->ref.node) ||
                              std::holds_alternative<GraphRefT::EdgeId>(graph->ref.node) ||
                              std::holds_alternative<GraphRefT::StartNodeId>(graph->ref.node) ||
                              std::holds_alternative<GraphRefT::EndNodeId>(graph->ref.node));
}

// A node or relationship variable as the entity, which compares by kind and
// id.
O entity_operand(std::string name, VarKind kind) {
  return kind == VarKind::Node ? O(O::Expr{IRExprT(IRExprT::RuntimeNodeRef{std::move(name)})})
                               : O(O::Expr{IRExprT(IRExprT::RuntimeEdgeRef{std::move(name)})});
}

// A bare graph variable tested for equality with a computed value (an
// endpoint of a list element, a carried value) is compared as an entity, by
// kind and id, not as its id: endNode(last(r)) = b holds for b's node only.
// So is a node variable compared with a relationship variable (never equal,
// whatever their ids) or with a constant or a property, which no node or
// relationship equals. Whether `side` changed.
bool compare_as_entity(LoweredOperand& side, const qa::ExprE& x, const LoweredOperand& other, const qa::ExprE& y,
                       VarClassifier classify) {
  // `side` must be the lowered form of x and `other` that of y, since kinds are taken from the
  // source expressions and the id test from the lowered operand.
  const std::optional<VarKind> kind = bare_graph_var(x, classify);
  if (!kind) return false;
  const std::optional<VarKind> other_kind = bare_graph_var(y, classify);
  const bool mixed = other_kind && *other_kind != *kind;
  // The id stays in n = m for two nodes and in n = startNode(r), where the other side is an id as
  // well. In n = 5 the other side is a constant, so n becomes the entity. The test for mixed kinds
  // has to come first, because a node and a relationship variable both lower to ids and would pass
  // as comparable.
  if (!mixed && id_operand(other.operand)) return false;
  side.operand = entity_operand(std::get<qa::VarE>(x.node).name, *kind);
  return true;
}

void order_as_entity(LoweredOperand& side, const qa::ExprE& x, VarClassifier classify) {
  if (const std::optional<VarKind> kind = bare_graph_var(x, classify)) {
    side.operand = entity_operand(std::get<qa::VarE>(x.node).name, *kind);
  }
}

Result<LeafFilter, QueryError> two_sided(const qa::ExprE& a, const qa::ExprE& b, PropOp op, VarClassifier classify,
                                         bool may_swap) {
  auto lhs = comparison_side(a, classify);
  if (!lhs) return Err(std::move(lhs).error());
  auto rhs = comparison_side(b, classify);
  if (!rhs) return Err(std::move(rhs).error());
  if (op == PropOp::Eq || op == PropOp::Ne) {
    // The second call runs only when the first changed nothing. For 5 = n the first finds no bare
    // variable on the left, and the second turns n into the entity.
    if (!compare_as_entity(*lhs, a, *rhs, b, classify)) compare_as_entity(*rhs, b, *lhs, a, classify);
  } else if (op != PropOp::StartsWith && op != PropOp::EndsWith && op != PropOp::Contains) {
    // No node or relationship is ordered (n < m is null), whatever the ids.
    order_as_entity(*lhs, a, classify);
    order_as_entity(*rhs, b, classify);
  }
  VarNameSet vars = std::move(lhs->vars);
  vars.insert(rhs->vars.begin(), rhs->vars.end());
  // A property is moved to the left because is_local_atom starts from the left operand: 5 < n.age
  // becomes n.age > 5 and can be filed under n. With properties on both sides the order stays. The
  // text operators are called with may_swap false, since a STARTS WITH b has no mirrored operator.
  const bool swap = may_swap && std::holds_alternative<O::Prop>(rhs->operand.node) &&
                    !std::holds_alternative<O::Prop>(lhs->operand.node);
  if (swap) {
    return LeafFilter{std::move(vars),
                      F::Pred{IRPredicateT{std::move(rhs->operand), flip_comparison_op(op), std::move(lhs->operand)}}};
  }
  return LeafFilter{std::move(vars), F::Pred{IRPredicateT{std::move(lhs->operand), op, std::move(rhs->operand)}}};
}

// A list of mixed element types is not counted here. In in_leaf it therefore takes the computed
// route, and local_rhs_writable has to test for it by name.
bool is_list_literal(const PrimV& v) {
  return std::holds_alternative<BoolListV>(v) || std::holds_alternative<IntListV>(v) ||
         std::holds_alternative<FloatListV>(v) || std::holds_alternative<StringListV>(v);
}

Result<LeafFilter, QueryError> in_leaf(const qa::ExprE& a, const qa::ExprE& b, VarClassifier classify) {
  std::optional<PrimV> lhs_constant = fold_const_arith(a);
  // 'Person' IN labels(n) becomes a test of the label Person on n. is_local_atom accepts such an
  // operand as it is, so the test can stay with n, whereas the general IN at the end of this
  // function cannot. The shortcut needs a constant string on the left and a bare node variable
  // inside labels().
  if (lhs_constant && std::holds_alternative<StringV>(*lhs_constant)) {
    if (const auto* call = std::get_if<qa::FunctionE>(&b.node);
        call && !call->distinct && call->args.size() == 1 && types::ascii_iequals(call->name, "labels")) {
      if (const auto* var = std::get_if<qa::VarE>(&call->args[0].node); var && classify(var->name) == VarKind::Node) {
        return LeafFilter{VarNameSet{var->name},
                          F::Pred{IRPredicateT{O(O::Label{var->name, std::get<StringV>(*lhs_constant).value}),
                                               PropOp::Eq, O(O::Const{BoolV{true}})}}};
      }
    }
  }
  // A node or relationship variable is never an element of a list of values.
  if (std::optional<PrimV> list = fold_const_arith(b); list && is_list_literal(*list) && !bare_graph_var(a, classify)) {
    // The constant list stays an operand of its own only beside a property or an id, as in n.age
    // IN [1, 2] or id(n) IN [1, 2]. Other left sides go on to the computed form. So does a side
    // that failed to lower, and its error is then reported from there.
    auto side = comparison_side(a, classify);
    if (side) {
      const auto* expr = std::get_if<O::Expr>(&side->operand.node);
      const auto* graph = expr ? std::get_if<IRExprT::Graph>(&expr->expr.node) : nullptr;
      const bool id_ref = graph && (std::holds_alternative<GraphRefT::NodeId>(graph->ref.node) ||
                                    std::holds_alternative<GraphRefT::EdgeId>(graph->ref.node));
      if (std::holds_alternative<O::Prop>(side->operand.node) || id_ref) {
        return LeafFilter{std::move(side->vars),
                          F::Pred{IRPredicateT{std::move(side->operand), PropOp::In, O(O::Const{std::move(*list)})}}};
      }
    }
  }
  // A node or relationship is found in a computed list by identity.
  Result<LoweredExpr, QueryError> lhs = Err(QueryError{});
  if (const std::optional<VarKind> kind = bare_graph_var(a, classify)) {
    const std::string& name = std::get<qa::VarE>(a.node).name;
    lhs = LoweredExpr{*kind == VarKind::Node ? IRExprT(IRExprT::RuntimeNodeRef{name}) : IRExprT(IRExprT::RuntimeEdgeRef{name}),
                      VarNameSet{name}};
  } else {
    lhs = scalar_or_refusal(a, classify);
  }
  if (!lhs) return Err(std::move(lhs).error());
  auto rhs = scalar_or_refusal(b, classify);
  if (!rhs) return Err(std::move(rhs).error());
  VarNameSet vars = std::move(lhs->vars);
  vars.insert(rhs->vars.begin(), rhs->vars.end());
  // The membership test is one boolean value here, and is_local_atom does not take a Binary on the
  // left, so a leaf of this form goes to the filter of the whole row even if it reads a single
  // variable.
  return LeafFilter{std::move(vars), truth_test(IRExprT::Binary{IRBinOp::In, std::move(lhs->expr), std::move(rhs->expr)})};
}

// n:A:B of a node variable: one label test per label, as 'A' IN labels(n).
std::optional<LeafFilter> label_leaf(const qa::GeneralOpE& e, VarClassifier classify) {
  const auto* test = std::get_if<qa::AddLabels>(&e.op);
  const auto* var = test != nullptr ? std::get_if<qa::VarE>(&test->target->node) : nullptr;
  // Giving no leaf is not a refusal: where_leaf goes on, and the label test of any other target is
  // lowered as a value.
  if (var == nullptr || test->labels.empty() || classify(var->name) != VarKind::Node) return std::nullopt;
  std::vector<F> tests;
  for (const std::string& label : test->labels) {
    tests.push_back(F::Pred{IRPredicateT{O(O::Label{var->name, label}), PropOp::Eq, O(O::Const{BoolV{true}})}});
  }
  // n:A:B needs both labels, so its tests are joined under one And. A single label comes back as
  // the plain predicate.
  if (tests.size() == 1) return LeafFilter{VarNameSet{var->name}, std::move(tests.front())};
  return LeafFilter{VarNameSet{var->name}, F::And{std::move(tests)}};
}

Result<LeafFilter, QueryError> where_leaf(const qa::ExprE& e, VarClassifier classify) {
  if (const auto* cmp = std::get_if<qa::ComparisonOpE>(&e.node)) {
    // An operator without a PropOp is taken for one of the two null tests below. These read only
    // operands[0] and carry no right operand, which local_rhs_writable allows for them.
    if (std::optional<PropOp> op = comparison_prop_op(cmp->op)) {
      return two_sided(cmp->operands[0], cmp->operands[1], *op, classify, true);
    }
    const PropOp op = cmp->op == qa::ComparisonOp::IsNull ? PropOp::IsNull : PropOp::IsNotNull;
    LoweredOperand operand{O(O::BindCol{}), {}};
    if (auto property = match_var_property(cmp->operands[0])) {
      operand = property_operand(std::move(property->first), std::move(property->second), classify);
    } else {
      auto side = comparison_side(cmp->operands[0], classify);
      if (!side) return Err(std::move(side).error());
      operand = std::move(side).value();
    }
    return LeafFilter{std::move(operand.vars), F::Pred{IRPredicateT{std::move(operand.operand), op, std::nullopt}}};
  }
  if (const auto* op = std::get_if<qa::BooleanOpE>(&e.node)) {
    switch (op->op) {
      case qa::BooleanOp::StartsWith: return two_sided(op->operands[0], op->operands[1], PropOp::StartsWith, classify, false);
      case qa::BooleanOp::EndsWith: return two_sided(op->operands[0], op->operands[1], PropOp::EndsWith, classify, false);
      case qa::BooleanOp::Contains: return two_sided(op->operands[0], op->operands[1], PropOp::Contains, classify, false);
      case qa::BooleanOp::In: return in_leaf(op->operands[0], op->operands[1], classify);
      // where_tree has already taken AND, OR and NOT apart. XOR does get here: the break leaves
      // only the switch, and the expression is lowered as a value at the end of the function.
      case qa::BooleanOp::And:
      case qa::BooleanOp::Or:
      case qa::BooleanOp::Xor:
      case qa::BooleanOp::Not:
        break;
    }
  }
  if (const auto* general = std::get_if<qa::GeneralOpE>(&e.node)) {
    if (auto leaf = label_leaf(*general, classify)) return std::move(*leaf);
  }
  // A property alone holds when it is true.
  if (auto property = match_var_property(e)) {
    LoweredOperand operand = property_operand(std::move(property->first), std::move(property->second), classify);
    return LeafFilter{std::move(operand.vars), F::Pred{IRPredicateT{std::move(operand.operand), PropOp::Eq, O(O::Const{BoolV{true}})}}};
  }
  // Any other value holds when it is true (a function call, CASE, a list
  // predicate, XOR); a node or relationship alone is no truth value.
  if (bare_graph_var(e, classify)) return Err(refuse(std::string(msg::kWhereLeafNotComparison)));
  auto lowered = scalar_or_refusal(e, classify);
  if (!lowered) return Err(std::move(lowered).error());
  return LeafFilter{std::move(lowered->vars), truth_test(std::move(lowered->expr))};
}

// --- The tree --------------------------------------------------------------------

std::optional<F> collapse(WhereFilterSplit split) {
  // A split stands for the AND of its parts, so joining them gives one filter with the same
  // meaning. OR and NOT need this before they can wrap a side. The result is empty only if the
  // split has neither a variable's filter nor a global one.
  std::optional<F> folded = and_fold_var_filters(std::move(split.per_var));
  if (!split.global) return folded;
  return merge_and_filter(std::move(folded), std::move(*split.global));
}

// The split returned is a conjunction: a row passes when each variable's filter and the global one
// hold. Entries under a variable are built from filters that passed is_var_local_filter, and
// everything else goes to the global part. Each operator below has to keep both rules.
Result<WhereFilterSplit, QueryError> where_tree(const qa::ExprE& e, VarClassifier classify) {
  return ql::guarded_recursion([&]() -> Result<WhereFilterSplit, QueryError> {
    if (const auto* op = std::get_if<qa::BooleanOpE>(&e.node)) {
      switch (op->op) {
        // Since both sides are conjunctions, they merge name by name. n.a = 1 AND m.c = 3 AND n.b
        // = 2 ends with one entry for n that holds both of its tests and one entry for m.
        case qa::BooleanOp::And: {
          auto a = where_tree(op->operands[0], classify);
          if (!a) return a;
          auto b = where_tree(op->operands[1], classify);
          if (!b) return b;
          WhereFilterSplit out = std::move(a).value();
          for (auto& [name, filter] : b->per_var) {
            auto found = out.per_var.find(name);
            if (found == out.per_var.end()) {
              out.per_var.emplace(name, std::move(filter));
            } else {
              found->second = merge_and_filter(std::move(found->second), std::move(filter));
            }
          }
          if (b->global) out.global = merge_and_filter(std::move(out.global), std::move(*b->global));
          return out;
        }
        case qa::BooleanOp::Or: {
          auto a = where_tree(op->operands[0], classify);
          if (!a) return a;
          auto b = where_tree(op->operands[1], classify);
          if (!b) return b;
          // An OR may stay with a variable only if both sides rest on that variable alone, as in
          // n.a = 1 OR n.b = 2. For n.a = 1 OR m.b = 2, filtering n by its own side would drop
          // rows that pass through m, so each side is folded into one filter and the OR goes to
          // the global part.
          if (!a->global && !b->global && a->per_var.size() == 1 && b->per_var.size() == 1 &&
              a->per_var.begin()->first == b->per_var.begin()->first) {
            WhereFilterSplit out = std::move(a).value();
            auto& entry = out.per_var.begin()->second;
            entry = merge_or_filter(std::move(entry), std::move(b->per_var.begin()->second));
            return out;
          }
          std::optional<F> left = collapse(std::move(a).value());
          std::optional<F> right = collapse(std::move(b).value());
          WhereFilterSplit out;
          out.global = right ? merge_or_filter(std::move(left), std::move(*right)) : std::move(left);
          return out;
        }
        case qa::BooleanOp::Xor:
          break;  // a value of the whole row, as a leaf
        case qa::BooleanOp::Not: {
          auto a = where_tree(op->operands[0], classify);
          if (!a) return a;
          // The count and the name have to be read now, because collapse takes the split by move.
          const bool one_var = !a->global && a->per_var.size() == 1;
          std::string name = one_var ? a->per_var.begin()->first : std::string();
          std::optional<F> inner = collapse(std::move(a).value());
          F negated = F::Not{inner ? std::move(*inner) : F(F::And{})};
          WhereFilterSplit out;
          // A negation cannot be spread over several variables: NOT (n.a = 1 AND m.b = 2) also
          // holds for rows where n.a is 1 and m.b is not 2. It stays with a variable only when its
          // operand rested on that one and the negated filter is still local.
          if (one_var && is_var_local_filter(negated)) {
            out.per_var.emplace(std::move(name), std::move(negated));
          } else {
            out.global = std::move(negated);
          }
          return out;
        }
        case qa::BooleanOp::In:
        case qa::BooleanOp::StartsWith:
        case qa::BooleanOp::EndsWith:
        case qa::BooleanOp::Contains:
          break;
      }
    }
    // exists((a)-->(b)) is the pattern predicate itself.
    const qa::ExprE* tested = &e;
    if (const auto* call = std::get_if<qa::FunctionE>(&e.node);
        call != nullptr && !call->distinct && call->args.size() == 1 && types::ascii_iequals(call->name, kExistsFunction) &&
        std::holds_alternative<qa::PatternPredicateE>(call->args[0].node)) {
      tested = &call->args[0];
    }
    // Pattern predicates and EXISTS go to the global part without a look at which variables they
    // touch. is_var_local_filter rejects both forms as well, so a NOT around one stays global too.
    if (const auto* pattern = std::get_if<qa::PatternPredicateE>(&tested->node)) {
      auto leaf = lower_pattern_predicate_sym(pattern->pattern, classify);
      if (!leaf) return Err(std::move(leaf).error());
      return WhereFilterSplit{{}, std::move(leaf->filter)};
    }
    if (const auto* exists = std::get_if<qa::ExistentialSubqueryE>(&e.node)) {
      auto filter = lower_existential_subquery(*exists->subquery, classify);
      if (!filter) return Err(std::move(filter).error());
      return WhereFilterSplit{{}, std::move(filter).value()};
    }
    auto leaf = where_leaf(e, classify);
    if (!leaf) return Err(std::move(leaf).error());
    WhereFilterSplit out;
    // Reading one variable is not enough. n.a = n.b reads only n, but its right side is a second
    // property, which the per-element test does not write, so it goes to the global part. A leaf
    // that reads no graph variable goes there too, having no name to be filed under.
    if (leaf->vars.size() == 1 && is_var_local_filter(leaf->filter)) {
      out.per_var.emplace(*leaf->vars.begin(), std::move(leaf->filter));
    } else {
      out.global = std::move(leaf->filter);
    }
    return out;
  });
}

bool reads_graph(const IRExprT& e) {
  return ql::guarded_recursion([&] {
    if (std::holds_alternative<IRExprT::Graph>(e.node) || std::holds_alternative<IRExprT::RuntimeNodeRef>(e.node) ||
        std::holds_alternative<IRExprT::RuntimeEdgeRef>(e.node)) {
      return true;
    }
    // for_each_child has no way to stop early from here, so the flag is tested first in the
    // callback and spares the walk into the remaining children once one has answered.
    bool found = false;
    for_each_child(e, [&](const IRExprT& child) { found = found || reads_graph(child); });
    return found;
  });
}

// Constants, row values and arithmetic over them: what the per-element test
// compares a property with.
bool row_arithmetic(const IRExprT& e) {
  return ql::guarded_recursion([&] {
    if (std::holds_alternative<IRExprT::Const>(e.node) || std::holds_alternative<IRExprT::Var>(e.node) ||
        std::holds_alternative<IRExprT::RowField>(e.node)) {
      return true;
    }
    if (const auto* negate = std::get_if<IRExprT::Negate>(&e.node)) return row_arithmetic(*negate->operand);
    const auto* b = std::get_if<IRExprT::Binary>(&e.node);
    if (b == nullptr) return false;
    // Only arithmetic passes. row.x + 1 is accepted when row is a row value, but row.x IN row.xs
    // is also a Binary and is turned down by the default.
    switch (b->op) {
      case IRBinOp::Add:
      case IRBinOp::Sub:
      case IRBinOp::Mul:
      case IRBinOp::Div:
      case IRBinOp::Mod:
      case IRBinOp::Pow: return row_arithmetic(*b->lhs) && row_arithmetic(*b->rhs);
      default: return false;
    }
  });
}

// Whether the per-element test writes the right operand of `pred` beside
// its left one: a scalar constant, a row value or an expression over row
// values; a constant list after IN. A graph value (a second property), a
// list to compare with, or a function result beside a property is read by
// the filter of the whole row.
bool local_rhs_writable(const IRPredicateT& pred, bool property_lhs) {
  // The pointer is null both when there is no right operand and when it is not a constant, so the
  // IN and text cases below refuse both with one test.
  const auto* constant = pred.rhs ? std::get_if<O::Const>(&pred.rhs->node) : nullptr;
  switch (pred.op) {
    case PropOp::IsNull:
    case PropOp::IsNotNull:
    case PropOp::Exists:
    case PropOp::NotExists: return true;
    // A list that comes from the row, as in n.age IN xs, is refused here; only a literal of one
    // element type passes.
    case PropOp::In: return constant != nullptr && is_list_literal(constant->value);
    case PropOp::StartsWith:
    case PropOp::EndsWith:
    case PropOp::Contains: return constant != nullptr && std::holds_alternative<StringV>(constant->value);
    case PropOp::Eq:
    case PropOp::Ne:
    case PropOp::Lt:
    case PropOp::Lte:
    case PropOp::Gt:
    case PropOp::Gte: break;
  }
  // The null and existence tests have returned by now. The operators that remain need a right
  // operand, and the dereferences below rely on this check.
  if (!pred.rhs) return false;
  const bool equality = pred.op == PropOp::Eq || pred.op == PropOp::Ne;
  if (constant != nullptr) {
    if (is_list_literal(constant->value) || std::holds_alternative<MixedListV>(constant->value)) return false;
    // A Boolean beside a property is accepted for = and <> only: n.ok = true is local, n.ok < true
    // is not. With an id or a relationship type on the left the operator makes no difference.
    return !property_lhs || equality || !std::holds_alternative<BoolV>(constant->value);
  }
  if (std::holds_alternative<O::RowField>(pred.rhs->node) || std::holds_alternative<O::BindCol>(pred.rhs->node)) {
    // For a plain row value x, n.age = x can stay with n, but n.age < x is left to the whole row.
    // id(n) < x stays local, because its left side is not a property.
    return !property_lhs || equality;
  }
  const auto* expr = std::get_if<O::Expr>(&pred.rhs->node);
  // Beside a property the expression must be pure row arithmetic. Beside an id or a type the rule
  // is wider: anything passes that is not a list or map literal and reads no graph value.
  if (expr != nullptr && property_lhs && !row_arithmetic(expr->expr)) return false;
  return expr != nullptr && !std::holds_alternative<IRExprT::List>(expr->expr.node) &&
         !std::holds_alternative<IRExprT::Map>(expr->expr.node) && !reads_graph(expr->expr);
}

// The left operand decides first. A label test is local whatever follows, a property depends on
// its right side, and of the computed values only a relationship's type and the id of a variable
// qualify. startNode(r) = 5 is therefore not local, although it reads r alone.
bool is_local_atom(const IRPredicateT& pred) {
  if (std::holds_alternative<O::Label>(pred.lhs.node)) return true;
  if (std::holds_alternative<O::Prop>(pred.lhs.node)) return local_rhs_writable(pred, true);
  const auto* expr = std::get_if<O::Expr>(&pred.lhs.node);
  const auto* graph = expr != nullptr ? std::get_if<IRExprT::Graph>(&expr->expr.node) : nullptr;
  if (graph == nullptr) return false;
  const bool text_test = pred.op == PropOp::StartsWith || pred.op == PropOp::EndsWith || pred.op == PropOp::Contains;
  if (std::holds_alternative<GraphRefT::EdgeType>(graph->ref.node)) {
    // IN is handled apart for types because local_rhs_writable would accept a list literal of
    // numbers or Booleans too. type(r) IN ['A', 'B'] passes, and a list that does not consist of
    // strings is left to the whole row.
    if (pred.op != PropOp::In) return local_rhs_writable(pred, false);
    const auto* constant = pred.rhs ? std::get_if<O::Const>(&pred.rhs->node) : nullptr;
    return constant != nullptr && std::holds_alternative<StringListV>(constant->value);
  }
  const bool id = std::holds_alternative<GraphRefT::NodeId>(graph->ref.node) ||
                  std::holds_alternative<GraphRefT::EdgeId>(graph->ref.node);
  // Text tests on an id are held back here, since local_rhs_writable looks only at the right
  // operand and would accept id(n) STARTS WITH '1'.
  return id && !text_test && local_rhs_writable(pred, false);
}

}  // namespace

std::optional<IRFilterT> and_fold_var_filters(VarFilterGroups groups) {
  // Without any group the result stays empty, so callers must be ready for no filter at all. The
  // groups are taken by value because their filters are moved out.
  std::optional<F> out;
  for (auto& [name, filter] : groups) out = merge_and_filter(std::move(out), std::move(filter));
  return out;
}

// A compound filter is local when its leaves are, and an empty And or Or counts as local. Nothing
// here checks that the leaves concern the same variable: n.a = 1 AND m.b = 2 passes. Callers must
// first establish that just one variable is read, as where_tree does for leaves and for NOT.
bool is_var_local_filter(const IRFilterT& filter) {
  return ql::guarded_recursion([&] {
    return std::visit(
        ql::Overloaded{
            [](const F::Pred& p) { return is_local_atom(p.predicate); },
            [](const F::And& a) {
              for (const F& child : a.children) {
                if (!is_var_local_filter(child)) return false;
              }
              return true;
            },
            [](const F::Or& o) {
              for (const F& child : o.children) {
                if (!is_var_local_filter(child)) return false;
              }
              return true;
            },
            [](const F::Not& n) { return is_var_local_filter(*n.child); },
            [](const F::ExistsPattern&) { return false; },
            [](const F::ExistsSubquery&) { return false; },
        },
        filter.node);
  });
}

// Tries only the forms of WhereScalar, without the general lowering behind it. An error with text
// also becomes an empty result, so a caller that needs the reason for a refusal cannot get it from
// here.
std::optional<LoweredExpr> lower_where_scalar_expr(const qa::ExprE& expr, VarClassifier classify) {
  auto lowered = WhereScalar(classify).lower(expr);
  if (!lowered) return std::nullopt;
  LoweredExpr out{std::move(*lowered), {}};
  collect_graph_vars(out.expr, classify, out.vars);
  return out;
}

// Keeps the parts separate, for callers that apply each variable's filter where that variable is
// read. The global part still has to be applied as well, or the condition is weaker than the
// WHERE.
Result<WhereFilterSplit, QueryError> lower_where_to_filter(const qa::ExprE& expr, VarClassifier classify) {
  return where_tree(expr, classify);
}

Result<IRFilterT, QueryError> lower_where_clause(const qa::ExprE& expr, VarClassifier classify) {
  auto split = where_tree(expr, classify);
  if (!split) return Err(std::move(split).error());
  std::optional<F> folded = collapse(std::move(split).value());
  // An expression that leaves no filter is refused as a query error, since passing an empty result
  // on would amount to dropping the WHERE.
  if (!folded) return Err(refuse(std::string(msg::kWhereProducedNoFilter)));
  return std::move(*folded);
}

}  // namespace nuxo::core
