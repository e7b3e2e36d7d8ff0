/*
 * Turns expressions that name their variables into expressions that carry slots, by looking names
 * up in the node, relationship, scalar and path maps of a VarScopes. One visitor rebuilds the tree
 * and stops at the first name it cannot find, with an internal error; a second visitor walks the
 * same tree without building anything and reports an unknown name as an invalid query. The pattern
 * functions do the same lookup for correlated variables, and the first visitor calls them for
 * pattern counts. The remaining functions stay in the name form: they rename variables, fold a
 * property access into a row field, and test which names an expression depends on.
 */
#include "core/engine/ir/var_resolution.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using E = IRExprT;
using I = IRExprIdT;
using G = GraphRefT;
using GI = GraphRef<VarSlot>;

// Position of T among the alternatives of a variant. The primary template has no definition, so
// using it on something other than a std::variant does not compile.
template <class T, class Variant>
struct IndexOf;
template <class T, class... A>
struct IndexOf<T, std::variant<A...>> {
  static constexpr std::size_t value = [] {
    constexpr bool hits[] = {std::is_same_v<T, A>...};
    for (std::size_t i = 0; i < sizeof...(A); ++i) {
      if (hits[i]) return i;
    }
    // One past the last index when T is absent, which makes std::variant_alternative_t fail to
    // compile instead of choosing a wrong type.
    return sizeof...(A);
  }();
};

// The id-form alternative at the same place as the name-form one.
template <class T>
using IdOf = std::variant_alternative_t<IndexOf<T, E::Variant>::value, I::Variant>;
template <class T>
using TemporalIdOf =
    std::variant_alternative_t<IndexOf<T, IRTemporalArgsT::Variant>::value, IRTemporalArgs<VarSlot>::Variant>;

// Returns the slot by value, or nothing for an unknown name, so callers can test and read it in
// one condition.
std::optional<VarSlot> find(const NameMap& scope, std::string_view name) {
  auto it = scope.find(name);
  if (it == scope.end()) return std::nullopt;
  return it->second;
}

// The scope of `kind` first, then the other one; the kind is the one of the
// scope that holds the name.
std::optional<std::pair<VarKind, VarSlot>> find_either(VarKind kind, std::string_view name, const NameMap& nodes,
                                                        const NameMap& rels) {
  // With kind Node and a name held only by the relationships at slot 3, the result is {Edge, 3}:
  // callers must use the returned kind, since the slot indexes that kind's list.
  const bool node_first = kind == VarKind::Node;
  const NameMap& first = node_first ? nodes : rels;
  const NameMap& second = node_first ? rels : nodes;
  if (auto slot = find(first, name)) return std::pair{kind, *slot};
  if (auto slot = find(second, name)) return std::pair{node_first ? VarKind::Edge : VarKind::Node, *slot};
  return std::nullopt;
}

// Visitor that builds the id form of a name-form tree. Each overload resolves its children through
// expr, returns the first error it meets, and moves the results into the matching id-form node. It
// keeps no state besides the borrowed scopes, which must outlive it.
class Resolver {
 public:
  explicit Resolver(const VarScopes& scopes) : s_(scopes) {}

  Result<I, QueryError> expr(const E& e) const {
    // Children come back through this function, so the recursion guard is applied at each level of
    // nesting.
    return ql::guarded_recursion([&] { return std::visit(*this, e.node); });
  }

  using R = Result<I, QueryError>;

  // Every variant with a single `operand`, except the path accesses.
  template <class T>
    requires requires(const T& x) {
      { x.operand } -> std::same_as<const Box<E>&>;
    } && (!std::is_same_v<T, E::PathNodes>) && (!std::is_same_v<T, E::PathRels>) &&
             (!std::is_same_v<T, E::PathLength>)
  R operator()(const T& x) const {
    // IdOf picks the result type by position, so both forms of the variant must list their
    // alternatives in the same order.
    auto operand = expr(*x.operand);
    if (!operand) return Err(std::move(operand).error());
    return I(IdOf<T>{std::move(*operand)});
  }

  // The two that name their place besides the operand.
  R operator()(const E::Labels& x) const {
    // This overload is not a template, so it wins over the generic operand one, which would not
    // carry place across.
    auto operand = expr(*x.operand);
    if (!operand) return Err(std::move(operand).error());
    return I(I::Labels{std::move(*operand), x.place});
  }
  R operator()(const E::EntityId& x) const {
    auto operand = expr(*x.operand);
    if (!operand) return Err(std::move(operand).error());
    return I(I::EntityId{std::move(*operand), x.place});
  }

  R operator()(const E::Const& x) const { return I(I::Const{x.value}); }
  R operator()(const E::PropertyConst& x) const { return I(I::PropertyConst{x.value}); }
  // Stays text in both forms and is not looked up, so an unknown alias passes here; Checker is
  // what rejects it.
  R operator()(const E::RowField& x) const { return I(I::RowField{x.alias, x.field}); }
  R operator()(const E::RuntimeNan&) const { return I(I::RuntimeNan{}); }
  R operator()(const E::Rand&) const { return I(I::Rand{}); }

