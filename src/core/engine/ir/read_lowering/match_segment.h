#pragma once
// The read segment of a read-only block's one MATCH: its lowered pattern
// and WHERE with the RETURN projection, and the tests that decide which
// compiler takes it.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/ir/match_read_state.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Node and relationship numbers are the read shape's slots.
ReadSegment read_segment_of(MatchReadState state);

// When the segment falls apart into two or more components that are each one
// node pattern, which the read over disconnected components compiles: their
// node numbers, ascending; otherwise none.
std::vector<std::int64_t> node_components(const ReadSegment& segment);

// The read of one such component: its node pattern under its own number,
// projecting the node's id as "n{v}_id" and, when `with_value`, its value as
// "n{v}".
ReadSegment component_segment(const ReadSegment& segment, std::int64_t node, bool with_value);

// The global filter reads a variable-length relationship variable, a list
// only the staged pipeline binds as a value.
bool where_reads_walk_list(const ReadShape& shape);

// Some expression or filter of the segment has a form only the staged
// pipeline compiles: a list comprehension or a full EXISTS subquery.
bool needs_staged_pipeline(const ReadSegment& segment);

// SKIP and LIMIT of a read must be non-negative integers.
[[nodiscard]] Status<QueryError> check_paging(const std::optional<IRExprT>& skip, const std::optional<IRExprT>& limit);

}  // namespace nuxo::core
