#include "core/backends/default/staged/stage4.h"

#include <algorithm>

#include "core/backends/default/staged/create_from_binds.h"
#include "core/backends/default/staged/graph_shape_deltas.h"
#include "core/backends/default/staged/set_from_binds.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

GraphShapeMask touched_families(const HybridSegment& segment) {
  GraphShapeMask mask;
  for (const IRWriteItemT& write : segment.writes) {
    if (const auto* set = std::get_if<IRSetItemT>(&write)) {
      const auto* property = std::get_if<SetPropertyItem>(set);
      const bool node = property != nullptr && property->kind == VarKind::Node;
      const bool all = property == nullptr;
      mask.node_scope = mask.node_scope || all;
      mask.node_property = mask.node_property || all || node;
      mask.edge_scope = mask.edge_scope || all;
      mask.edge_property = mask.edge_property || all || !node;
      continue;
    }
    const auto* create = std::get_if<CreateWrite>(&write);
    if (create == nullptr) continue;
    const auto has_props = [](const auto& decl) { return !decl.props.empty() || !decl.dyn_props.empty(); };
    mask.node_scope = mask.node_scope || !create->nodes.empty();
    mask.node_property = mask.node_property || std::any_of(create->nodes.begin(), create->nodes.end(), has_props);
    mask.edge_scope = mask.edge_scope || !create->rels.empty();
    mask.edge_property = mask.edge_property || std::any_of(create->rels.begin(), create->rels.end(), has_props);
  }
  return mask;
}

}  // namespace

Result<Stage4Output, QueryError> run_stage4(const Stage4Settings& settings, const Stage3Output& stage3,
                                            const HybridSegment& segment, std::uint64_t counter) {
  Stage4Output out;
  out.counter = counter;
  if (segment.writes.empty()) return out;
  if (settings.ids == nullptr) return Err(internal_error("Stage4 without dictionary ids"));

  const Stage4Context ctx{*settings.ids, settings.graph_shape_enabled ? touched_families(segment) : GraphShapeMask{},
                          settings.graph_shape_enabled};
  const WriteBinds binds{stage3.binds_table, stage3.schema,
                         WriteVarScope{segment.node_vars, segment.rel_vars, segment.scalar_vars}};

  out.ops.push_back(Op{Op::BeginImmediate{}});
  if (ctx.graph_shape_enabled) out.ops.push_back(Op{Op::Exec{graph_shape_delta_tables_sql()}});
  for (const IRWriteItemT& write : segment.writes) {
    auto done = std::visit(ql::Overloaded{
                               [&](const CreateWrite& create) {
                                 return create_from_binds(ctx, out.counter, binds, create, out.ops);
                               },
                               [](const IRMergeItemT&) { return Status<QueryError>(Err(not_built_yet("MERGE"))); },
                               [&](const IRSetItemT& set) {
                                 return apply_set_item(ctx, out.counter, binds, set, out.ops);
                               },
                           },
                           write);
    if (!done) return Err(std::move(done).error());
  }
  if (ctx.graph_shape_enabled) out.ops.push_back(Op{Op::Exec{graph_shape_block_flush_sql(ctx.touched)}});
  out.ops.push_back(Op{Op::Commit{}});
  return out;
}

}  // namespace nuxo::core