  // A name bound as a path and not as a value reads the path itself.
  R operator()(const E::Var& x) const {
    // Scalars come first: a name present in both maps reads the value, not the path.
    if (auto slot = find(s_.scalars, x.name)) return I(I::Var{*slot});
    if (auto slot = find(s_.paths, x.name)) return I(I::RuntimePathRef{*slot});
    return internal(msg::resolve_unknown_scalar_var(x.name));
  }
  R operator()(const E::RuntimeNodeRef& x) const {
    if (auto slot = find(s_.nodes, x.var)) return I(I::RuntimeNodeRef{*slot});
    return internal(msg::unknown_runtime_node_ref(x.var));
  }
  R operator()(const E::RuntimeEdgeRef& x) const {
    if (auto slot = find(s_.rels, x.var)) return I(I::RuntimeEdgeRef{*slot});
    return internal(msg::unknown_runtime_edge_ref(x.var));
  }
  R operator()(const E::RuntimePathRef& x) const {
    if (auto slot = find(s_.paths, x.var)) return I(I::RuntimePathRef{*slot});
    return internal(msg::unknown_runtime_path_ref(x.var));
  }

  // Second dispatch, on the kind of graph reference; the graph overloads below do the lookup.
  R operator()(const E::Graph& x) const { return std::visit([&](const auto& ref) { return graph(ref); }, x.ref.node); }

  // The operand is handed over unresolved, because path_access must see whether it is a bare
  // variable before that variable is turned into a slot.
  R operator()(const E::PathNodes& x) const { return path_access<E::PathNodes>(*x.operand); }
  R operator()(const E::PathRels& x) const { return path_access<E::PathRels>(*x.operand); }
  R operator()(const E::PathLength& x) const { return path_access<E::PathLength>(*x.operand); }

