#pragma once
// What is wrong with the branches of a UNION taken together, beyond what the
// analysis of each branch finds: a branch that writes, or branches that
// return different columns.

#include <optional>

#include "ql/analyzer/semantic_error.h"
#include "ql/syntax/atom.h"
#include "ql/syntax/query.h"

namespace nuxo::ql::analyzer {

// The first such finding of `query`, none when its branches fit together.
// Columns are compared only where every name of both branches is certain
// (an alias or a returned variable); the others are compared when the
// result is built.
std::optional<SemanticError> union_branches_error(const syntax::RegularQuery& query);

}  // namespace nuxo::ql::analyzer
