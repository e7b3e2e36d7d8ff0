#pragma once
// What the expression lowerings (staged blocks, RETURN/WITH items, SET
// positions) lower alike: operators, lists, maps, CASE, list comprehensions
// and slices. Each lowering derives from ExprLoweringBase<Self> and provides
// `Result<IRExprT, QueryError> lower(const ExprE&) const`, through which
// every sub-expression goes back to its own rules, and `scope_kind(name)`,
// the kind of a graph variable of its scope. Internal to the lowerings.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/builtin_functions.h"
#include "core/engine/ir/expr.h"
#include "core/engine/ir/expr_rewrite.h"
#include "core/engine/ir/expr_shapes.h"
#include "core/engine/ir/helpers.h"
#include "core/engine/ir/temporal_call.h"
#include "core/engine/ir/temporal_folding.h"
#include "core/errors.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/expression.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"
#include "types/result.h"

namespace nuxo::core {

template <class Self>
class ExprLoweringBase {
 protected:
  using ExprE = ql::analyzer::ExprE;
  using E = IRExprT;
  using R = Result<IRExprT, QueryError>;

  static R refuse(std::string message) { return Err(QueryError::invalid_query(std::move(message))); }

  const Self& self() const { return static_cast<const Self&>(*this); }
  R sub(const ExprE& e) const { return self().lower(e); }

  // Whether `name` is the variable of an enclosing list comprehension (or
  // quantifier): inside its body it hides every variable of the same name.
  bool is_local(std::string_view name) const {
    return std::find(locals_.begin(), locals_.end(), name) != locals_.end();
  }

  // Node, Edge, or nothing: a comprehension's variable is no graph variable.
  std::optional<VarKind> graph_kind(std::string_view name) const {
    if (is_local(name)) return std::nullopt;
    return self().scope_kind(name);
  }

  // The entry of a lowering over graph variables: the key/value strings of
  // a keys() comprehension, temporal calls, other calls through the
  // lowering's `function(e, call)`, then the node rules.
  R lower_graph_expr(const ExprE& e) const {
    return ql::guarded_recursion([&]() -> R {
      if (auto kv = key_value_strings(e, [&](std::string_view name) { return graph_kind(name); })) {
        return std::move(*kv);
      }
      if (const auto* call = std::get_if<ql::analyzer::FunctionE>(&e.node)) {
        if (std::optional<R> t = temporal(e)) return std::move(*t);
        return self().function(e, *call);
      }
      return dispatch(e);
    });
  }

  // One node through the lowering's overload set: its own `node`
  // overloads and, brought in with `using ExprLoweringBase::node;`, the
  // ones below (an overload of its own with the same parameters wins).
  R dispatch(const ExprE& e) const {
    return std::visit([&](const auto& x) { return self().node(e, x); }, e.node);
  }

  // The nodes every lowering reads alike. A lowering (a friend of this
  // base) supplies `unsupported(e)`, `scope_kind(name)`, `property(access)`
  // and `label_predicate(e, labels)`.
  R node(const ExprE&, const ql::analyzer::ValueE& x) const { return E(E::Const{x.value}); }
  R node(const ExprE&, const ql::analyzer::StringOpE& x) const {
    return binary(IRBinOp::Concat, x.operands[0], x.operands[1]);
  }
  R node(const ExprE&, const ql::analyzer::ListOpE& x) const {
    return binary(IRBinOp::Concat, x.operands[0], x.operands[1]);
  }
  R node(const ExprE&, const ql::analyzer::ListE& x) const { return list(x); }
  R node(const ExprE&, const ql::analyzer::MapE& x) const { return map(x); }
  R node(const ExprE&, const ql::analyzer::AliasE& x) const { return sub(*x.expr); }
  R node(const ExprE&, const ql::analyzer::ComparisonOpE& x) const { return comparison(x); }
  R node(const ExprE&, const ql::analyzer::BooleanOpE& x) const { return boolean(x); }
  R node(const ExprE&, const ql::analyzer::ArithmeticE& x) const { return arithmetic(x); }
  R node(const ExprE&, const ql::analyzer::CaseE& x) const { return case_expr(x); }
  R node(const ExprE&, const ql::analyzer::ListComprehensionE& x) const { return list_comprehension(x); }
  R node(const ExprE& e, const ql::analyzer::GeneralOpE& x) const {
    using namespace ql::analyzer;
    return std::visit(ql::Overloaded{
                          [&](const PropertyAccess& a) { return self().property(a); },
                          [&](const ListAccess& a) {
                            const auto* var = std::get_if<VarE>(&a.list->node);
                            return index_access(a, var != nullptr ? graph_kind(var->name) : std::nullopt);
                          },
                          [&](const ListSlice& a) { return slice(a); },
                          [&](const AddLabels& a) { return self().label_predicate(e, a); },
                          [&](const PlusPrime&) { return Self::unsupported(e); },
                          [&](const Assign&) { return Self::unsupported(e); },
                          [&](const PlusAssign&) { return Self::unsupported(e); },
                          [&](const RemoveLabels&) { return Self::unsupported(e); },
                      },
                      x.op);
  }
  R node(const ExprE& e, const ql::analyzer::PatternComprehensionE&) const { return Self::unsupported(e); }
  R node(const ExprE& e, const ql::analyzer::ParameterE&) const { return Self::unsupported(e); }
  R node(const ExprE& e, const ql::analyzer::ErrorE&) const { return Self::unsupported(e); }
  R node(const ExprE& e, const ql::analyzer::PatternPredicateE&) const { return Self::unsupported(e); }
  R node(const ExprE& e, const ql::analyzer::ExistentialSubqueryE&) const { return Self::unsupported(e); }

