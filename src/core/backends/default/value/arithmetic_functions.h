#pragma once
// Cypher arithmetic on SQL values where SQLite's operators differ: addition
// that concatenates strings and lists, adds durations to temporal values and
// falls back to floats on integer overflow; division with infinities and NaN;
// power, square root and rounding.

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

// The single-call forms of SQL templates, for operands that a template would
// repeat: each gives exactly what its template gives.
// a - b and a * b (`param` the TemporalOp Sub or Mul): NULL for a null
// operand, temporal arithmetic for a temporal one, SQLite's - and * else.
FunctionResult cypher_sub_mul(SqlArgs args, int param);
// The CASE template of ceil() over SQLite's CAST to INTEGER.
FunctionResult cypher_ceil(SqlArgs args, int param);

// a % b: NULL for a null operand; SQLite's remainder when both operands are
// integers (NULL for a zero divisor); otherwise the floating remainder with
// the sign of the dividend (7.5 % 2 is 1.5, -7.5 % 2 is -1.5).
FunctionResult cypher_mod(SqlArgs args, int param);

}  // namespace nuxo::core
