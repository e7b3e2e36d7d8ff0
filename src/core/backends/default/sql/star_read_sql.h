#pragma once
// The star form of a read segment: one relationship between two nodes, of
// which exactly one (the anchor) has filtered candidates. The relationships
// incident to the anchor candidates are collected first, with the far node,
// through the edge index that starts at the anchor ("e{i}_expand", joined
// under the relationship's usual alias "e{i}"); the final SELECT joins the
// anchor candidates, that CTE and the neighbour.

#include <optional>
#include <string>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The complete SQL, or none when the segment is not a star.
[[nodiscard]] Result<std::optional<std::string>, QueryError> emit_star_read(const EmitterContext& ctx,
                                                                           const ReadSegment& segment,
                                                                           const PreparedSegment& prepared);

}  // namespace nuxo::core
