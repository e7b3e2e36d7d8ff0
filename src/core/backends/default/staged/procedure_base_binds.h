#pragma once
// The first fill of a binds table whose block is driven by an index query
// procedure call: a callback writes the hits (node_id, score) into the
// block's results table, and one INSERT numbers them, best score first, per
// carried row when there are carried rows.

#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The results table of a block's procedure call.
std::string procedure_results_table(std::string_view binds_table);

// REQUIRES: `segment.procedure` is set.
[[nodiscard]] Status<QueryError> emit_procedure_base_binds(const Stage3Context& context,
                                                           const Stage3Analysis& analysis,
                                                           const HybridSegment& segment, std::vector<Op>& ops);

}  // namespace nuxo::core
