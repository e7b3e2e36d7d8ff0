#include "core/engine/ir/arith_folding.h"

#include <cmath>
#include <limits>
#include <variant>

#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();

bool is_null(const PrimV& v) { return std::holds_alternative<NullV>(v); }

// IntV(i) is i as a double; FloatV(f) is f; nothing else is a number.
std::optional<double> float_view(const PrimV& v) {
  if (const auto* i = std::get_if<IntV>(&v)) return static_cast<double>(i->value);
  if (const auto* f = std::get_if<FloatV>(&v)) return f->value;
  return std::nullopt;
}

std::optional<PrimV> checked_int(ConstArithOp op, std::int64_t l, std::int64_t r) {
  std::int64_t out = 0;
  switch (op) {
    case ConstArithOp::Plus:
      if (__builtin_add_overflow(l, r, &out)) return std::nullopt;
      return IntV{out};
    case ConstArithOp::Minus:
      if (__builtin_sub_overflow(l, r, &out)) return std::nullopt;
      return IntV{out};
    case ConstArithOp::Mul:
      if (__builtin_mul_overflow(l, r, &out)) return std::nullopt;
      return IntV{out};
    case ConstArithOp::Div:
    case ConstArithOp::Mod:
      // Truncating division and remainder; division by zero and the one
      // overflowing pair are left to run time.
      if (r == 0 || (l == kMinInt && r == -1)) return std::nullopt;
      return IntV{op == ConstArithOp::Div ? l / r : l % r};
    case ConstArithOp::Pow: return FloatV{std::pow(static_cast<double>(l), static_cast<double>(r))};
  }
  return std::nullopt;
}

std::optional<PrimV> float_op(ConstArithOp op, double l, double r) {
  switch (op) {
    case ConstArithOp::Plus: return FloatV{l + r};
    case ConstArithOp::Minus: return FloatV{l - r};
    case ConstArithOp::Mul: return FloatV{l * r};
    case ConstArithOp::Div:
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
  return ConstArithOp::Plus;
}

}  // namespace

std::optional<PrimV> fold_const_arith(const ql::analyzer::ExprE& expr) {
  using namespace ql::analyzer;
  if (const auto* literal = std::get_if<ValueE>(&expr.node)) return literal->value;
  const auto* arith = std::get_if<ArithmeticE>(&expr.node);
  if (arith == nullptr) return std::nullopt;
  return ql::guarded_recursion([&]() -> std::optional<PrimV> {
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
    if (i->value == kMinInt) return std::nullopt;
    return IntV{-i->value};
  }
  if (const auto* f = std::get_if<FloatV>(&v)) return FloatV{-f->value};
  return std::nullopt;
}

std::optional<PrimV> fold_const_binary(ConstArithOp op, const PrimV& l, const PrimV& r) {
  if (is_null(l) || is_null(r)) return NullV{};
  const auto* li = std::get_if<IntV>(&l);
  const auto* ri = std::get_if<IntV>(&r);
  if (li && ri) return checked_int(op, li->value, ri->value);
  const std::optional<double> lf = float_view(l);
  const std::optional<double> rf = float_view(r);
  if (!lf || !rf) return std::nullopt;
  return float_op(op, *lf, *rf);
}

}  // namespace nuxo::core
