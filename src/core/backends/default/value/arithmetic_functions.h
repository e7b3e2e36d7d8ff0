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

}  // namespace nuxo::core