  R operator()(const E::Binary& x) const {
    // Operands resolve from left to right, so when both sides have an unknown name the left one is
    // reported.
    auto lhs = expr(*x.lhs);
    if (!lhs) return Err(std::move(lhs).error());
    auto rhs = expr(*x.rhs);
    if (!rhs) return Err(std::move(rhs).error());
    return I(I::Binary{x.op, std::move(*lhs), std::move(*rhs)});
  }
  R operator()(const E::List& x) const {
    auto items = list(x.items);
    if (!items) return Err(std::move(items).error());
    return I(I::List{std::move(*items)});
  }
  R operator()(const E::Map& x) const {
    auto entries = pairs(x.entries);
    if (!entries) return Err(std::move(entries).error());
    return I(I::Map{std::move(*entries)});
  }
  R operator()(const E::TemporalConstructor& x) const {
    // The argument shape selects a temporal overload below; the constructor kind is carried over
    // unchanged.
    auto args = std::visit([&](const auto& a) { return temporal(a); }, x.ctor.args.node);
    if (!args) return Err(std::move(args).error());
    return I(I::TemporalConstructor{IRTemporalConstructor<VarSlot>{x.ctor.kind, std::move(*args)}});
  }
  R operator()(const E::ListComprehension& x) const {
    auto source = expr(*x.source);
    if (!source) return Err(std::move(source).error());
    // The iterator gets no slot, and the scopes stay the same for condition and transform. A
    // RowField on the iterator's alias passes through by name, while a Var of that name is looked
    // up in the scalars like any other.
    auto condition = opt(x.condition);
    if (!condition) return Err(std::move(condition).error());
    auto transform = opt(x.transform);
    if (!transform) return Err(std::move(transform).error());
    return I(I::ListComprehension{x.iterator_alias, std::move(*source), std::move(*condition), std::move(*transform)});
  }
  R operator()(const E::ListAccess& x) const {
    auto list = expr(*x.list);
    if (!list) return Err(std::move(list).error());
    auto index = expr(*x.index);
    if (!index) return Err(std::move(index).error());
    return I(I::ListAccess{std::move(*list), std::move(*index)});
  }
  R operator()(const E::ListSlice& x) const {
    auto list = expr(*x.list);
    if (!list) return Err(std::move(list).error());
    auto start = opt(x.start);
    if (!start) return Err(std::move(start).error());
    auto end = opt(x.end);
    if (!end) return Err(std::move(end).error());
    return I(I::ListSlice{std::move(*list), std::move(*start), std::move(*end)});
  }
  R operator()(const E::DynamicPropertyAccess& x) const {
    auto value = expr(*x.value);
    if (!value) return Err(std::move(value).error());
    return I(I::DynamicPropertyAccess{std::move(*value), x.key});
  }
  R operator()(const E::DynamicPropertyAccessExpr& x) const {
    auto value = expr(*x.value);
    if (!value) return Err(std::move(value).error());
    auto key = expr(*x.key);
    if (!key) return Err(std::move(key).error());
    return I(I::DynamicPropertyAccessExpr{std::move(*value), std::move(*key)});
  }
  R operator()(const E::IfNull& x) const {
    auto value = expr(*x.value);
    if (!value) return Err(std::move(value).error());
    auto fallback = expr(*x.fallback);
    if (!fallback) return Err(std::move(fallback).error());
    return I(I::IfNull{std::move(*value), std::move(*fallback)});
  }
  R operator()(const E::Case& x) const {
    // An absent test stays absent. The arms keep their order, and within an arm the condition
    // resolves before its result.
    auto test = opt(x.test);
    if (!test) return Err(std::move(test).error());
    std::vector<std::pair<I, I>> arms;
    arms.reserve(x.arms.size());
    for (const auto& [when, then] : x.arms) {
      auto w = expr(when);
      if (!w) return Err(std::move(w).error());
      auto t = expr(then);
      if (!t) return Err(std::move(t).error());
      arms.emplace_back(std::move(*w), std::move(*t));
    }
    auto else_ = expr(*x.else_);
    if (!else_) return Err(std::move(else_).error());
    return I(I::Case{std::move(*test), std::move(arms), std::move(*else_)});
  }
  R operator()(const E::Range& x) const {
    auto start = expr(*x.start);
    if (!start) return Err(std::move(start).error());
    auto end = expr(*x.end);
    if (!end) return Err(std::move(end).error());
    auto step = expr(*x.step);
    if (!step) return Err(std::move(step).error());
    return I(I::Range{std::move(*start), std::move(*end), std::move(*step)});
  }
  R operator()(const E::PatternCount& x) const {
    // A correlated variable may be a node or a relationship, so the lookup runs over both maps
    // joined into one.
    auto pattern = resolve_pattern_count(x.pattern, var_scope_union(s_.nodes, s_.rels));
    if (!pattern) return Err(std::move(pattern).error());
    return I(I::PatternCount{std::move(*pattern)});
  }
  R operator()(const E::Round& x) const {
    auto value = expr(*x.value);
    if (!value) return Err(std::move(value).error());
    auto precision = opt(x.precision);
    if (!precision) return Err(std::move(precision).error());
    return I(I::Round{std::move(*value), std::move(*precision)});
  }
  R operator()(const E::VectorSimilarityCosine& x) const {
    auto lhs = expr(*x.lhs);
    if (!lhs) return Err(std::move(lhs).error());
    auto rhs = expr(*x.rhs);
    if (!rhs) return Err(std::move(rhs).error());
    return I(I::VectorSimilarityCosine{std::move(*lhs), std::move(*rhs)});
  }
  R operator()(const E::Split& x) const {
    auto text = expr(*x.text);
    if (!text) return Err(std::move(text).error());
    auto separator = expr(*x.separator);
    if (!separator) return Err(std::move(separator).error());
    return I(I::Split{std::move(*text), std::move(*separator)});
  }
  R operator()(const E::Substring& x) const {
    auto value = expr(*x.value);
    if (!value) return Err(std::move(value).error());
    auto start = expr(*x.start);
    if (!start) return Err(std::move(start).error());
    auto length = opt(x.length);
    if (!length) return Err(std::move(length).error());
    return I(I::Substring{std::move(*value), std::move(*start), std::move(*length)});
  }

 private:
  // Failures here are internal errors, in contrast to the invalid-query errors Checker gives for
  // unknown names.
  static R internal(std::string message) { return Err(internal_error(std::move(message))); }

  // An absent child is a success holding an empty box. Callers that test the returned Result
  // therefore test for failure, not for whether the child was there.
  Result<I::OptBox, QueryError> opt(const E::OptBox& x) const {
    if (!x) return I::OptBox{};
    auto r = expr(**x);
    if (!r) return Err(std::move(r).error());
    return I::OptBox{std::move(*r)};
  }
  // Keeps the order and number of items; an empty list resolves to an empty list.
  Result<std::vector<I>, QueryError> list(const std::vector<E>& items) const {
    std::vector<I> out;
    out.reserve(items.size());
    for (const E& item : items) {
      auto r = expr(item);
      if (!r) return Err(std::move(r).error());
      out.push_back(std::move(*r));
    }
    return out;
  }
  // Keys are text in both forms and are copied as they are. Entries keep their order, and a
  // repeated key stays repeated.
  Result<std::vector<std::pair<std::string, I>>, QueryError> pairs(
      const std::vector<std::pair<std::string, E>>& entries) const {
    std::vector<std::pair<std::string, I>> out;
    out.reserve(entries.size());
    for (const auto& [key, value] : entries) {
      auto r = expr(value);
      if (!r) return Err(std::move(r).error());
      out.emplace_back(key, std::move(*r));
    }
    return out;
  }

