#pragma once
// Whether a MATCH's WHERE calls an aggregate function. The walk covers the
// operands of comparisons, AND, OR, NOT and arithmetic, CASE, aliases,
// comprehensions, the general operators, the arguments of other calls and
// the inline properties and hop bounds of pattern predicates; string and
// list operators, list and map literals and EXISTS are not entered.

#include "core/engine/ir/functions.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {

bool contains_aggregate_call(const ql::analyzer::ExprE& expr, const FunctionRegistry& registry);

}  // namespace nuxo::core