  // A node or relationship variable as its run-time reference, any other
  // variable as itself.
  R var_ref(const std::string& name) const {
    if (auto kind = graph_kind(name)) {
      if (*kind == VarKind::Node) return E(E::RuntimeNodeRef{name});
      return E(E::RuntimeEdgeRef{name});
    }
    return E(E::Var{name});
  }

  // startNode(r).key or endNode(r).key of a relationship variable r: the
  // property of that end of r. None for any other object.
  std::optional<IRExprT> endpoint_property(const ExprE& object, const std::string& key) const {
    const auto* call = std::get_if<ql::analyzer::FunctionE>(&object.node);
    if (call == nullptr || call->distinct || call->args.size() != 1) return std::nullopt;
    const bool start = types::ascii_iequals(call->name, "startNode");
    if (!start && !types::ascii_iequals(call->name, "endNode")) return std::nullopt;
    const ql::analyzer::VarE* rel = as_var(call->args[0]);
    if (rel == nullptr || self().graph_kind(rel->name) != VarKind::Edge) return std::nullopt;
    if (start) return E(E::Graph{GraphRefT::StartNodeProp{rel->name, key}});
    return E(E::Graph{GraphRefT::EndNodeProp{rel->name, key}});
  }

  // A temporal call: folded when its arguments are constant, else a
  // constructor over arguments lowered by this lowering. Nothing for any
  // other expression.
  std::optional<R> temporal(const ExprE& e) const {
    auto folded = lower_temporal_constructor(e);
    if (!folded) return R(Err(std::move(folded).error()));
    if (*folded) return R(E(E::PropertyConst{std::move(**folded)}));
    auto call = lower_temporal_call(e, [this](const ExprE& arg) { return sub(arg); });
    if (!call) return R(Err(std::move(call).error()));
    if (*call) return R(E(E::TemporalConstructor{std::move(**call)}));
    return std::nullopt;
  }

  // [k IN keys(n) | k + '->' + n[k]] over a graph variable n, as the key/value
  // strings of n. `classify` answers the kind of a graph variable's name.
  template <class Classify>
  static std::optional<E> key_value_strings(const ExprE& e, Classify&& classify) {
    using namespace ql::analyzer;
    const auto* comp = std::get_if<ListComprehensionE>(&e.node);
    if (comp == nullptr || comp->condition || !comp->transform) return std::nullopt;
    const auto* call = std::get_if<FunctionE>(&comp->iterator.expression->node);
    if (call == nullptr || call->distinct || call->args.size() != 1 || !types::ascii_iequals(call->name, "keys")) {
      return std::nullopt;
    }
    const auto* var = std::get_if<VarE>(&call->args[0].node);
    if (var == nullptr) return std::nullopt;
    std::optional<VarKind> kind = classify(var->name);
    // [n IN keys(n) | ...] reads the key, not the variable, as n.
    if (!kind || var->name == comp->iterator.var ||
        !is_key_value_string_transform(**comp->transform, comp->iterator.var, var->name)) {
      return std::nullopt;
    }
    return E(E::Graph{GraphRefT::KeyValueStrings{*kind, var->name}});
  }

  R binary(IRBinOp op, const ExprE& a, const ExprE& b) const {
    auto lhs = sub(a);
    if (!lhs) return lhs;
    auto rhs = sub(b);
    if (!rhs) return rhs;
    return E(E::Binary{op, std::move(*lhs), std::move(*rhs)});
  }

