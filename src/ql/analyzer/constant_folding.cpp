#include "ql/analyzer/constant_folding.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace nuxo::ql::analyzer {
namespace {

using E = SemanticError;
using Integer = AtomicKind::Integer;
using Real = AtomicKind::Real;

constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLargestExponent = 4294967295;

std::optional<std::int64_t> checked_power(std::int64_t base, std::int64_t exponent) {
  std::int64_t result = 1;
  while (exponent > 0) {
    if ((exponent & 1) != 0 && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
    exponent >>= 1;
    if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
  }
  return result;
}

std::optional<std::int64_t> fold_integer(AnalysisContext& context, ArithmeticOp op, std::int64_t a, std::int64_t b,
                                         const ExpressionContext& at) {
  std::int64_t r = 0;
  bool overflow = false;
  switch (op) {
    case ArithmeticOp::Plus: overflow = __builtin_add_overflow(a, b, &r); break;
    case ArithmeticOp::Minus: overflow = __builtin_sub_overflow(a, b, &r); break;
    case ArithmeticOp::Mul: overflow = __builtin_mul_overflow(a, b, &r); break;
    case ArithmeticOp::Div:
      if (b == 0) {
        context.errors.push_back({E::IntegerDivisionByZero{at}});
        return std::nullopt;
      }
      overflow = a == kSmallest && b == -1;
      if (!overflow) r = a / b;
      break;
    case ArithmeticOp::Mod:
      if (b == 0) {
        context.errors.push_back({E::IntegerModuloByZero{at}});
        return std::nullopt;
      }
      overflow = a == kSmallest && b == -1;
      if (!overflow) r = a % b;
      break;
    case ArithmeticOp::Pow: {
      auto p = b < 0 || b > kLargestExponent ? std::nullopt : checked_power(a, b);
      overflow = !p;
      if (p) r = *p;
      break;
    }
    case ArithmeticOp::Neg: break;  // not a binary operator
  }
  if (overflow) {
    context.errors.push_back({E::IntegerNumericOverflow{at}});
    return std::nullopt;
  }
  return r;
}

double fold_real(AnalysisContext& context, ArithmeticOp op, double a, double b, const ExpressionContext& at) {
  double r = 0.0;
  switch (op) {
    case ArithmeticOp::Plus: r = a + b; break;
    case ArithmeticOp::Minus: r = a - b; break;
    case ArithmeticOp::Mul: r = a * b; break;
    case ArithmeticOp::Div:
      if (b == 0.0) {
        context.errors.push_back({E::RealDivideByZero{at}});
        return std::numeric_limits<double>::quiet_NaN();
      }
      r = a / b;
      break;
    case ArithmeticOp::Mod:
      if (b == 0.0) {
        context.errors.push_back({E::RealModuloByZero{at}});
        return std::numeric_limits<double>::quiet_NaN();
      }
      r = std::fmod(a, b);
      break;
    case ArithmeticOp::Pow: r = std::pow(a, b); break;
    case ArithmeticOp::Neg: break;  // not a binary operator
  }
  if (!std::isfinite(r)) context.errors.push_back({E::RealNumericOverflow{at}});
  return r;
}

// The expected kinds where either number would do.
std::vector<InferredType> numbers() { return {InferredType::real(), InferredType::integer()}; }

}  // namespace

InferredType analyze_arithmetic(AnalysisContext& context, ArithmeticOp op, const ExpressionAnalysis& lhs,
                                const ExpressionAnalysis& rhs, const ExpressionContext& operation) {
  auto mismatch = [&](std::vector<InferredType> kinds, const ExpressionAnalysis& operand) {
    report_type_mismatch(context, std::move(kinds), operand.kind, operation, operand.context);
  };

  const auto* li = atomic_if<Integer>(lhs.kind);
  const auto* lr = atomic_if<Real>(lhs.kind);
  const auto* ri = atomic_if<Integer>(rhs.kind);
  const auto* rr = atomic_if<Real>(rhs.kind);
  const bool ld = holds<InferredType::Dyn>(lhs.kind);
  const bool rd = holds<InferredType::Dyn>(rhs.kind);

  if (ld) {
    if (rd) return InferredType::dyn();
    if (ri != nullptr) return InferredType::integer();
    if (rr != nullptr) return InferredType::real();
    mismatch(numbers(), rhs);
    return InferredType::dyn();
  }
  if (li != nullptr) {
    if (ri != nullptr) {
      if (!li->value || !ri->value) return InferredType::integer();
      return InferredType::integer(fold_integer(context, op, *li->value, *ri->value, operation));
    }
    if (!rd) mismatch({InferredType::integer()}, rhs);
    return InferredType::integer();
  }
  if (lr != nullptr) {
    if (rr != nullptr) {
      if (!lr->value || !rr->value) return InferredType::real();
      return InferredType::real(fold_real(context, op, *lr->value, *rr->value, operation));
    }
    if (!rd) mismatch({InferredType::real()}, rhs);
    return InferredType::real();
  }
  if (ri != nullptr) {
    mismatch({InferredType::integer()}, lhs);
    return InferredType::integer();
  }
  if (rr != nullptr) {
    mismatch({InferredType::real()}, lhs);
    return InferredType::real();
  }
  mismatch(numbers(), lhs);
  if (!rd) mismatch(numbers(), rhs);
  return InferredType::dyn();
}

InferredType analyze_negation(AnalysisContext& context, const ExpressionAnalysis& operand,
                              const ExpressionContext& operation) {
  if (const auto* i = atomic_if<Integer>(operand.kind)) {
    if (!i->value) return InferredType::integer();
    if (*i->value == kSmallest) {
      context.errors.push_back({E::IntegerNumericOverflow{operation}});
      return InferredType::integer();
    }
    return InferredType::integer(-*i->value);
  }
  if (const auto* r = atomic_if<Real>(operand.kind)) {
    if (!r->value) return InferredType::real();
    return InferredType::real(-*r->value);
  }
  if (!holds<InferredType::Dyn>(operand.kind)) {
    report_type_mismatch(context, numbers(), operand.kind, operation, operand.context);
  }
  return InferredType::dyn();
}

}  // namespace nuxo::ql::analyzer
