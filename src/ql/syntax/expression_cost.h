#pragma once
// How deep a statement's expressions may nest. The engine compiles an
// expression to SQL whose depth is bounded; each form of expression takes a
// share of that bound per level: about the levels of SQL expression one level
// of the form compiles to. An expression whose deepest path costs more than
// the budget is refused before it is lowered: by the parsers as soon as the
// levels they have entered cost more, by the analyzer over the whole tree.

#include <cstddef>

#include "ql/syntax/expression.h"

namespace nuxo::ql::syntax {

// What the levels on the deepest path of a statement's expression may cost
// together: the engine's 1,000 levels, less what the clause around the
// expression adds.
inline constexpr std::size_t kExpressionDepthBudget = 960;

// Levels of SQL expression one level of each form compiles to, measured
// with the operands that compile deepest (properties and variables rather
// than constants, which fold).
inline constexpr std::size_t kLeafCost = 1;         // a variable, literal, parameter or pattern
inline constexpr std::size_t kCollectionCost = 1;   // list and map literals
inline constexpr std::size_t kCaseCost = 2;
inline constexpr std::size_t kFunctionCost = 2;
inline constexpr std::size_t kSubqueryCost = 20;    // comprehensions, quantifiers, EXISTS
inline constexpr std::size_t kPropertyCost = 13;    // .name
inline constexpr std::size_t kIndexCost = 14;       // [index], [from..to]
inline constexpr std::size_t kNullTestCost = 4;     // IS [NOT] NULL
inline constexpr std::size_t kLabelTestCost = 4;

// The cost of one level of an operation (a chain of one boolean operator
// counts once: its links after the first cost nothing).
std::size_t infix_level_cost(InfixOperator op);
std::size_t prefix_level_cost(PrefixOperator op);

// The cost of one level of `expression` (parentheses cost nothing).
std::size_t expression_level_cost(const Expression& expression);

}  // namespace nuxo::ql::syntax
