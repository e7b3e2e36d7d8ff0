#pragma once
// Block lowering: one query block into one staged segment (its row drivers,
// its writes in written order and its WITH or RETURN projection), against
// the variables the preceding block of the statement hands on.
//
//   BlockScope scope;                       // one per statement
//   for (const QueryBlock& block : blocks) {
//     auto segment = lower_hybrid_block(registry, block, scope);
//     ...                                   // scope now holds what it hands on
//   }

#include "core/engine/ir/functions.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/engine/segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Lowers the block and, on success, replaces `scope` with what the block
// hands on: after a WITH its items, otherwise the block's own variables. On
// failure `scope` is unchanged.
Result<HybridSegment, QueryError> lower_hybrid_block(const FunctionRegistry& registry, const QueryBlock& block,
                                                     BlockScope& scope);

// The variables a block without WITH hands on: its own and its paths (the
// carried ones among them), with the list facts of the scope it was lowered
// against.
BlockScope block_symbol_summary(const HybridSegment& segment, BlockScope before);

// The lowering itself; reads `scope` without handing over.
Result<HybridSegment, QueryError> lower_hybrid_block_body(const FunctionRegistry& registry, const QueryBlock& block,
                                                          const BlockScope& scope);

}  // namespace nuxo::core
