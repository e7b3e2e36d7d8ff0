#pragma once
// Cypher's integer arithmetic: the exact 64-bit result or the fault that ends
// the statement, never a float stand-in. Constant folding and the run-time
// SQL functions both compute through these, so a folded expression and the
// same expression over row values agree.

#include <cstdint>
#include <limits>
#include <optional>

#include "types/result.h"

namespace nuxo::types {

enum class IntegerOp : std::uint8_t { Add, Sub, Mul, Div, Mod };

enum class IntegerFault : std::uint8_t { Overflow, DivisionByZero, ModuloByZero };

// a op b. Division truncates toward zero and the remainder takes the sign of
// the dividend; the smallest integer divided by -1 overflows, its remainder
// by -1 is 0.
[[nodiscard]] Result<std::int64_t, IntegerFault> checked_integer(IntegerOp op, std::int64_t a, std::int64_t b);

// -a: the smallest integer has no negation.
[[nodiscard]] Result<std::int64_t, IntegerFault> checked_negation(std::int64_t a);

// u as a signed integer when it fits; JSON readers hand over the integers
// above the largest signed one as unsigned.
[[nodiscard]] inline std::optional<std::int64_t> checked_signed(std::uint64_t u) {
  if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(u);
}

}  // namespace nuxo::types
