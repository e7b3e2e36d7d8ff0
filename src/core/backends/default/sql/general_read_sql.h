#pragma once
// The general form of a read segment's SQL: the CTE section (node
// candidates, anchor-expand, relationship and variable-length CTEs), the
// main SELECT with its projection, the joins of nodes, relationships,
// variable-length reaches and properties, the WHERE of the deferred filters
// and the GROUP BY. ORDER BY, SKIP and LIMIT are added by the final assembly.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Walks of a variable-length relationship are unrolled into joins of at most
// this many hops.
inline constexpr std::int64_t kMaxUnrolledHops = 5;
// Longer segments are walked recursively, never past this many hops.
inline constexpr std::int64_t kMaxWalkHops = 64;

// The first row node when the general form may read it straight from its
// index probe (labels, a probed filter that is the read's only filter, no
// property map of it, no pushed-down limit, no walk, no undirected
// relationship); none otherwise.
std::optional<std::int64_t> general_read_probed_lead(const ReadSegment& segment, const PreparedSegment& prepared);

[[nodiscard]] Result<std::string, QueryError> general_read_sql(const EmitterContext& ctx, const ReadSegment& segment,
                                                               const PreparedSegment& prepared);

}  // namespace nuxo::core
