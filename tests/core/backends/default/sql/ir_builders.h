/*
 * Small factories that each wrap one kind of expression in an IRExprT. Arguments are taken by
 * value and moved inward, so nested calls build a tree from the leaves up and the finished tree
 * owns its parts.
 */
#pragma once
// Test support: IR expressions built by hand, in the name form. They live in
// their own namespace: analysed_builders.h has functions of the same names and
// parameters, and two inline functions with one signature are one symbol.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/expr.h"

namespace nuxo::core::testing::ir {

using E = IRExprT;
using namespace ql::analyzer;

// A null constant is a real expression; it differs from an absent optional part, such as a
// comprehension without a condition.
inline E null_c() { return E(E::Const{NullV{}}); }
inline E int_c(std::int64_t v) { return E(E::Const{IntV{v}}); }
inline E float_c(double v) { return E(E::Const{FloatV{v}}); }
inline E str_c(std::string v) { return E(E::Const{StringV{std::move(v)}}); }
inline E bool_c(bool v) { return E(E::Const{BoolV{v}}); }
inline E int_list_c(std::vector<std::int64_t> v) { return E(E::Const{IntListV{std::move(v)}}); }
inline E float_list_c(std::vector<double> v) { return E(E::Const{FloatListV{std::move(v)}}); }
inline E str_list_c(std::vector<std::string> v) { return E(E::Const{StringListV{std::move(v)}}); }
inline E bool_list_c(std::vector<bool> v) { return E(E::Const{BoolListV{std::move(v)}}); }
inline E var(std::string name) { return E(E::Var{std::move(name)}); }
inline E bin(IRBinOp op, E a, E b) { return E(E::Binary{op, std::move(a), std::move(b)}); }
inline E list(std::vector<E> items) { return E(E::List{std::move(items)}); }
inline E map(std::vector<std::pair<std::string, E>> entries) { return E(E::Map{std::move(entries)}); }

// T cannot be deduced from the argument, so callers name the node type; it has to be one that can
// be built from a single expression.
template <class T>
E un(E operand) {
  return E(T{std::move(operand)});
}

inline E comprehension(std::string var, E source, std::optional<E> condition, std::optional<E> transform) {
  // Both optional parts start empty and are boxed only when given, so "no condition" stays
  // distinct from a condition that is constantly true.
  E::ListComprehension c{std::move(var), std::move(source), std::nullopt, std::nullopt};
  if (condition) c.condition = Box<E>(std::move(*condition));
  if (transform) c.transform = Box<E>(std::move(*transform));
  return E(std::move(c));
}

inline E range(E start, E end, E step) { return E(E::Range{std::move(start), std::move(end), std::move(step)}); }
inline E access(E list, E index) { return E(E::ListAccess{std::move(list), std::move(index)}); }

// The test expression is what sets this form apart; generic_case() passes nullopt in its place,
// leaving arms and fallback the same.
inline E simple_case(E test, std::vector<std::pair<E, E>> arms, E otherwise) {
  return E(E::Case{Box<E>(std::move(test)), std::move(arms), std::move(otherwise)});
}
inline E generic_case(std::vector<std::pair<E, E>> arms, E otherwise) {
  return E(E::Case{std::nullopt, std::move(arms), std::move(otherwise)});
}

}  // namespace nuxo::core::testing::ir
