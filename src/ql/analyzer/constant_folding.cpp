/*
 * Infers the type of an arithmetic operation or a negation from its operands' types, and computes
 * the value when the operands are known constants. Powers go to analyze_power; for the other
 * operators two known integers go to fold_integer and two known reals to fold_real. Mismatches and
 * failed folds are recorded in the context, yet a type still comes back, so the analysis of the
 * surrounding expression can go on. The operands' trees are left alone.
 */
#include "ql/analyzer/constant_folding.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "types/checked_arithmetic.h"

namespace nuxo::ql::analyzer {
namespace {

using Integer = AtomicKind::Integer;
using Real = AtomicKind::Real;

// A fault is recorded and gives no value: 1 / 0 adds IntegerDivisionByZero, and analyze_arithmetic
// then returns an integer whose value is unknown.
std::optional<std::int64_t> fold_integer(AnalysisContext& context, ArithmeticOp op, std::int64_t a, std::int64_t b,
                                         const ExpressionContext& at) {
  types::IntegerOp integer_op = types::IntegerOp::Add;
  switch (op) {
    case ArithmeticOp::Plus: integer_op = types::IntegerOp::Add; break;
    case ArithmeticOp::Minus: integer_op = types::IntegerOp::Sub; break;
    case ArithmeticOp::Mul: integer_op = types::IntegerOp::Mul; break;
    case ArithmeticOp::Div: integer_op = types::IntegerOp::Div; break;
    case ArithmeticOp::Mod: integer_op = types::IntegerOp::Mod; break;
    case ArithmeticOp::Pow:  // always a float: analyze_power
    case ArithmeticOp::Neg: return std::nullopt;  // not a binary operator
  }
  auto r = types::checked_integer(integer_op, a, b);
  if (r) return *r;
  switch (r.error()) {
    case types::IntegerFault::DivisionByZero: context.errors.push_back({SemanticError::IntegerDivisionByZero{at}}); break;
    case types::IntegerFault::ModuloByZero: context.errors.push_back({SemanticError::IntegerModuloByZero{at}}); break;
    case types::IntegerFault::Overflow: context.errors.push_back({SemanticError::IntegerNumericOverflow{at}}); break;
  }
  return std::nullopt;
}

// Unlike fold_integer, this returns a number even after a fault, so the type keeps a value that
// may be infinite or NaN.
double fold_real(AnalysisContext& context, ArithmeticOp op, double a, double b, const ExpressionContext& at) {
  double r = 0.0;
  switch (op) {
    case ArithmeticOp::Plus: r = a + b; break;
    case ArithmeticOp::Minus: r = a - b; break;
    case ArithmeticOp::Mul: r = a * b; break;
    case ArithmeticOp::Div:
      // Also true for -0.0. The early return keeps the finiteness test below from adding an
      // overflow to the same operation: 1.0 / 0.0 is reported once.
      if (b == 0.0) {
        context.errors.push_back({SemanticError::RealDivideByZero{at}});
        return std::numeric_limits<double>::quiet_NaN();
      }
      r = a / b;
      break;
    case ArithmeticOp::Mod:
      if (b == 0.0) {
        context.errors.push_back({SemanticError::RealModuloByZero{at}});
        return std::numeric_limits<double>::quiet_NaN();
      }
      r = std::fmod(a, b);
      break;
    case ArithmeticOp::Pow: r = std::pow(a, b); break;
    case ArithmeticOp::Neg: break;  // not a binary operator
  }
  // Catches results beyond the range of a double: 1e308 * 10.0 is infinite.
  if (!std::isfinite(r)) context.errors.push_back({SemanticError::RealNumericOverflow{at}});
  return r;
}

// The expected kinds where either number would do.
std::vector<InferredType> numbers() { return {InferredType::real(), InferredType::integer()}; }

// A number operand as a float: present for Integer and Real, its value when known.
struct FloatView {
  std::optional<double> value;
};
// The two optionals mean different things: no view is an operand not known to be a number, dyn
// included, while a view without a value is a number whose value is unknown. The integer constant
// 2 gives 2.0.
std::optional<FloatView> float_view(const InferredType& kind) {
  if (const auto* i = atomic_if<Integer>(kind)) {
    if (!i->value) return FloatView{};
    return FloatView{static_cast<double>(*i->value)};
  }
  if (const auto* r = atomic_if<Real>(kind)) return FloatView{r->value};
  return std::nullopt;
}

// a ^ b is a float for every pair of numbers, integers included.
InferredType analyze_power(AnalysisContext& context, const ExpressionAnalysis& lhs, const ExpressionAnalysis& rhs,
                           const ExpressionContext& operation) {
  const std::optional<FloatView> l = float_view(lhs.kind);
  const std::optional<FloatView> r = float_view(rhs.kind);
  const bool ld = holds<InferredType::Dyn>(lhs.kind);
  const bool rd = holds<InferredType::Dyn>(rhs.kind);
  if (!l && !ld) report_type_mismatch(context, numbers(), lhs.kind, operation, lhs.context);
  if (!r && !rd) report_type_mismatch(context, numbers(), rhs.kind, operation, rhs.context);
  // One operand that is not dyn is enough for a real result, even if it was just reported as a
  // mismatch.
  if (ld && rd) return InferredType::dyn();
  // Folds only when both values are known: 2 ^ 3 becomes the real 8.0.
  if (l && r && l->value && r->value) return InferredType::real(fold_real(context, ArithmeticOp::Pow, *l->value, *r->value, operation));
  return InferredType::real();
}

}  // namespace

// Branches on the left operand first: dyn, integer, real, then anything else. Integers and reals
// do not mix here: 1 + 2.0 reports the right operand and yields an integer.
InferredType analyze_arithmetic(AnalysisContext& context, ArithmeticOp op, const ExpressionAnalysis& lhs,
                                const ExpressionAnalysis& rhs, const ExpressionContext& operation) {
  if (op == ArithmeticOp::Pow) return analyze_power(context, lhs, rhs, operation);
  auto mismatch = [&](std::vector<InferredType> kinds, const ExpressionAnalysis& operand) {
    report_type_mismatch(context, std::move(kinds), operand.kind, operation, operand.context);
  };

  const auto* li = atomic_if<Integer>(lhs.kind);
  const auto* lr = atomic_if<Real>(lhs.kind);
  const auto* ri = atomic_if<Integer>(rhs.kind);
  const auto* rr = atomic_if<Real>(rhs.kind);
  const bool ld = holds<InferredType::Dyn>(lhs.kind);
  const bool rd = holds<InferredType::Dyn>(rhs.kind);

  // A dyn left operand takes the type of a number on the right, so dyn + 1 is an integer.
  if (ld) {
    if (rd) return InferredType::dyn();
    if (ri != nullptr) return InferredType::integer();
    if (rr != nullptr) return InferredType::real();
    mismatch(numbers(), rhs);
    return InferredType::dyn();
  }
  if (li != nullptr) {
    if (ri != nullptr) {
      // With one value unknown there is nothing to compute, and only the type is passed on.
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
  // The left operand is neither a number nor dyn here, so the right one sets the expected type and
  // the left one is reported.
  if (ri != nullptr) {
    mismatch({InferredType::integer()}, lhs);
    return InferredType::integer();
  }
  if (rr != nullptr) {
    mismatch({InferredType::real()}, lhs);
    return InferredType::real();
  }
  mismatch(numbers(), lhs);
  // Both sides can be reported: 'a' * true gives two mismatches.
  if (!rd) mismatch(numbers(), rhs);
  return InferredType::dyn();
}

InferredType analyze_negation(AnalysisContext& context, const ExpressionAnalysis& operand,
                              const ExpressionContext& operation) {
  if (const auto* i = atomic_if<Integer>(operand.kind)) {
    if (!i->value) return InferredType::integer();
    auto negated = types::checked_negation(*i->value);
    // The smallest 64-bit integer, -9223372036854775808, has no positive counterpart, so negating
    // it overflows.
    if (!negated) {
      context.errors.push_back({SemanticError::IntegerNumericOverflow{operation}});
      return InferredType::integer();
    }
    return InferredType::integer(*negated);
  }
  if (const auto* r = atomic_if<Real>(operand.kind)) {
    if (!r->value) return InferredType::real();
    // Changing the sign of a double cannot overflow, so no check is needed.
    return InferredType::real(-*r->value);
  }
  // A dyn operand may prove to be a number when the query runs, so it is not reported.
  if (!holds<InferredType::Dyn>(operand.kind)) {
    report_type_mismatch(context, numbers(), operand.kind, operation, operand.context);
  }
  return InferredType::dyn();
}

}  // namespace nuxo::ql::analyzer