  // nodes(x) / relationships(x): a path variable reads its path slot, a
  // scalar holding a path value its column.
  template <class Op>
  R path_access(const E& operand) const {
    // A bare variable may name a path, which has its own slot list, so it goes to path_graph by
    // name. Another kind of operand is resolved as an ordinary expression and wrapped in the id
    // form of Op.
    const auto* var = std::get_if<E::Var>(&operand.node);
    if (var == nullptr) {
      auto r = expr(operand);
      if (!r) return Err(std::move(r).error());
      return I(IdOf<Op>{std::move(*r)});
    }
    return path_graph<Op>(var->name);
  }
  template <class Op>
  R path_graph(const std::string& name) const {
    // For nodes(p) with p at path slot 2 this gives the graph reference PathNodes{2}. If p is a
    // scalar at slot 5 instead, the result is the expression node PathNodes over Var{5}. The path
    // map is asked first, so a path wins over a scalar of the same name.
    if (auto slot = find(s_.paths, name)) {
      if constexpr (std::is_same_v<Op, E::PathNodes>) return I(I::Graph{GI::PathNodes{*slot}});
      else if constexpr (std::is_same_v<Op, E::PathRels>) return I(I::Graph{GI::PathRels{*slot}});
      else return I(I::Graph{GI::PathLength{*slot}});
    }
    // A value that may hold a path: checked and read at run time.
    if (auto column = find(s_.scalars, name)) return I(IdOf<Op>{I(I::Var{*column})});
    if constexpr (std::is_same_v<Op, E::PathNodes>) return internal(msg::unknown_path_var_in_nodes(name));
    else if constexpr (std::is_same_v<Op, E::PathRels>) return internal(msg::unknown_path_var_in_relationships(name));
    else return internal(msg::unknown_path_var_in_length(name));
  }

  // Shared lookup for references that need nothing but a slot. Both callbacks are plain function
  // pointers, so a lambda passed as make cannot capture; references that also carry a key or label
  // do their own lookup.
  R node_ref(const std::string& name, std::string (*missing)(std::string_view),
             I (*make)(VarSlot)) const {
    if (auto slot = find(s_.nodes, name)) return make(*slot);
    return internal(missing(name));
  }
  R edge_ref(const std::string& name, std::string (*missing)(std::string_view), I (*make)(VarSlot)) const {
    if (auto slot = find(s_.rels, name)) return make(*slot);
    return internal(missing(name));
  }

  R graph(const G::NodeId& x) const {
    return node_ref(x.var, msg::unknown_node_var_in_node_id, [](VarSlot s) { return I(I::Graph{GI::NodeId{s}}); });
  }
  R graph(const G::EdgeId& x) const {
    return edge_ref(x.var, msg::unknown_edge_var_in_edge_id, [](VarSlot s) { return I(I::Graph{GI::EdgeId{s}}); });
  }
  R graph(const G::StartNodeId& x) const {
    // The start node is reached through its relationship, so the variable is looked up among the
    // relationships and the slot is a relationship slot.
    return edge_ref(x.var, msg::unknown_edge_var_in_start_node_id,
                    [](VarSlot s) { return I(I::Graph{GI::StartNodeId{s}}); });
  }
  R graph(const G::EndNodeId& x) const {
    return edge_ref(x.var, msg::unknown_edge_var_in_end_node_id,
                    [](VarSlot s) { return I(I::Graph{GI::EndNodeId{s}}); });
  }
  R graph(const G::StartNodeProp& x) const {
    // Written out rather than passed to edge_ref, because both the result and the message need the
    // key.
    if (auto slot = find(s_.rels, x.var)) return I(I::Graph{GI::StartNodeProp{*slot, x.key}});
    return internal(msg::unknown_edge_var_in_start_node_prop(x.var, x.key));
  }
  R graph(const G::EndNodeProp& x) const {
    if (auto slot = find(s_.rels, x.var)) return I(I::Graph{GI::EndNodeProp{*slot, x.key}});
    return internal(msg::unknown_edge_var_in_end_node_prop(x.var, x.key));
  }
  R graph(const G::EdgeType& x) const {
    return edge_ref(x.var, msg::unknown_edge_var_in_type, [](VarSlot s) { return I(I::Graph{GI::EdgeType{s}}); });
  }
  R graph(const G::Prop& x) const {
    // The stored kind is a first guess. If x is marked Node but is held only by the relationships
    // at slot 1, x.name becomes Prop{Edge, 1, name}.
    if (auto found = find_either(x.kind, x.var, s_.nodes, s_.rels)) {
      return I(I::Graph{GI::Prop{found->first, found->second, x.key}});
    }
    // A name that is no graph variable but is a scalar becomes a row field read by name; the
    // scalar's slot is tested for and then dropped.
    if (find(s_.scalars, x.var)) return I(I::RowField{x.var, x.key});
    return internal(msg::unknown_var_in_graph_prop(x.var));
  }
  R graph(const G::Labels& x) const {
    return node_ref(x.var, msg::unknown_node_var_in_labels, [](VarSlot s) { return I(I::Graph{GI::Labels{s}}); });
  }
  R graph(const G::HasLabel& x) const {
    // The label has to travel with the slot, which the make callback of node_ref could not do.
    if (auto slot = find(s_.nodes, x.var)) return I(I::Graph{GI::HasLabel{*slot, x.label}});
    return internal(msg::unknown_node_var_in_label_predicate(x.var));
  }
  template <class Ref>
  R kinded(const Ref& x, std::string (*missing)(std::string_view)) const {
    // Uses the kind that find_either reports, not the one stored in x, so that kind and slot refer
    // to the same list.
    if (auto found = find_either(x.kind, x.var, s_.nodes, s_.rels)) {
      return I(I::Graph{std::variant_alternative_t<IndexOf<Ref, G::Variant>::value, GI::Variant>{found->first,
                                                                                              found->second}});
    }
    return internal(missing(x.var));
  }
  R graph(const G::Keys& x) const { return kinded(x, msg::unknown_var_in_keys); }
  R graph(const G::Properties& x) const { return kinded(x, msg::unknown_var_in_properties); }
  R graph(const G::KeyValueStrings& x) const { return kinded(x, msg::unknown_var_in_key_value_strings); }
  // Shares path_graph with the expression form, so a name that is a scalar and not a path yields
  // an expression node over a Var here too.
  R graph(const G::PathNodes& x) const { return path_graph<E::PathNodes>(x.var); }
  R graph(const G::PathRels& x) const { return path_graph<E::PathRels>(x.var); }
  R graph(const G::PathLength& x) const { return path_graph<E::PathLength>(x.var); }

