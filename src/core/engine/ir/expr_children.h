#pragma once
// The direct sub-expressions of an IR expression, for walks that treat most
// variants alike: f is called on each child in field order (operands, list
// elements, map values, comprehension parts, CASE test, arms and else, the
// argument expressions of a temporal constructor). Leaves and the pattern of
// PatternCount have none; a walk that reads patterns or graph accesses looks
// at those variants itself.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/engine/ir/expr.h"

namespace nuxo::core {

namespace expr_children_detail {

template <class V, class F>
struct Children {
  using E = IRExpr<V>;
  using A = IRTemporalArgs<V>;
  F& f;

  void box(const Box<E>& child) const { f(*child); }
  void opt(const std::optional<Box<E>>& child) const {
    if (child) f(**child);
  }
  template <class Pairs>
  void values(const Pairs& pairs) const {
    for (const auto& [key, value] : pairs) f(value);
  }

  // Every variant with a single `operand`.
  template <class T>
    requires requires(const T& x) {
      { x.operand } -> std::same_as<const Box<E>&>;
    }
  void operator()(const T& x) const {
    box(x.operand);
  }

  void operator()(const typename E::Const&) const {}
  void operator()(const typename E::PropertyConst&) const {}
  void operator()(const typename E::Var&) const {}
  void operator()(const typename E::RowField&) const {}
  void operator()(const typename E::Graph&) const {}
  void operator()(const typename E::RuntimeNodeRef&) const {}
  void operator()(const typename E::RuntimeEdgeRef&) const {}
  void operator()(const typename E::RuntimePathRef&) const {}
  void operator()(const typename E::RuntimeNan&) const {}
  void operator()(const typename E::Rand&) const {}
  void operator()(const typename E::PatternCount&) const {}
  void operator()(const typename E::Binary& x) const {
    box(x.lhs);
    box(x.rhs);
  }
  void operator()(const typename E::List& x) const {
    for (const E& item : x.items) f(item);
  }
  void operator()(const typename E::Map& x) const { values(x.entries); }
  void operator()(const typename E::TemporalConstructor& x) const { std::visit(*this, x.ctor.args.node); }
  void operator()(const typename E::ListComprehension& x) const {
    box(x.source);
    opt(x.condition);
    opt(x.transform);
  }
  void operator()(const typename E::ListAccess& x) const {
    box(x.list);
    box(x.index);
  }
  void operator()(const typename E::ListSlice& x) const {
    box(x.list);
    opt(x.start);
    opt(x.end);
  }
  void operator()(const typename E::DynamicPropertyAccess& x) const { box(x.value); }
  void operator()(const typename E::DynamicPropertyAccessExpr& x) const {
    box(x.value);
    box(x.key);
  }
  void operator()(const typename E::IfNull& x) const {
    box(x.value);
    box(x.fallback);
  }
  void operator()(const typename E::Case& x) const {
    opt(x.test);
    for (const auto& [when, then] : x.arms) {
      f(when);
      f(then);
    }
    box(x.else_);
  }
  void operator()(const typename E::Range& x) const {
    box(x.start);
    box(x.end);
    box(x.step);
  }
  void operator()(const typename E::Round& x) const {
    box(x.value);
    opt(x.precision);
  }
  void operator()(const typename E::VectorSimilarityCosine& x) const {
    box(x.lhs);
    box(x.rhs);
  }
  void operator()(const typename E::Split& x) const {
    box(x.text);
    box(x.separator);
  }
  void operator()(const typename E::Substring& x) const {
    box(x.value);
    box(x.start);
    opt(x.length);
  }

  void operator()(const typename A::Single& x) const { box(x.value); }
  void operator()(const typename A::Current& x) const { opt(x.timezone); }
  void operator()(const typename A::Map& x) const { values(x.fields); }
  void operator()(const typename A::Truncate& x) const {
    box(x.unit);
    box(x.input);
    values(x.fields);
  }
  void operator()(const typename A::DurationBetween& x) const {
    box(x.lhs);
    box(x.rhs);
  }
  void operator()(const typename A::Epoch& x) const {
    box(x.seconds);
    box(x.nanoseconds);
  }
  void operator()(const typename A::EpochMillis& x) const { box(x.millis); }
};

}  // namespace expr_children_detail

template <class V, class F>
void for_each_child(const IRExpr<V>& expr, F&& f) {
  std::visit(expr_children_detail::Children<V, std::remove_reference_t<F>>{f}, expr.node);
}

}  // namespace nuxo::core
