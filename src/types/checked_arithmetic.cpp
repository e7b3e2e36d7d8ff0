/*
 * Computes 64-bit integer operations so that a result that does not fit, or a zero divisor, comes
 * back as a fault instead of undefined behaviour.
 */
#include "types/checked_arithmetic.h"

#include <limits>

namespace nuxo::types {

namespace {

constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();

}  // namespace

Result<std::int64_t, IntegerFault> checked_integer(IntegerOp op, std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  switch (op) {
    case IntegerOp::Add:
      // The builtin returns true when the exact result does not fit, so `r` is returned only when
      // it is exact.
      if (__builtin_add_overflow(a, b, &r)) return Err(IntegerFault::Overflow);
      return r;
    case IntegerOp::Sub:
      if (__builtin_sub_overflow(a, b, &r)) return Err(IntegerFault::Overflow);
      return r;
    case IntegerOp::Mul:
      if (__builtin_mul_overflow(a, b, &r)) return Err(IntegerFault::Overflow);
      return r;
    case IntegerOp::Div:
      if (b == 0) return Err(IntegerFault::DivisionByZero);
      // The quotient would be 2^63, one more than the largest signed value.
      if (a == kSmallest && b == -1) return Err(IntegerFault::Overflow);
      return a / b;
    case IntegerOp::Mod:
      if (b == 0) return Err(IntegerFault::ModuloByZero);
      if (b == -1) return std::int64_t{0};  // a % -1 traps for the smallest a
      return a % b;
  }
  return Err(IntegerFault::Overflow);
}

Result<std::int64_t, IntegerFault> checked_negation(std::int64_t a) {
  if (a == kSmallest) return Err(IntegerFault::Overflow);
  return -a;
}

}  // namespace nuxo::types