  using TR = Result<IRTemporalArgs<VarSlot>, QueryError>;
  using TI = IRTemporalArgs<VarSlot>;
  // The temporal overloads follow the visitor's pattern: resolve the children in order, stop at
  // the first error, and copy what is not an expression.
  TR temporal(const IRTemporalArgsT::Single& x) const {
    auto v = expr(*x.value);
    if (!v) return Err(std::move(v).error());
    return TI(TI::Single{std::move(*v)});
  }
  TR temporal(const IRTemporalArgsT::Current& x) const {
    // A missing timezone stays missing; the clock is copied as it is.
    auto zone = opt(x.timezone);
    if (!zone) return Err(std::move(zone).error());
    return TI(TI::Current{x.clock, std::move(*zone)});
  }
  TR temporal(const IRTemporalArgsT::Map& x) const {
    auto fields = pairs(x.fields);
    if (!fields) return Err(std::move(fields).error());
    return TI(TI::Map{std::move(*fields)});
  }
  TR temporal(const IRTemporalArgsT::Truncate& x) const {
    auto unit = expr(*x.unit);
    if (!unit) return Err(std::move(unit).error());
    auto input = expr(*x.input);
    if (!input) return Err(std::move(input).error());
    // The fields resolve last, so an unknown name in the unit or the input is reported before one
    // in the fields.
    auto fields = pairs(x.fields);
    if (!fields) return Err(std::move(fields).error());
    return TI(TI::Truncate{std::move(*unit), std::move(*input), std::move(*fields)});
  }
  TR temporal(const IRTemporalArgsT::DurationBetween& x) const {
    auto lhs = expr(*x.lhs);
    if (!lhs) return Err(std::move(lhs).error());
    auto rhs = expr(*x.rhs);
    if (!rhs) return Err(std::move(rhs).error());
    return TI(TI::DurationBetween{x.unit, std::move(*lhs), std::move(*rhs)});
  }
  TR temporal(const IRTemporalArgsT::Epoch& x) const {
    auto seconds = expr(*x.seconds);
    if (!seconds) return Err(std::move(seconds).error());
    auto nanos = expr(*x.nanoseconds);
    if (!nanos) return Err(std::move(nanos).error());
    return TI(TI::Epoch{std::move(*seconds), std::move(*nanos)});
  }
  TR temporal(const IRTemporalArgsT::EpochMillis& x) const {
    auto millis = expr(*x.millis);
    if (!millis) return Err(std::move(millis).error());
    return TI(TI::EpochMillis{std::move(*millis)});
  }

  const VarScopes& s_;
};

// check_expr_vars: the scalar scope grows by the iterators of enclosing
// comprehensions, kept apart so the caller's map is never copied.
class Checker {
 public:
  // The scopes are borrowed and must outlive the checker.
  explicit Checker(const VarScopes& scopes) : s_(scopes) {}

  using S = Status<QueryError>;

