#pragma once
// A read whose pattern is one path (a named path, or a plain chain of
// relationships) with variable-length segments of one or two hops, written
// without recursion: one row per concrete path in "path_rows", a UNION ALL
// of plain edge-join chains from a labelled or filtered anchor node, and a
// final SELECT over those rows. Declines every other read.

#include <cstddef>
#include <optional>
#include <string>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// More concrete paths than this go to the general form.
inline constexpr std::size_t kMaxBoundedPathRows = 512;

// The complete SQL of the read, or none when the form does not apply.
[[nodiscard]] Result<std::optional<std::string>, QueryError> emit_bounded_path_read(const EmitterContext& ctx,
                                                                                   const ReadSegment& segment,
                                                                                   const PreparedSegment& prepared);

}  // namespace nuxo::core
