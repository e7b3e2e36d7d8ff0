#pragma once
// How deep a statement's expressions may nest. The engine compiles an
// expression to SQL whose depth is bounded; each form of expression takes a
// share of that bound per level: about the levels of SQL expression one level
// of the form compiles to. An expression whose deepest path costs more than
// the budget is refused before it is lowered.

#include <cstddef>

#include "ql/syntax/expression.h"

namespace nuxo::ql::analyzer {

// What the levels on the deepest path of a statement's expression may cost
// together: the engine's 1,000 levels, less what the clause around the
// expression adds.
inline constexpr std::size_t kExpressionDepthBudget = 960;

// The cost of one level of `expression` (parentheses cost nothing).
std::size_t expression_level_cost(const syntax::Expression& expression);

}  // namespace nuxo::ql::analyzer
