/*
 * Turns the write clauses of one block into a list of ops. The families of statistics the writes
 * can touch are worked out first, then the transaction is opened, the helper tables are created,
 * and each write appends its ops through the function for its kind. After a merge the path tables
 * are rebuilt before the next write. All steps share one op list and one name counter, and a
 * failing step gives up the list as a whole.
 */
#include "core/backends/default/staged/stage4.h"

#include <algorithm>

#include "core/backends/default/staged/carried_paths.h"
#include "core/backends/default/staged/create_from_binds.h"
#include "core/backends/default/staged/delete_from_binds.h"
#include "core/backends/default/staged/graph_shape_deltas.h"
#include "core/backends/default/staged/merge_edge.h"
#include "core/backends/default/staged/merge_node.h"
#include "core/backends/default/staged/named_paths.h"
#include "core/backends/default/staged/set_from_binds.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

// A node target touches the node families (and the relationship ones under
// DETACH), a relationship target the relationship ones, any other all four.
void delete_touches(const DeleteWrite& write, GraphShapeMask& mask) {
  // Flags are only switched on here, so what earlier writes put in the mask survives.
  for (const DeleteTarget& target : write.targets) {
    const bool node = std::holds_alternative<DeleteTarget::Node>(target.target);
    const bool edge = std::holds_alternative<DeleteTarget::Edge>(target.target);
    if (!edge) mask.node_scope = mask.node_property = true;
    if (!node || write.detach) mask.edge_scope = mask.edge_property = true;
  }
}

// Collects the union over the writes, so one mask covers the whole block. It comes from the shape
// of the clauses alone, before any row is known, and may name a family that ends up unchanged.
GraphShapeMask touched_families(const HybridSegment& segment) {
  GraphShapeMask mask;
  for (const IRWriteItemT& write : segment.writes) {
    if (const auto* del = std::get_if<DeleteWrite>(&write)) {
      delete_touches(*del, mask);
      continue;
    }
    // A merge marks everything whatever it holds. Overwriting the mask loses nothing, since no
    // flag can be more than true.
    if (std::holds_alternative<MergeNodeWrite>(write) || std::holds_alternative<MergeEdgeWrite>(write)) {
      mask = GraphShapeMask{true, true, true, true};
      continue;
    }
    if (const auto* set = std::get_if<IRSetItemT>(&write)) {
      // Null for a SET item that is not a property assignment; such an item counts for all four
      // families. A property set on a relationship gives node false and all false, so only
      // edge_property is added.
      const auto* property = std::get_if<SetPropertyItem>(set);
      const bool node = property != nullptr && property->kind == VarKind::Node;
      const bool all = property == nullptr;
      mask.node_scope = mask.node_scope || all;
      mask.node_property = mask.node_property || all || node;
      mask.edge_scope = mask.edge_scope || all;
      mask.edge_property = mask.edge_property || all || !node;
      continue;
    }
    // An unlowered MERGE item falls through to here and adds nothing; run_stage4 then fails on it.
    const auto* create = std::get_if<CreateWrite>(&write);
    if (create == nullptr) continue;
    const auto has_props = [](const auto& decl) { return !decl.props.empty() || !decl.dyn_props.empty(); };
    // Creating two nodes without properties and one relationship with a dynamic property sets
    // node_scope, edge_scope and edge_property, but not node_property.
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
  // Copied before the early return, so a block without writes hands the counter back unchanged.
  out.counter = counter;
  if (segment.writes.empty()) return out;
  // Must stay ahead of the context below, which dereferences the pointer.
  if (settings.ids == nullptr) return Err(internal_error("Stage4 without dictionary ids"));

  const Stage4Context ctx{*settings.ids, settings.graph_shape_enabled ? touched_families(segment) : GraphShapeMask{},
                          settings.graph_shape_enabled};
  const WriteBinds binds{stage3.binds_table, stage3.schema,
                         WriteVarScope{segment.node_vars, segment.rel_vars, segment.scalar_vars, &segment}};

  // Everything pushed from here to the Commit runs in one transaction, so the order of the pushes
  // is the order of execution.
  out.ops.push_back(Op{Op::BeginImmediate{}});
  if (ctx.graph_shape_enabled) out.ops.push_back(Op{Op::Exec{graph_shape_delta_tables_sql()}});
  // Looked up ahead of the loop so that one table serves all the deletes of the block. The delete
  // branch below dereferences the optional name and relies on it being set here.
  const bool deletes = std::any_of(segment.writes.begin(), segment.writes.end(),
                                   [](const IRWriteItemT& w) { return std::holds_alternative<DeleteWrite>(w); });
  if (deletes) {
    out.deleted_edge_types = next_alias_name(out.counter, "__deleted_edge_types");
    out.ops.push_back(Op{Op::Exec{deleted_edge_types_table_sql(*out.deleted_edge_types)}});
  }
  for (const IRWriteItemT& write : segment.writes) {
    auto done = std::visit(ql::Overloaded{
                               [&](const CreateWrite& create) {
                                 return create_from_binds(ctx, out.counter, binds, create, out.ops);
                               },
                               // MERGE clauses lower to node and relationship merges.
                               [](const IRMergeItemT&) {
                                 // Returned as an error value, which the check after the visit
                                 // passes on.
                                 return Status<QueryError>(Err(internal_error("unlowered MERGE item in Stage4")));
                               },
                               [&](const IRSetItemT& set) {
                                 return apply_set_item(ctx, out.counter, binds, set, out.ops);
                               },
                               [&](const MergeNodeWrite& merge) {
                                 return merge_node(ctx, out.counter, binds, merge, out.ops);
                               },
                               [&](const MergeEdgeWrite& merge) {
                                 return merge_edge(ctx, out.counter, binds, merge, out.ops);
                               },
                               [&](const DeleteWrite& del) {
                                 return delete_from_binds(ctx, out.counter, binds, *out.deleted_edge_types, del,
                                                          out.ops);
                               },
                           },
                           write);
    // Returning here drops the ops gathered so far, so the caller gets no list that begins a
    // transaction without its Commit.
    if (!done) return Err(std::move(done).error());
    // A MERGE rebuilds the binds rows and binds its own variables: the named
    // paths follow the new rows.
    if (std::holds_alternative<MergeNodeWrite>(write) || std::holds_alternative<MergeEdgeWrite>(write)) {
      // Done after each merge and not once after the loop, so that a later write of the block
      // finds paths that match the new rows.
      if (auto ok = emit_named_paths(segment, stage3.schema, stage3.binds_table, out.ops); !ok) {
        return Err(std::move(ok).error());
      }
      append_carried_path_refills(segment, stage3.schema, stage3.binds_table, out.ops);
    }
  }
  // Comes after the last write and before the Commit, with the mask of the whole block.
  if (ctx.graph_shape_enabled) out.ops.push_back(Op{Op::Exec{graph_shape_block_flush_sql(ctx.touched)}});
  out.ops.push_back(Op{Op::Commit{}});
  return out;
}

}  // namespace nuxo::core