  // Variants with a rule of their own answer here; the others check their
  // children in order.
  S expr(const E& e) {
    return ql::guarded_recursion([&] {
      // An engaged answer ends the check of this node, even when it holds success; an empty one
      // means the node has no rule and its children decide. Passing *this as an lvalue keeps all
      // levels on the same iterator stack.
      if (std::optional<S> own = std::visit(*this, e.node)) return std::move(*own);
      S result;
      for_each_child(e, [&](const E& child) {
        // The walk over the children cannot be stopped, so the children after a failure are
        // skipped here and the first error is kept.
        if (result) result = expr(child);
      });
      return result;
    });
  }

  using O = std::optional<S>;

  O operator()(const E::Var& x) {
    // The conditional applies to the whole disjunction: a scalar, an enclosing iterator or a path
    // is accepted.
    return scalar(x.name) || s_.paths.contains(x.name) ? S{} : fail(msg::check_unknown_scalar_var(x.name));
  }
  O operator()(const E::RowField& x) { return scalar(x.alias) ? S{} : fail(msg::check_unknown_row_var(x.alias)); }
  O operator()(const E::RuntimeNodeRef& x) {
    return s_.nodes.contains(x.var) ? S{} : fail(msg::unknown_runtime_node_ref(x.var));
  }
  O operator()(const E::RuntimeEdgeRef& x) {
    return s_.rels.contains(x.var) ? S{} : fail(msg::unknown_runtime_edge_ref(x.var));
  }
  O operator()(const E::RuntimePathRef& x) {
    return s_.paths.contains(x.var) ? S{} : fail(msg::unknown_runtime_path_ref(x.var));
  }
  // Accepted without a look inside. A correlated variable that is unknown surfaces in
  // resolve_pattern_count, as an internal error.
  O operator()(const E::PatternCount&) { return S{}; }
  O operator()(const E::Graph& x) {
    return std::visit(
        ql::Overloaded{
            [&](const G::NodeId& r) { return node(r.var); },
            [&](const G::Labels& r) { return node(r.var); },
            [&](const G::HasLabel& r) { return node(r.var); },
            [&](const G::EdgeId& r) { return edge(r.var); },
            [&](const G::StartNodeId& r) { return edge(r.var); },
            [&](const G::EndNodeId& r) { return edge(r.var); },
            [&](const G::StartNodeProp& r) { return edge(r.var); },
            [&](const G::EndNodeProp& r) { return edge(r.var); },
            [&](const G::EdgeType& r) { return edge(r.var); },
            [&](const G::Prop& r) {
              // Accepts what Resolver can resolve: a node or relationship under either kind, or a
              // scalar, which becomes a row field.
              if (name_in_either_scope(r.kind, r.var, s_.nodes, s_.rels) || scalar(r.var)) return S{};
              return fail(msg::check_unknown_var_in_graph_prop(r.var));
            },
            [&](const G::Keys& r) { return kinded(r.kind, r.var); },
            [&](const G::Properties& r) { return kinded(r.kind, r.var); },
            [&](const G::KeyValueStrings& r) { return kinded(r.kind, r.var); },
            [&](const G::PathNodes& r) { return path(r.var); },
            [&](const G::PathRels& r) { return path(r.var); },
            [&](const G::PathLength& r) {
              // Same test as path(), but with the message that names length.
              return path_or_value(r.var) ? S{} : fail(msg::unknown_path_var_in_length(r.var));
            },
        },
        x.ref.node);
  }
  // The text is the function name that the error message shows.
  O operator()(const E::PathNodes& x) { return path_operand(*x.operand, "nodes"); }
  O operator()(const E::PathRels& x) { return path_operand(*x.operand, "relationships"); }
  O operator()(const E::PathLength& x) { return path_operand(*x.operand, "length"); }
  O operator()(const E::ListComprehension& x) {
    // The source is checked before the iterator is pushed, since the iterator is not yet in scope
    // there: in [x IN x | x] the second x must come from outside.
    if (auto r = expr(*x.source); !r) return r;
    iterators_.push_back(x.iterator_alias);
    // Failures are collected in result instead of being returned at once, so that the pop below
    // runs on failure too and the stack matches the nesting again.
    S result;
    if (x.condition) result = expr(**x.condition);
    if (result && x.transform) result = expr(**x.transform);
    iterators_.pop_back();
    return result;
  }
  // Chosen when no overload above matches the type exactly; the empty answer sends expr on to the
  // children.
  template <class T>
  O operator()(const T&) {
    return std::nullopt;
  }