  Result<std::vector<E>, QueryError> all(const std::vector<ExprE>& items) const {
    std::vector<E> out;
    out.reserve(items.size());
    for (const ExprE& item : items) {
      auto lowered = sub(item);
      if (!lowered) return Err(std::move(lowered).error());
      out.push_back(std::move(*lowered));
    }
    return out;
  }

  R list(const ql::analyzer::ListE& x) const {
    auto items = all(x.items);
    if (!items) return Err(std::move(items).error());
    return E(E::List{std::move(*items)});
  }

  R map(const ql::analyzer::MapE& x) const {
    std::vector<std::pair<std::string, E>> entries;
    entries.reserve(x.entries.size());
    for (const ql::analyzer::MapEntry& entry : x.entries) {
      auto value = sub(entry.value);
      if (!value) return value;
      entries.emplace_back(entry.key, std::move(*value));
    }
    return E(E::Map{std::move(entries)});
  }

  // Comparisons: the six binary ones and IS [NOT] NULL.
  R comparison(const ql::analyzer::ComparisonOpE& x) const {
    if (auto op = binary_op_of(x.op)) return binary(*op, x.operands[0], x.operands[1]);
    auto operand = sub(x.operands[0]);
    if (!operand) return operand;
    if (x.op == ql::analyzer::ComparisonOp::IsNull) return E(E::IsNull{std::move(*operand)});
    return E(E::IsNotNull{std::move(*operand)});
  }

  // The boolean operators; NOT x is x XOR true.
  R boolean(const ql::analyzer::BooleanOpE& x) const {
    if (auto op = binary_op_of(x.op)) return binary(*op, x.operands[0], x.operands[1]);
    auto operand = sub(x.operands[0]);
    if (!operand) return operand;
    return lower_not(std::move(*operand));
  }

  // The arithmetic operators and unary minus.
  R arithmetic(const ql::analyzer::ArithmeticE& x) const {
    if (auto op = binary_op_of(x.op)) return binary(*op, x.operands[0], x.operands[1]);
    auto operand = sub(x.operands[0]);
    if (!operand) return operand;
    return E(typename E::Negate{std::move(*operand)});
  }

  R case_expr(const ql::analyzer::CaseE& x) const {
    using ql::analyzer::GCase;
    using ql::analyzer::SCase;
    return std::visit(ql::Overloaded{
                          [&](const SCase& c) -> R {
                            auto test = sub(*c.test);
                            if (!test) return test;
                            return case_arms(typename E::OptBox{std::move(*test)}, c.when, *c.else_);
                          },
                          [&](const GCase& c) { return case_arms(std::nullopt, c.when, *c.else_); },
                      },
                      x.form);
  }

  // The iterator reads the current element in the condition and transform,
  // where it hides any variable of the same name; the source reads the
  // enclosing scope.
  R list_comprehension(const ql::analyzer::ListComprehensionE& x) const {
    auto source = sub(*x.iterator.expression);
    if (!source) return source;
    Self body = self();
    static_cast<ExprLoweringBase&>(body).locals_.push_back(x.iterator.var);
    typename E::OptBox condition;
    if (x.condition) {
      auto lowered = body.lower(**x.condition);
      if (!lowered) return lowered;
      condition = rewrite_expr_tree(std::move(*lowered), x.iterator.var);
    }
    typename E::OptBox transform;
    if (x.transform) {
      auto lowered = body.lower(**x.transform);
      if (!lowered) return lowered;
      transform = rewrite_expr_tree(std::move(*lowered), x.iterator.var);
    }
    return E(E::ListComprehension{x.iterator.var, std::move(*source), std::move(condition), std::move(transform)});
  }

  R slice(const ql::analyzer::ListSlice& x) const {
    auto list = sub(*x.list);
    if (!list) return list;
    auto start = bound(x.range.start);
    if (!start) return Err(std::move(start).error());
    auto end = bound(x.range.end);
    if (!end) return Err(std::move(end).error());
    return E(E::ListSlice{std::move(*list), std::move(*start), std::move(*end)});
  }

