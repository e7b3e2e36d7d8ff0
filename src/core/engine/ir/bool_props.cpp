/*
 * Rewrites boolean property tests in an expression tree in two passes, which return new trees and
 * leave the input as it was. The first, make_bool_props_explicit, turns a bare test into a
 * comparison with true; the second, push_not_into_bool_props, absorbs a NOT into such a comparison
 * by flipping its literal. normalize_bool_props runs them in that order: NOT row.active becomes
 * NOT (row.active = true), then row.active = false. Both passes use is_set_var_property to pick
 * the tests to touch.
 */
#include "core/engine/ir/bool_props.h"

#include <utility>
#include <variant>
#include <vector>

#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

const qa::BoolV* bool_literal(const qa::ExprE& expr) {
  const auto* value = std::get_if<qa::ValueE>(&expr.node);
  return value ? std::get_if<qa::BoolV>(&value->value) : nullptr;
}

qa::ExprE equals(qa::ExprE lhs, qa::ExprE rhs) {
  return qa::operation(qa::ComparisonOp::Equals, std::move(lhs), std::move(rhs));
}

qa::ExprE literal(bool value) { return qa::ValueE{qa::BoolV{value}}; }

// `op` with each operand replaced by fn(operand).
template <class Op, class Fn>
qa::ExprE map_operands(const Op& op, Fn fn) {
  Op out{op.op, {}};
  out.operands.reserve(op.operands.size());
  for (const qa::ExprE& operand : op.operands) out.operands.push_back(fn(operand));
  return out;
}

}  // namespace

// The object of the access must itself be a variable: with row in names, row.a qualifies but
// row.a.b does not, because its object is another property access.
bool is_set_var_property(const qa::ExprE& expr, NameLookup names) {
  const auto* general = std::get_if<qa::GeneralOpE>(&expr.node);
  if (!general) return false;
  const auto* access = std::get_if<qa::PropertyAccess>(&general->op);
  if (!access) return false;
  const auto* var = std::get_if<qa::VarE>(&(*access->object).node);
  return var && names.contains(var->name);
}

qa::ExprE make_bool_props_explicit(const qa::ExprE& expr, NameLookup names, bool boolean_position) {
  return ql::guarded_recursion([&]() -> qa::ExprE {
    if (const auto* cmp = std::get_if<qa::ComparisonOpE>(&expr.node)) {
      // Operands of a comparison are values, so false keeps row.active = true from growing into
      // (row.active = true) = true. A boolean operator nested in an operand still switches back to
      // true for its own operands.
      return map_operands(*cmp, [&](const qa::ExprE& o) { return make_bool_props_explicit(o, names, false); });
    }
    if (const auto* op = std::get_if<qa::BooleanOpE>(&expr.node)) {
      switch (op->op) {
        case qa::BooleanOp::And:
        case qa::BooleanOp::Or:
        case qa::BooleanOp::Xor:
        case qa::BooleanOp::Not:
          return map_operands(*op, [&](const qa::ExprE& o) { return make_bool_props_explicit(o, names, true); });
        case qa::BooleanOp::In:
        case qa::BooleanOp::StartsWith:
        case qa::BooleanOp::EndsWith:
        case qa::BooleanOp::Contains:
          return expr;
      }
    }
    if (boolean_position && is_set_var_property(expr, names)) return equals(expr, literal(true));
    return expr;
  });
}

std::optional<qa::ExprE> make_bool_props_explicit_opt(const std::optional<qa::ExprE>& expr, NameLookup names) {
  if (!expr) return std::nullopt;
  return make_bool_props_explicit(*expr, names, true);
}

qa::ExprE push_not_into_bool_props(const qa::ExprE& expr, NameLookup names) {
  return ql::guarded_recursion([&]() -> qa::ExprE {
    auto push_not = [&](const qa::ExprE& operand) { return push_not_into_bool_props(operand, names); };
    if (const auto* cmp = std::get_if<qa::ComparisonOpE>(&expr.node)) return map_operands(*cmp, push_not);
    const auto* op = std::get_if<qa::BooleanOpE>(&expr.node);
    if (!op) return expr;
    switch (op->op) {
      case qa::BooleanOp::And:
      case qa::BooleanOp::Or:
      case qa::BooleanOp::Xor:
        return map_operands(*op, push_not);
      case qa::BooleanOp::In:
      case qa::BooleanOp::StartsWith:
      case qa::BooleanOp::EndsWith:
      case qa::BooleanOp::Contains:
        return expr;
      case qa::BooleanOp::Not:
        break;
    }
    const qa::ExprE& inner = op->operands.front();
    if (const auto* inner_not = std::get_if<qa::BooleanOpE>(&inner.node);
        inner_not && inner_not->op == qa::BooleanOp::Not) {
      // Both NOTs go at once and the walk resumes beneath them, so of three in a row one is left
      // for the next call to handle.
      return push_not_into_bool_props(inner_not->operands.front(), names);
    }
    if (const auto* eq = std::get_if<qa::ComparisonOpE>(&inner.node); eq && eq->op == qa::ComparisonOp::Equals) {
      const qa::ExprE& lhs = eq->operands[0];
      const qa::ExprE& rhs = eq->operands[1];
      // The literal may stand on either side and keeps its place: NOT (true = row.active) becomes
      // false = row.active.
      if (const qa::BoolV* flag = bool_literal(rhs); flag && is_set_var_property(lhs, names)) {
        return equals(lhs, literal(!flag->value));
      }
      if (const qa::BoolV* flag = bool_literal(lhs); flag && is_set_var_property(rhs, names)) {
        return equals(literal(!flag->value), rhs);
      }
    }
    // Matters when this pass runs without the first one; after make_bool_props_explicit a property
    // test under a NOT is already a comparison.
    if (is_set_var_property(inner, names)) return equals(inner, literal(false));
    // The NOT stays and is not distributed over AND or OR; only what lies under it is rewritten.
    return qa::operation(qa::BooleanOp::Not, push_not_into_bool_props(inner, names));
  });
}

std::optional<qa::ExprE> normalize_bool_props(const std::optional<qa::ExprE>& where, NameLookup names) {
  if (!where) return std::nullopt;
  return push_not_into_bool_props(make_bool_props_explicit(*where, names, true), names);
}

}  // namespace nuxo::core
