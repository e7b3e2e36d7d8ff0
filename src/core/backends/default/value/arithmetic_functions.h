#pragma once
// Cypher arithmetic on SQL values where SQLite's operators differ: addition
// that concatenates strings and lists and adds durations to temporal values;
// integer results that are exact or fail ("Integer numeric overflow",
// "Integer division by zero", "Integer modulo by zero") through
// types/checked_arithmetic.h; float results with IEEE infinities and NaN;
// power, square root and rounding. Operands other than numbers (and, for +,
// strings and lists; for +, -, * and /, temporal values) fail with the
// operator's type error; a null operand gives NULL first.

#include "core/backends/default/value/function_frame.h"
#include "types/sql_value.h"

namespace nuxo::core {

// a + b by Cypher rules (the body of nuxo_cypher_plus).
FunctionResult cypher_add(const types::SqlValueRef& a, const types::SqlValueRef& b);

FunctionResult cypher_plus(SqlArgs args, int param);
// Left fold of cypher_add over any number of arguments.
FunctionResult cypher_plus_chain(SqlArgs args, int param);
FunctionResult cypher_div(SqlArgs args, int param);
FunctionResult cypher_pow(SqlArgs args, int param);
FunctionResult cypher_sqrt(SqlArgs args, int param);
// One argument (precision 0) or two.
FunctionResult cypher_round(SqlArgs args, int param);

// a - b and a * b (`param` the TemporalOp Sub or Mul): NULL for a null
// operand, temporal arithmetic for a temporal one, numbers otherwise.
FunctionResult cypher_sub_mul(SqlArgs args, int param);
// -a: NULL for null, exact for an integer (the smallest fails), the float with
// its sign flipped (-0.0 for 0.0), a duration negated.
FunctionResult cypher_neg(SqlArgs args, int param);
// The single-call form of the CASE template of ceil() over SQLite's CAST to
// INTEGER: it gives exactly what the template gives.
FunctionResult cypher_ceil(SqlArgs args, int param);

// a % b: NULL for a null operand; the integer remainder when both operands
// are integers; otherwise the floating remainder with the sign of the
// dividend (7.5 % 2 is 1.5, -7.5 % 2 is -1.5).
FunctionResult cypher_mod(SqlArgs args, int param);

// One step of sum(): `total` (NULL before the first value) plus a non-null
// `value`. Numbers add as + adds them, durations as durations; anything else,
// or a number beside a duration, fails.
FunctionResult sum_step(const types::SqlValueRef& total, const types::SqlValueRef& value);

}  // namespace nuxo::core
