#pragma once
// A read of one variable-length relationship between two node patterns with
// at most five hops, written without recursion: every hop count and hop
// orientation is a plain chain of edge joins from the narrowed endpoint,
// united in "seg{}_reach" with the columns of the general form's reach, so
// that the projection and the path functions read it unchanged. Declines
// every other read.

#include <optional>
#include <string>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The complete SQL of the read, or none when the form does not apply.
[[nodiscard]] Result<std::optional<std::string>, QueryError> emit_edge_chain_read(const EmitterContext& ctx,
                                                                                 const ReadSegment& segment,
                                                                                 const PreparedSegment& prepared);

}  // namespace nuxo::core
