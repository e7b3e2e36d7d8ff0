#pragma once
// The debug form of IR values (the rule is in ql/support/debug_writer.h),
// with the variant and field names of the IR types: what error messages show
// and what tests compare. For example
//   Binary(Add, Graph(Prop { kind: Node, var: "n", key: "x" }), Const(IntV(1)))
// Both forms print alike, a variable as its name or its slot. Printing
// recurses through the stack guard, like copying the trees.
//
//   std::string text = ql::debug_text(expr);

#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/engine/ir/pattern.h"
#include "core/engine/ir/return_item.h"
#include "core/engine/ir/return_items.h"
#include "core/engine/ir/staged_projection.h"
#include "ql/support/debug_writer.h"

namespace nuxo::core {

using ql::DebugWriter;

void write_debug(DebugWriter& w, VarKind kind);
void write_debug(DebugWriter& w, IRBinOp op);
void write_debug(DebugWriter& w, PropOp op);
void write_debug(DebugWriter& w, EdgeDirection direction);
void write_debug(DebugWriter& w, const FilterPlacement& placement);
void write_debug(DebugWriter& w, const IRExistsSubqueryT& subquery);
void write_debug(DebugWriter& w, const AggArg& arg);
void write_debug(DebugWriter& w, const AggItem& item);
void write_debug(DebugWriter& w, const ReturnItem& item);
void write_debug(DebugWriter& w, const ProjectionOrderKey& key);
void write_debug(DebugWriter& w, const ProjectionFilter& filter);
void write_debug(DebugWriter& w, const StagedProjection& projection);
void write_debug(DebugWriter& w, const UnwindSource& source);
void write_debug(DebugWriter& w, const PathBinding& binding);
void write_debug(DebugWriter& w, const BlockScope& scope);
// The fields the block lowering fills; the read part, OPTIONAL MATCH parts
// and writes are printed by their own lowerings' printers.
void write_debug(DebugWriter& w, const HybridSegment& segment);

// V is VarName or VarSlot.
template <class V>
void write_debug(DebugWriter& w, const IRExpr<V>& expr);
template <class V>
void write_debug(DebugWriter& w, const GraphRef<V>& ref);
template <class V>
void write_debug(DebugWriter& w, const IRExistsPattern<V>& pattern);
template <class V>
void write_debug(DebugWriter& w, const IROperand<V>& operand);
template <class V>
void write_debug(DebugWriter& w, const IRPredicate<V>& predicate);
template <class V>
void write_debug(DebugWriter& w, const IRFilter<V>& filter);

}  // namespace nuxo::core