  // xs[i] as a list access, or n[k] as a property of a graph variable.
  R index_access(const ql::analyzer::ListAccess& x, std::optional<VarKind> kind) const {
    if (kind) {
      auto index = sub(*x.index);
      if (!index) return index;
      const auto& name = std::get<ql::analyzer::VarE>(x.list->node).name;
      E ref = *kind == VarKind::Node ? E(E::Graph{GraphRefT::NodeId{name}}) : E(E::Graph{GraphRefT::EdgeId{name}});
      return E(E::DynamicPropertyAccessExpr{std::move(ref), std::move(*index)});
    }
    auto list = sub(*x.list);
    if (!list) return list;
    auto index = sub(*x.index);
    if (!index) return index;
    return E(E::ListAccess{std::move(*list), std::move(*index)});
  }

  // n:A:B:C as And(And(HasLabel A, HasLabel B), HasLabel C).
  // REQUIRES: at least one label.
  static E has_labels(const std::string& var, const std::vector<std::string>& labels) {
    E result = E::Graph{GraphRefT::HasLabel{var, labels[0]}};
    for (std::size_t i = 1; i < labels.size(); ++i) {
      result = E::Binary{IRBinOp::And, std::move(result), E(E::Graph{GraphRefT::HasLabel{var, labels[i]}})};
    }
    return result;
  }

  // x:A:B of a value that may hold a node (an UNWIND variable, a list
  // element): 'A' IN labels(x) AND ..., null for null; a value that is no
  // node is a type error naming `place`.
  // REQUIRES: at least one label.
  static E value_has_labels(const E& value, const std::vector<std::string>& labels, const std::string& place) {
    const auto test = [&](const std::string& label) {
      return E(E::Binary{IRBinOp::In, E(E::Const{StringV{label}}), E(E::Labels{value, place})});
    };
    E result = test(labels[0]);
    for (std::size_t i = 1; i < labels.size(); ++i) result = E::Binary{IRBinOp::And, std::move(result), test(labels[i])};
    return result;
  }

  // The label predicate over anything but a graph variable: a property of a
  // graph variable never holds a node, so it is refused with `refused`.
  R value_label_predicate(const ql::analyzer::AddLabels& a, const std::string& refused) const {
    if (const auto* general = std::get_if<ql::analyzer::GeneralOpE>(&a.target->node)) {
      const auto* access = std::get_if<ql::analyzer::PropertyAccess>(&general->op);
      const auto* owner = access != nullptr ? std::get_if<ql::analyzer::VarE>(&access->object->node) : nullptr;
      if (owner != nullptr && graph_kind(owner->name)) return refuse(refused);
    }
    if (a.labels.empty()) return refuse(std::string(msg::kLabelPredicateNeedsLabel));
    auto value = sub(*a.target);
    if (!value) return value;
    const std::string target = ql::analyzer::cypher_text(*a.target);
    std::string test = target;
    for (const std::string& label : a.labels) test += ":" + label;
    return value_has_labels(*value, a.labels, target + " in " + test);
  }

  // id() of anything but a graph variable: null for null, else the id of
  // the node or relationship the value holds, read at run time. An operand
  // that lowers to an id already (startNode(r) where graph variables read
  // as ids) stays as it is.
  R value_id(const ExprE& arg) const {
    if (const auto* literal = std::get_if<ql::analyzer::ValueE>(&arg.node);
        literal != nullptr && std::holds_alternative<NullV>(literal->value)) {
      return E(E::Const{NullV{}});
    }
    auto value = sub(arg);
    if (!value) return value;
    if (const auto* graph = std::get_if<E::Graph>(&value->node)) {
      const bool id = std::holds_alternative<GraphRefT::NodeId>(graph->ref.node) ||
                      std::holds_alternative<GraphRefT::EdgeId>(graph->ref.node) ||
                      std::holds_alternative<GraphRefT::StartNodeId>(graph->ref.node) ||
                      std::holds_alternative<GraphRefT::EndNodeId>(graph->ref.node);
      if (id) return value;
    }
    const std::string text = ql::analyzer::cypher_text(arg);
    return E(E::EntityId{std::move(*value), text + " in id(" + text + ")"});
  }

  // properties() of anything but a graph variable: null and map literals
  // directly, other constants refused, computed values at run time.
  R value_properties(const ExprE& arg) const {
    if (const auto* literal = std::get_if<ql::analyzer::ValueE>(&arg.node)) {
      if (std::holds_alternative<NullV>(literal->value)) return E(E::Const{NullV{}});
      return refuse(msg::properties_expects_map_or_null(ql::analyzer::cypher_text(arg)));
    }
    if (const auto* m = std::get_if<ql::analyzer::MapE>(&arg.node)) return map(*m);
    auto value = sub(arg);
    if (!value) return value;
    return E(E::Properties{std::move(*value)});
  }

