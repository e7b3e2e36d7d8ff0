#pragma once
// Inline property values that the pattern filter does not take as operands
// (a list element r[1], a function call, an arithmetic of variables, ...)
// move from a MATCH pattern to the clause's WHERE as v.k = value: openCypher
// gives the two spellings one meaning, and the WHERE lowering plans such an
// equality as a lookup by the row's value.

#include <vector>

#include "ql/analyzer/clause.h"

namespace nuxo::core {

// The clauses with each MATCH and OPTIONAL MATCH rewritten so: the moved
// equalities come first in the WHERE, in pattern order, then the WHERE as
// written. Elements without a variable and variable-length relationships
// keep their maps (their lowering reports what it cannot take).
std::vector<ql::analyzer::Clause> computed_inline_props_to_where(std::vector<ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
