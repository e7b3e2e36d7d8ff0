/*
 * Computes the value of arithmetic over literals before the statement runs. fold_const_arith works
 * from the leaves up and hands the values to fold_const_neg or fold_const_binary; the latter
 * settles null first, then integer pairs, then pairs with a float. A nullopt from one operand ends
 * the whole fold, so an expression above a faulting part is not constant either.
 */
#include "core/engine/ir/arith_folding.h"

#include <cmath>
#include <variant>

#include "ql/support/stack_guard.h"
#include "types/checked_arithmetic.h"

namespace nuxo::core {
namespace {

bool is_null(const PrimV& v) { return std::holds_alternative<NullV>(v); }

// IntV(i) is i as a double; FloatV(f) is f; nothing else is a number.
std::optional<double> float_view(const PrimV& v) {
  // Integers beyond 2^53 may be rounded here, which is why fold_const_binary takes a pair of
  // integers before it asks for this view.
  if (const auto* i = std::get_if<IntV>(&v)) return static_cast<double>(i->value);
  if (const auto* f = std::get_if<FloatV>(&v)) return f->value;
  return std::nullopt;
}

// A fault (overflow, division or modulo by zero) is not constant: the
// statement fails with it at run time, through the same routine.
std::optional<PrimV> checked_int(ConstArithOp op, std::int64_t l, std::int64_t r) {
  types::IntegerOp integer_op = types::IntegerOp::Add;
  switch (op) {
    case ConstArithOp::Plus: integer_op = types::IntegerOp::Add; break;
    case ConstArithOp::Minus: integer_op = types::IntegerOp::Sub; break;
    case ConstArithOp::Mul: integer_op = types::IntegerOp::Mul; break;
    case ConstArithOp::Div: integer_op = types::IntegerOp::Div; break;
    case ConstArithOp::Mod: integer_op = types::IntegerOp::Mod; break;
    // A power of two integers is a float: 2 ^ 3 folds to 8.0 and does not go through the checked
    // routine.
    case ConstArithOp::Pow: return FloatV{std::pow(static_cast<double>(l), static_cast<double>(r))};
  }
  auto result = types::checked_integer(integer_op, l, r);
  if (!result) return std::nullopt;
  return IntV{*result};
}

std::optional<PrimV> float_op(ConstArithOp op, double l, double r) {
  switch (op) {
    case ConstArithOp::Plus: return FloatV{l + r};
    case ConstArithOp::Minus: return FloatV{l - r};
    case ConstArithOp::Mul: return FloatV{l * r};
    case ConstArithOp::Div:
      // This catches -0.0 too, as it compares equal to 0.0. A float result that is too large is
      // not refused and folds to infinity.
      if (r == 0.0) return std::nullopt;
      return FloatV{l / r};
    case ConstArithOp::Mod: return std::nullopt;  // integers only
    case ConstArithOp::Pow: return FloatV{std::pow(l, r)};
  }
  return std::nullopt;
}

ConstArithOp binary_op(ql::analyzer::ArithmeticOp op) {
  using ql::analyzer::ArithmeticOp;
  switch (op) {
    case ArithmeticOp::Plus: return ConstArithOp::Plus;
    case ArithmeticOp::Minus: return ConstArithOp::Minus;
    case ArithmeticOp::Mul: return ConstArithOp::Mul;
    case ArithmeticOp::Div: return ConstArithOp::Div;
    case ArithmeticOp::Mod: return ConstArithOp::Mod;
    case ArithmeticOp::Pow: return ConstArithOp::Pow;
    case ArithmeticOp::Neg: break;  // unary, handled by the caller
  }
  // fold_const_arith returns for Neg before it gets here. A new ArithmeticOp needs its own case
  // above, or it would fold as a sum.
  return ConstArithOp::Plus;
}

}  // namespace

std::optional<PrimV> fold_const_arith(const ql::analyzer::ExprE& expr) {
  using namespace ql::analyzer;
  if (const auto* literal = std::get_if<ValueE>(&expr.node)) return literal->value;
  const auto* arith = std::get_if<ArithmeticE>(&expr.node);
  if (arith == nullptr) return std::nullopt;
  return ql::guarded_recursion([&]() -> std::optional<PrimV> {
    // For 1 + 2 * 3 the left side gives 1, the right side folds to 6, and the result is 7. Both
    // sides must fold before null is considered, so null + n.age is not constant.
    std::optional<PrimV> lhs = fold_const_arith(arith->operands[0]);
    if (!lhs) return std::nullopt;
    if (arith->op == ArithmeticOp::Neg) return fold_const_neg(*lhs);
    std::optional<PrimV> rhs = fold_const_arith(arith->operands[1]);
    if (!rhs) return std::nullopt;
    return fold_const_binary(binary_op(arith->op), *lhs, *rhs);
  });
}

std::optional<PrimV> fold_const_neg(const PrimV& v) {
  if (is_null(v)) return NullV{};
  if (const auto* i = std::get_if<IntV>(&v)) {
    auto negated = types::checked_negation(i->value);
    if (!negated) return std::nullopt;
    return IntV{*negated};
  }
  if (const auto* f = std::get_if<FloatV>(&v)) return FloatV{-f->value};
  return std::nullopt;
}

std::optional<PrimV> fold_const_binary(ConstArithOp op, const PrimV& l, const PrimV& r) {
  if (is_null(l) || is_null(r)) return NullV{};
  const auto* li = std::get_if<IntV>(&l);
  const auto* ri = std::get_if<IntV>(&r);
  // Keeps integer pairs exact by deciding them before any conversion to double.
  if (li && ri) return checked_int(op, li->value, ri->value);
  const std::optional<double> lf = float_view(l);
  const std::optional<double> rf = float_view(r);
  if (!lf || !rf) return std::nullopt;
  return float_op(op, *lf, *rf);
}

}  // namespace nuxo::core
