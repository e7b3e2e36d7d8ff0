#pragma once
// The distinct endpoints of one variable-length relationship of at most five
// hops from a narrowed anchor node: every hop count and hop orientation is a
// plain chain of edge joins, and only the distinct far ends are kept before
// the one projected property or id of that end is read. Declines every other
// read.

#include <optional>
#include <string>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The complete SQL of the read, or none when the form does not apply.
[[nodiscard]] Result<std::optional<std::string>, QueryError> emit_distinct_endpoint_read(
    const EmitterContext& ctx, const ReadSegment& segment, const PreparedSegment& prepared);

}  // namespace nuxo::core
