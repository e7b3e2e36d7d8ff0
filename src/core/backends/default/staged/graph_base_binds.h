#pragma once
// The first fill of a binds table whose block MATCHes: one row per binding
// of the block's pattern, per seed row and UNWIND element when there are
// some. Every node starts from its candidate set (node_seed_ctes.h);
// relationships join from a bound endpoint (edge_joins.h); the node and
// relationship filters and the block's WHERE are applied to the joined rows
// in full.

#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

[[nodiscard]] Status<QueryError> emit_graph_base_binds(const Stage3Context& context, const Stage3Analysis& analysis,
                                                       const HybridSegment& segment,
                                                       const std::vector<std::string>& order_keys,
                                                       std::vector<Op>& ops);

}  // namespace nuxo::core
