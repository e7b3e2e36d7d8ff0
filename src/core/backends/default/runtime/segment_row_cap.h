#pragma once
// How many binds rows a staged block needs at most, when its projection
// alone decides it.

#include <cstdint>
#include <optional>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/hybrid_segment.h"

namespace nuxo::core {

// The value of an integer constant of 0 or more; none for anything else
// (-1, 1.0, a parameter left unsubstituted, an expression).
std::optional<std::int64_t> literal_nonneg_int(const IRExprT& expr);

// The LIMIT of a WITH that keeps the first rows as they come: no
// aggregation, DISTINCT, WHERE, ORDER BY or SKIP, a constant LIMIT, and no
// part of the block (OPTIONAL MATCH, filters, paths) that could drop or
// reorder binds rows after the binding stage. None otherwise, and always for
// a RETURN.
std::optional<std::uint64_t> segment_row_cap(const HybridSegment& segment);

}  // namespace nuxo::core
