/*
 * Picks the emitter for the block's projection by two questions, WITH or RETURN and aggregating or
 * not, and wraps what it gives in a Stage5Result. The emitters read the binds table through one
 * shared scope object, and their errors are passed on unchanged.
 */
#include "core/backends/default/staged/stage5.h"

#include "core/backends/default/staged/binds_fill.h"
#include "core/backends/default/staged/projection_scope.h"
#include "core/backends/default/staged/return_aggregates.h"
#include "core/backends/default/staged/return_select.h"
#include "core/backends/default/staged/with_aggregates.h"
#include "core/backends/default/staged/with_insert.h"

namespace nuxo::core {

Result<Stage5Result, QueryError> run_stage5(const Stage3Output& stage3, const HybridSegment& segment,
                                              const Stage5Context& context) {
  Stage5Result out;
  if (!segment.projection) return out;
  const StagedProjection& projection = *segment.projection;
  const BindsProjection scope(stage3.binds_table, stage3.schema, segment, context);
  if (projection.is_with) {
    // The order columns go only to the plain WITH; the aggregating emitter gets the scope alone.
    auto with = projection.has_aggregation ? emit_with_aggregates_insert(scope)
                                           : emit_with_insert(scope, stage3.order_columns);
    if (!with) return Err(std::move(with).error());
    out.kind = Stage5Result::Kind::With;
    // Rows read in order from rows in key order keep it.
    const BindsFill* last = last_binds_fill(with->ops);
    // The three conditions hold together: the rows were in key order, the last fill keeps its
    // input order, and it reads this block's table directly. A fill from another table, or no fill
    // at all, gives false. Set before the ops and the next table are moved out.
    with->next.key_ordered = stage3.key_ordered && last != nullptr && last->order == BindsFill::Order::Input &&
                             last->source == stage3.binds_table;
    out.ops = std::move(with->ops);
    out.next = std::move(with->next);
    return out;
  }
  auto select = projection.has_aggregation ? emit_return_aggregates(scope) : emit_return_select(scope);
  if (!select) return Err(std::move(select).error());
  out.kind = Stage5Result::Kind::Return;
  out.ops.push_back(Op{Op::YieldSelect{std::move(select->sql), std::move(select->column_kinds)}});
  return out;
}

}  // namespace nuxo::core
