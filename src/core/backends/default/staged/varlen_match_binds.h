#pragma once
// Base binds of a block whose MATCH is one variable-length relationship
// between two nodes, as in (a)-[:T*1..9]->(b): the rows of the block's
// driver (a unit row, the carried rows, UNWIND rows) are filled first, then
// each row is joined with the walks from the relationship's bound end, or
// from every candidate of its from node when neither end is bound. Rows
// without a walk go; walks take up to 64 hops and each relationship at most
// once.

#include <cstdint>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Whether the MATCH is exactly one variable-length relationship.
bool is_single_varlen_match(const HybridSegment& segment);

// Appends the ops that create and fill the binds table.
[[nodiscard]] Status<QueryError> emit_varlen_match_binds(const Stage3Context& context, const HybridSegment& segment,
                                                         const Stage3Analysis& analysis, std::uint64_t& counter,
                                                         std::vector<Op>& ops);

}  // namespace nuxo::core
