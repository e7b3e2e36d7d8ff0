#pragma once
// The direct sub-expressions of an IR expression, for walks that treat most
// variants alike: f is called on each child in field order (operands, list
// elements, map values, comprehension parts, CASE test, arms and else, the
// argument expressions of a temporal constructor). Leaves and the pattern of
// PatternCount have none; a walk that reads patterns or graph accesses looks
// at those variants itself. The walk itself does not recurse: a recursive
// caller guards its own depth.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/engine/ir/expr.h"

namespace nuxo::core {

namespace expr_children_detail {

// Expr is IRExpr<V> or const IRExpr<V>; the children are handed on with the
// same constness.
template <class Expr, class F>
struct Children {
  using E = std::remove_const_t<Expr>;
  using A = typename E::TemporalArgs;
  template <class T>
  using Q = std::conditional_t<std::is_const_v<Expr>, const T, T>;
  F& f;

  void box(Q<Box<E>>& child) const { f(*child); }
  void opt(Q<std::optional<Box<E>>>& child) const {
    if (child) f(**child);
  }
  template <class Pairs>
  void values(Pairs& pairs) const {
    for (auto& [key, value] : pairs) f(value);
  }

  // Every variant with a single `operand`.
  template <class T>
    requires requires(T& x) {
      { x.operand } -> std::same_as<Q<Box<E>>&>;
    }
  void operator()(T& x) const {
    box(x.operand);
  }

  void operator()(Q<typename E::Const>&) const {}
  void operator()(Q<typename E::PropertyConst>&) const {}
  void operator()(Q<typename E::Var>&) const {}
  void operator()(Q<typename E::RowField>&) const {}
  void operator()(Q<typename E::Graph>&) const {}
  void operator()(Q<typename E::RuntimeNodeRef>&) const {}
  void operator()(Q<typename E::RuntimeEdgeRef>&) const {}
  void operator()(Q<typename E::RuntimePathRef>&) const {}
  void operator()(Q<typename E::RuntimeNan>&) const {}
  void operator()(Q<typename E::Rand>&) const {}
  void operator()(Q<typename E::PatternCount>&) const {}
  void operator()(Q<typename E::Binary>& x) const {
    box(x.lhs);
    box(x.rhs);
  }
  void operator()(Q<typename E::List>& x) const {
    for (auto& item : x.items) f(item);
  }
  void operator()(Q<typename E::Map>& x) const { values(x.entries); }
  void operator()(Q<typename E::TemporalConstructor>& x) const { std::visit(*this, x.ctor.args.node); }
  void operator()(Q<typename E::ListComprehension>& x) const {
    box(x.source);
    opt(x.condition);
    opt(x.transform);
  }
  void operator()(Q<typename E::ListAccess>& x) const {
    box(x.list);
    box(x.index);
  }
  void operator()(Q<typename E::ListSlice>& x) const {
    box(x.list);
    opt(x.start);
    opt(x.end);
  }
  void operator()(Q<typename E::DynamicPropertyAccess>& x) const { box(x.value); }
  void operator()(Q<typename E::DynamicPropertyAccessExpr>& x) const {
    box(x.value);
    box(x.key);
  }
  void operator()(Q<typename E::IfNull>& x) const {
    box(x.value);
    box(x.fallback);
  }
  void operator()(Q<typename E::Case>& x) const {
    opt(x.test);
    for (auto& [when, then] : x.arms) {
      f(when);
      f(then);
    }
    box(x.else_);
  }
  void operator()(Q<typename E::Range>& x) const {
    box(x.start);
    box(x.end);
    box(x.step);
  }
  void operator()(Q<typename E::Round>& x) const {
    box(x.value);
    opt(x.precision);
  }
  void operator()(Q<typename E::VectorSimilarityCosine>& x) const {
    box(x.lhs);
    box(x.rhs);
  }
  void operator()(Q<typename E::Split>& x) const {
    box(x.text);
    box(x.separator);
  }
  void operator()(Q<typename E::Substring>& x) const {
    box(x.value);
    box(x.start);
    opt(x.length);
  }

  void operator()(Q<typename A::Single>& x) const { box(x.value); }
  void operator()(Q<typename A::Current>& x) const { opt(x.timezone); }
  void operator()(Q<typename A::Map>& x) const { values(x.fields); }
  void operator()(Q<typename A::Truncate>& x) const {
    box(x.unit);
    box(x.input);
    values(x.fields);
  }
  void operator()(Q<typename A::DurationBetween>& x) const {
    box(x.lhs);
    box(x.rhs);
  }
  void operator()(Q<typename A::Epoch>& x) const {
    box(x.seconds);
    box(x.nanoseconds);
  }
  void operator()(Q<typename A::EpochMillis>& x) const { box(x.millis); }
};

}  // namespace expr_children_detail

template <class V, class F>
void for_each_child(const IRExpr<V>& expr, F&& f) {
  std::visit(expr_children_detail::Children<const IRExpr<V>, std::remove_reference_t<F>>{f}, expr.node);
}

// The same walk with mutable children, for rewrites in place.
template <class V, class F>
void for_each_child(IRExpr<V>& expr, F&& f) {
  std::visit(expr_children_detail::Children<IRExpr<V>, std::remove_reference_t<F>>{f}, expr.node);
}

}  // namespace nuxo::core
