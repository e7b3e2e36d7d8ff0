#pragma once
// A MATCH key computed from a row: an arithmetic of row fields, number
// constants and number parameters, taken by the bound-row lookups when every
// row's value is one they compare as Cypher's equality does.

#include <optional>

#include "core/backends/default/runtime/bound_row_source.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {

// `expr` built with +, -, * and unary - over at least one row field, number
// constants and number parameters, as a computed bound value; none for any
// other expression, for a bound source (rows unknown), and when a row has an
// operand that is not a number or null, or a value (the operands' too) not
// within 2^53: such rows could fail or compare as doubles, which the
// staged road does as Cypher says.
std::optional<BoundValue> row_arithmetic_key(const ql::analyzer::ExprE& expr, const BoundRowPrefix& prefix);

}  // namespace nuxo::core
