#pragma once
// Base binds of a block whose MATCH holds variable-length relationships,
// alone as in (a)-[:T*1..9]->(b) or joined with single ones as in
// (a)-[:T*]->(b)-[:S]->(c): the rows of the block's driver (a unit row, the
// carried rows, UNWIND rows) are filled first, then each row is joined with
// the pattern's rows, each relationship joined from an end already bound
// (the pattern's first node over all its candidates when no end is). Rows
// without a match go; walks take up to 64 hops, and no relationship occurs
// twice in one pattern.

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

// Whether the MATCH holds a variable-length relationship.
bool has_varlen_match(const HybridSegment& segment);

// Appends the ops that create and fill the binds table.
[[nodiscard]] Status<QueryError> emit_varlen_match_binds(const Stage3Context& context, const HybridSegment& segment,
                                                         const Stage3Analysis& analysis, std::uint64_t& counter,
                                                         std::vector<Op>& ops);

}  // namespace nuxo::core