 private:
  static S fail(std::string message) { return Err(QueryError::invalid_query(std::move(message))); }
  // Iterators count as scalars. A nested comprehension may reuse a name, because leaving it pops
  // just the last entry and the outer one stays.
  bool scalar(std::string_view name) const {
    return s_.scalars.contains(name) || std::find(iterators_.begin(), iterators_.end(), name) != iterators_.end();
  }
  S node(const std::string& name) { return s_.nodes.contains(name) ? S{} : fail(msg::check_unknown_node_var(name)); }
  S edge(const std::string& name) { return s_.rels.contains(name) ? S{} : fail(msg::check_unknown_edge_var(name)); }
  S kinded(VarKind kind, const std::string& name) {
    return name_in_either_scope(kind, name, s_.nodes, s_.rels) ? S{} : fail(msg::check_unknown_var_in_graph(name));
  }
  bool path_or_value(const std::string& name) const { return s_.paths.contains(name) || scalar(name); }
  S path(const std::string& name) {
    return path_or_value(name) ? S{} : fail(msg::check_unknown_path_var(name));
  }
  // A bare variable is tested here to get a message with the function's name; another operand is
  // checked as an ordinary expression.
  S path_operand(const E& operand, std::string_view function) {
    if (const auto* var = std::get_if<E::Var>(&operand.node)) {
      if (s_.paths.contains(var->name) || scalar(var->name)) return {};
      return fail(msg::check_unknown_path_var_in(var->name, function));
    }
    return expr(operand);
  }

  const VarScopes& s_;
  // Iterators of the comprehensions around the current node, innermost last; empty outside a
  // comprehension.
  std::vector<std::string> iterators_;
};

}  // namespace

// Builds a new tree and leaves expr unchanged. On failure no partial tree is returned.
Result<IRExprIdT, QueryError> resolve_vars(const IRExprT& expr, const VarScopes& scopes) {
  return Resolver(scopes).expr(expr);
}

// A fresh Checker per call starts with an empty iterator stack.
Status<QueryError> check_expr_vars(const IRExprT& expr, const VarScopes& scopes) {
  Checker checker(scopes);
  return checker.expr(expr);
}

Result<IRPatternCorrelation<VarSlot>, QueryError> resolve_correlated_var(const IRPatternCorrelationT& c,
                                                                        const NameMap& vars) {
  // Alias and kind are copied; the variable's name is all that gives way to a slot.
  if (auto slot = find(vars, c.var)) return IRPatternCorrelation<VarSlot>{c.alias, c.kind, *slot};
  return Err(internal_error(msg::missing_correlated_var(c.var)));
}

Result<IRPatternCorrelation<VarSlot>, QueryError> resolve_pattern_expr_correlation(const IRPatternCorrelationT& c,
                                                                                  const NameMap& vars) {
  // The same lookup as resolve_correlated_var; the two differ in the error message.
  if (auto slot = find(vars, c.var)) return IRPatternCorrelation<VarSlot>{c.alias, c.kind, *slot};
  return Err(internal_error(msg::missing_pattern_expr_correlation(c.var)));
}

Result<IRPatternCorrelation<VarSlot>, QueryError> resolve_global_graph_var(const IRPatternCorrelationT& c,
                                                                          const NameMap& nodes,
                                                                          const NameMap& rels) {
  // The kind alone selects the map. There is no second try in the other one as in find_either, so
  // a relationship name marked Node is an error.
  const bool edge = c.kind == VarKind::Edge;
  if (auto slot = find(edge ? rels : nodes, c.var)) return IRPatternCorrelation<VarSlot>{c.alias, c.kind, *slot};
  return Err(internal_error(edge ? msg::unknown_global_pattern_edge_var(c.var)
                                 : msg::unknown_global_pattern_node_var(c.var)));
}

Result<IRExistsPattern<VarSlot>, QueryError> resolve_pattern_count(const IRExistsPatternT& pattern,
                                                                  const NameMap& vars) {
  // The callback resolves each correlation the elements hold against vars; the pattern's where_ is
  // copied without being resolved.
  auto elements = resolve_pattern_elements(
      pattern.elements, [&](const IRPatternCorrelationT& c) { return resolve_pattern_expr_correlation(c, vars); });
  if (!elements) return Err(std::move(elements).error());
  return IRExistsPattern<VarSlot>{std::move(*elements), pattern.where_};
}

NameMap var_scope_union(const NameMap& nodes, const NameMap& rels) {
  NameMap out = nodes;
  // A name in both maps keeps the relationship's slot. Slots from the two maps may be equal, as
  // with a at node slot 0 and r at relationship slot 0, so a result means something only together
  // with the variable's kind.
  for (const auto& [name, slot] : rels) out.insert_or_assign(name, slot);
  return out;
}

bool name_in_either_scope(VarKind kind, std::string_view name, const NameMap& nodes, const NameMap& rels) {
  return find_either(kind, name, nodes, rels).has_value();
}