  // Functions whose IR is one variant over the lowered argument.
  R unary(Builtin fn, const ExprE& arg) const {
    auto lowered = sub(arg);
    if (!lowered) return lowered;
    return unary_of(fn, *lowered);
  }

  // unary_builtin over an argument already lowered; a function of another
  // shape is an internal error, never an empty result.
  static R unary_of(Builtin fn, E& lowered) {
    if (std::optional<E> call = unary_builtin(fn, lowered)) return std::move(*call);
    return Err(internal_error(std::string(kFunctionShapeMissing)));
  }

  // common_function for a function it knows; any other is an internal
  // error, never an empty result.
  R common_call(Builtin fn, const std::vector<ExprE>& args) const {
    if (std::optional<R> call = common_function(fn, args)) return std::move(*call);
    return Err(internal_error(std::string(kFunctionShapeMissing)));
  }

  // The shapes that every function table shares once the argument counts
  // are checked: the plain one-argument functions (nodes() and
  // relationships() of a path value among them), substring, round, rand,
  // the two-argument functions, range, tail and sign. Nothing for the others.
  std::optional<R> common_function(Builtin fn, const std::vector<ExprE>& args) const {
    const std::size_t n = args.size();
    switch (fn) {
      case Builtin::Substring: {
        auto a = all(args);
        if (!a) return R(Err(std::move(a).error()));
        typename E::OptBox length;
        if (n == 3) length = std::move((*a)[2]);
        return R(E(E::Substring{std::move((*a)[0]), std::move((*a)[1]), std::move(length)}));
      }
      case Builtin::Round: {
        auto a = all(args);
        if (!a) return R(Err(std::move(a).error()));
        typename E::OptBox precision;
        if (n == 2) precision = std::move((*a)[1]);
        return R(E(E::Round{std::move((*a)[0]), std::move(precision)}));
      }
      case Builtin::Rand: return R(E(E::Rand{}));
      case Builtin::VectorSimilarityCosine:
      case Builtin::Split: {
        auto a = all(args);
        if (!a) return R(Err(std::move(a).error()));
        if (fn == Builtin::Split) return R(E(E::Split{std::move((*a)[0]), std::move((*a)[1])}));
        return R(E(E::VectorSimilarityCosine{std::move((*a)[0]), std::move((*a)[1])}));
      }
      case Builtin::Range: {
        auto a = all(args);
        if (!a) return R(Err(std::move(a).error()));
        E step = n == 3 ? std::move((*a)[2]) : E(E::Const{IntV{1}});
        return R(E(E::Range{std::move((*a)[0]), std::move((*a)[1]), std::move(step)}));
      }
      case Builtin::Tail:
      case Builtin::Sign: {
        auto a = sub(args[0]);
        if (!a) return a;
        return R(fn == Builtin::Tail ? lower_tail_call(std::move(*a)) : lower_sign_call(std::move(*a)));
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
      case Builtin::StartNode:
      case Builtin::EndNode: return unary(fn, args[0]);
      case Builtin::Id:
      case Builtin::Type:
      case Builtin::Labels:
      case Builtin::Length:
      case Builtin::Keys:
      case Builtin::Properties:
      case Builtin::Size:
      case Builtin::ToInteger:
      case Builtin::ToFloat:
      case Builtin::ToBoolean:
      case Builtin::ToString:
      case Builtin::Coalesce:
      case Builtin::IfNull: return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  // The variables of the comprehensions around the expression being lowered.
  std::vector<std::string> locals_;

  Result<typename E::OptBox, QueryError> bound(const ql::analyzer::RangeBound& b) const {
    const auto* present = std::get_if<ql::analyzer::Bound>(&b);
    if (present == nullptr) return typename E::OptBox{};
    auto lowered = sub(*present->expr);
    if (!lowered) return Err(std::move(lowered).error());
    return typename E::OptBox{std::move(*lowered)};
  }

  R case_arms(typename E::OptBox test, const std::vector<ql::analyzer::When>& when, const ExprE& else_expr) const {
    std::vector<std::pair<E, E>> arms;
    arms.reserve(when.size());
    for (const ql::analyzer::When& arm : when) {
      auto w = sub(arm.predicate_or_value);
      if (!w) return w;
      auto t = sub(*arm.result);
      if (!t) return t;
      arms.emplace_back(std::move(*w), std::move(*t));
    }
    auto else_ = sub(else_expr);
    if (!else_) return else_;
    return E(E::Case{std::move(test), std::move(arms), std::move(*else_)});
  }
};

}  // namespace nuxo::core
