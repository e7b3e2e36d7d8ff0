#pragma once
// Pattern element fields as the IR keeps them: directions, and the hop
// bounds of a variable-length relationship.

#include "core/engine/ir/pattern.h"
#include "ql/analyzer/expression.h"
#include "ql/analyzer/pattern.h"

namespace nuxo::core {

// LeftD and RightD keep their arrow; both forms without one are Any.
EdgeDirection lower_rel_direction(ql::analyzer::RelDirection direction);

// The lower bound 1 and the upper bound open where the pattern writes none;
// a bound that is not an integer literal counts as absent, with a warning
// line on standard error. `min` is always present in the result.
RangeSpec lower_hop_range(const ql::analyzer::Range& range);

}  // namespace nuxo::core
