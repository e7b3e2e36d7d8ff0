#pragma once
// Folding a WITH into the RETURN that follows it in the same block, so that
// one projection produces the result: RETURN items over the WITH's aliases
// are rewritten over the aliased expressions, and the WITH's SKIP, LIMIT and
// ORDER BY move into the RETURN where that keeps the result.

#include <optional>

#include "ql/analyzer/clause.h"

namespace nuxo::core {

struct FusedProjection {
  std::optional<ql::analyzer::With> with;  // absent when the RETURN took it over
  ql::analyzer::Return ret;
};

// The RETURN rewritten over the WITH, and the WITH when it must still be
// lowered; both unchanged when they cannot be fused.
// REQUIRES: the WITH is not DISTINCT.
FusedProjection fuse_with_into_return(const ql::analyzer::With& with, const ql::analyzer::Return& ret);

}  // namespace nuxo::core
