#pragma once
// Top-k pushdown between two blocks of a staged statement: a WITH followed by
// a block that only returns, sorts and limits takes over the RETURN's order
// and limit, so that it carries only the rows the RETURN can keep. The RETURN
// still sorts and limits its (now few) rows; the result is unchanged.

#include <optional>

#include "core/engine/ir/functions.h"
#include "core/engine/segment.h"

namespace nuxo::core {

// `block` with its WITH ordered and limited like the RETURN of `next`, or
// none when the rewrite does not apply: the WITH must be plain (no DISTINCT,
// WHERE, ORDER BY, SKIP or LIMIT), `next` a lone RETURN with ORDER BY and LIMIT but
// no DISTINCT, SKIP or aggregate, and every ORDER BY key a name of the WITH
// or a RETURN item computed from the WITH's names alone (literals,
// parameters, arithmetic, NOT, property access, null tests).
std::optional<QueryBlock> push_top_k_into_with(const QueryBlock& block, const QueryBlock& next,
                                               const FunctionRegistry& registry);

}  // namespace nuxo::core