namespace {

// Applies one step and does not follow chains: with a -> b and b -> c, the name a becomes b.
void rename(std::string& name, const RenameMap& renames) {
  if (auto it = renames.find(name); it != renames.end()) name = it->second;
}

void rename_in_place(IRExprT& e, const RenameMap& renames) {
  ql::guarded_recursion([&] {
    // A comprehension's variable is not renamed in its body.
    if (auto* c = std::get_if<E::ListComprehension>(&e.node); c != nullptr && renames.contains(c->iterator_alias)) {
      // The source lies outside the iterator's scope and takes the full map. With x -> y, [x IN x
      // | x] becomes [x IN y | x].
      rename_in_place(*c->source, renames);
      RenameMap body = renames;
      body.erase(c->iterator_alias);
      if (c->condition) rename_in_place(**c->condition, body);
      if (c->transform) rename_in_place(**c->transform, body);
      // Must return here: the general walk below would go through the children again with the full
      // map and rename the iterator in the body.
      return;
    }
    // Renames the names held by this node itself. The generic lambda for graph references needs a
    // var field in each alternative; the last lambda leaves other nodes' own fields alone, and
    // children follow after the visit.
    std::visit(ql::Overloaded{
                   [&](E::Var& x) { rename(x.name, renames); },
                   [&](E::RowField& x) { rename(x.alias, renames); },
                   [&](E::RuntimeNodeRef& x) { rename(x.var, renames); },
                   [&](E::RuntimeEdgeRef& x) { rename(x.var, renames); },
                   [&](E::RuntimePathRef& x) { rename(x.var, renames); },
                   [&](E::Graph& x) { std::visit([&](auto& ref) { rename(ref.var, renames); }, x.ref.node); },
                   [](auto&) {},
               },
               e.node);
    for_each_child(e, [&](IRExprT& child) { rename_in_place(child, renames); });
  });
}

// True when the expression reads values through the given names alone. Graph references, runtime
// references and pattern counts answer false whatever names holds. The vector doubles as a stack
// of iterators and is back to its former content on return.
bool uses_only(const IRExprT& e, std::vector<std::string_view>& names) {
  return ql::guarded_recursion([&]() -> bool {
    auto known = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    return std::visit(
        ql::Overloaded{
            [](const E::Const&) { return true; },
            [](const E::PropertyConst&) { return true; },
            [](const E::RuntimeNan&) { return true; },
            [](const E::Rand&) { return true; },
            [&](const E::Var& x) { return known(x.name); },
            [&](const E::RowField& x) { return known(x.alias); },
            [](const E::Graph&) { return false; },
            [](const E::RuntimeNodeRef&) { return false; },
            [](const E::RuntimeEdgeRef&) { return false; },
            [](const E::RuntimePathRef&) { return false; },
            [](const E::PatternCount&) { return false; },
            [&](const E::ListComprehension& x) {
              // The source is tested before the iterator becomes a known name, so it cannot refer
              // to it.
              if (!uses_only(*x.source, names)) return false;
              names.push_back(x.iterator_alias);
              // The outcome is stored rather than returned, so the iterator is popped in both
              // cases.
              const bool ok = (!x.condition || uses_only(**x.condition, names)) &&
                              (!x.transform || uses_only(**x.transform, names));
              names.pop_back();
              return ok;
            },
            [&](const auto&) {
              bool ok = true;
              // Once ok is false the remaining children are still visited but no longer descended
              // into.
              for_each_child(e, [&](const IRExprT& child) { ok = ok && uses_only(child, names); });
              return ok;
            },
        },
        e.node);
  });
}

}  // namespace

// Works on its own copy of the expression and returns it; an empty map skips the walk.
IRExprT rewrite_filter_expr_vars(IRExprT expr, const RenameMap& renames) {
  if (!renames.empty()) rename_in_place(expr, renames);
  return expr;
}

// Reads key from base in the simplest form available. Var x with key a gives RowField{x, a}, and
// so does a RowField on x that has no field yet. If the field is already taken, as in x.a with key
// b, the result is a DynamicPropertyAccess of b over RowField{x, a}.
IRExprT rebase_self_value_access(IRExprT base, std::string key) {
  if (auto* var = std::get_if<E::Var>(&base.node)) return E::RowField{std::move(var->name), std::move(key)};
  if (auto* row = std::get_if<E::RowField>(&base.node); row != nullptr && !row->field) {
    return E::RowField{std::move(row->alias), std::move(key)};
  }
  return E::DynamicPropertyAccess{std::move(base), std::move(key)};
}

bool expr_uses_only_names(const IRExprT& expr, std::span<const std::string> names) {
  // A private list of views, so that uses_only can push iterators without touching the caller's
  // names, which must stay alive during the call.
  std::vector<std::string_view> known(names.begin(), names.end());
  return uses_only(expr, known);
}

// With no names allowed, true means the expression depends on no variable from outside: 1 + 2
// gives true, a lone variable x gives false, and a comprehension over constants that reads just
// its own iterator gives true.
bool referenced_vars(const IRExprT& expr) { return expr_uses_only_names(expr, {}); }

}  // namespace nuxo::core
