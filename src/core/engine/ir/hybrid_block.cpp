/*
 * Lowers one query block (MATCH, UNWIND, a procedure call, OPTIONAL MATCH, writes and a
 * projection) to a HybridSegment in which variables are numbered slots. A slot is a position in
 * one of the segment's name lists, so the lowering appends to those lists in stages: MATCH,
 * procedure entity, carried variables, created variables, OPTIONAL MATCH variables. The
 * name-to-slot maps are taken between the stages, and their moment decides what counts as bound,
 * carried or new. The entry point then replaces the caller's scope, so blocks are lowered in query
 * order, each against the scope the one before it left. Failures come back as QueryError results
 * and leave the scope unchanged.
 */
#include "core/engine/ir/hybrid_block.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/block_expr_tests.h"
#include "core/engine/empty_variable_name.h"
#include "core/engine/engine_messages.h"
#include "core/engine/ir/index_procedure_source.h"
#include "core/engine/ir/block_operations.h"
#include "core/engine/ir/create_lowering.h"
#include "core/engine/ir/delete_lowering.h"
#include "core/engine/ir/merge_lowering.h"
#include "core/engine/ir/filter_conversion.h"
#include "core/engine/ir/match_pattern.h"
#include "core/engine/ir/optional_match_parts.h"
#include "core/engine/ir/row_drivers.h"
#include "core/engine/ir/scalar_refs.h"
#include "core/engine/ir/set_clause_lowering.h"
#include "core/engine/ir/staged_projection.h"
#include "core/engine/ir/value_named_elements.h"
#include "core/engine/ir/where_builder.h"
#include "core/engine/ir/with_return_fusion.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

// An empty entry gets no name but still counts as a position: {"a", "", "b"} gives a -> 0 and b ->
// 2. A name held twice maps to its last position.
NameMap slots_of(const std::vector<std::string>& names) {
  NameMap slots;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty()) slots.insert_or_assign(names[i], static_cast<VarSlot>(i));
  }
  return slots;
}

// Name -> slot over a slot list, anonymous MATCH elements left out: they
// have names in the lists but cannot be looked up by them.
NameMap read_slots(const std::vector<std::string>& names) {
  NameMap slots;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // A skipped name still uses up its index, so the slots that remain match the list:
    // {"__anon_n0", "a"} gives a -> 1.
    if (name.empty() || name.starts_with("__anon_n") || name.starts_with("__anon_r")) continue;
    slots.insert_or_assign(name, static_cast<VarSlot>(i));
  }
  return slots;
}

// Patterns are scanned in written order, and relationships and unnamed nodes are passed over. The
// result serves as the row anchor, so the order of the patterns decides which node that is.
std::optional<std::string> first_named_node(const std::vector<Pattern>& patterns) {
  for (const Pattern& part : patterns) {
    for (const PatternElement& element : part.pattern) {
      if (const auto* node = std::get_if<NodePattern>(&element.node); node && node->var && !node->var->empty()) {
        return node->var;
      }
    }
  }
  return std::nullopt;
}

// The result is a copy, so the scope's own map stays intact for the steps that read it later.
BoundSources restrict_bound_sources(const BoundSources& sources, const std::vector<std::string>& names) {
  BoundSources out;
  for (const auto& [name, source] : sources) {
    if (std::find(names.begin(), names.end(), name) != names.end()) out.emplace(name, source);
  }
  return out;
}

// Sort keys are included because ORDER BY may read a variable that no item returns, and that
// variable must be bound as well.
void collect_projection_var_names(const std::vector<ExprE>& items, const std::vector<OrderBy>& order_by,
                                  NameSet& names) {
  for (const ExprE& item : items) collect_expr_var_names(item, names);
  for (const OrderBy& key : order_by) collect_expr_var_names(key.expr, names);
}

// The WITH and RETURN of a block after fusion.
struct Projections {
  std::optional<With> with;
  std::optional<Return> ret;
};

// A DISTINCT WITH is kept apart, because it removes duplicate rows before the RETURN sees them and
// one merged projection would count or return those rows again. When only one of the clauses is
// present it passes through unchanged.
Projections fused_projections(const QueryBlock& block) {
  if (block.with_clause && block.return_clause && !block.with_clause->distinct) {
    FusedProjection fused = fuse_with_into_return(*block.with_clause, *block.return_clause);
    return {std::move(fused.with), std::move(fused.ret)};
  }
  return {block.with_clause, block.return_clause};
}

// The RETURN gives the result when there is one, otherwise the WITH does. With neither, the result
// is a success holding an empty optional, so callers must test both levels.
Result<std::optional<StagedProjection>, QueryError> lower_projections(const FunctionRegistry& registry,
                                                                      const Projections& p,
                                                                      const ProjectionContext& context) {
  using R = Result<std::optional<StagedProjection>, QueryError>;
  if (!p.ret) {
    if (!p.with) return std::optional<StagedProjection>{};
    auto with = lower_with_clause(registry, *p.with, context);
    if (!with) return R(Err(std::move(with).error()));
    return std::optional<StagedProjection>(std::move(*with));
  }
  auto ret = lower_return_clause(registry, *p.ret, context);
  if (!ret) return R(Err(std::move(ret).error()));
  if (p.with) {
    auto with = lower_with_clause(registry, *p.with, context);
    if (!with) return R(Err(std::move(with).error()));
    // Of a WITH that survived fusion only the filter is taken over, and only where the RETURN's
    // projection has none. The WITH is lowered in full all the same, so an error anywhere in it
    // fails the block.
    if (std::holds_alternative<ProjectionFilter::None>(ret->where_filter.node)) {
      ret->where_filter = std::move(with->where_filter);
    }
  }
  return std::optional<StagedProjection>(std::move(*ret));
}

// Items of both clauses are gathered because a name read only by the surviving WITH must be bound
// too. The order is of no weight, since the names end up in a set.
std::vector<ExprE> projection_items(const Projections& p) {
  std::vector<ExprE> items;
  if (p.ret) items.insert(items.end(), p.ret->exprs.begin(), p.ret->exprs.end());
  if (p.with) items.insert(items.end(), p.with->exprs.begin(), p.with->exprs.end());
  return items;
}

// Goes with projection_items: both clauses may sort, and the keys of both can read variables that
// need binding.
std::vector<OrderBy> projection_order_keys(const Projections& p) {
  std::vector<OrderBy> keys;
  if (p.ret) keys.insert(keys.end(), p.ret->order_by.begin(), p.ret->order_by.end());
  if (p.with) keys.insert(keys.end(), p.with->order_by.begin(), p.with->order_by.end());
  return keys;
}

// The state of a single run. The steps communicate through the members, so their order in run() is
// part of the contract, and run() moves the segment out at the end, which leaves the object spent.
class HybridBlockLowering {
 public:
  // The block is read through the ValueNamedElements, not passed beside it, so all the steps see
  // the same patterns. References are stored, so the arguments must outlive the object.
  HybridBlockLowering(const FunctionRegistry& registry, const ValueNamedElements& block, const BlockScope& scope)
      : registry_(registry), block_(block.block()), scope_(scope), value_elements_(block) {}

  // Steps that give out slots come before steps that read them: scalars first, then graph
  // variables and paths, then the projection and the writes, and last the list of variables to
  // bind.
  Result<HybridSegment, QueryError> run() {
    // 1. Refusals and the procedure call.
    const bool driver = !block_.patterns.empty() || !block_.optional_matches.empty() || !block_.unwinds.empty() ||
                        !block_.procedure_calls.empty();
    // A lone WITH or RETURN is accepted here and handled by projection_only. Only a block with no
    // row source, no write and no projection is refused.
    if (!driver && block_.writes.empty() && !block_.with_clause && !block_.return_clause) {
      return Err(QueryError::invalid_query(std::string(msg::kHybridBlockWithoutDriver)));
    }
    // The segment has room for one procedure, so a second call would overwrite the first. After
    // this test the loop below runs at most once.
    if (block_.procedure_calls.size() > 1) {
      return Err(QueryError::invalid_query(std::string(msg::kMultipleProcedureCalls)));
    }
    for (const auto& call : block_.procedure_calls) {
      auto source = lower_index_procedure_call(call);
      if (!source) return Err(std::move(source).error());
      seg_.procedure = std::move(*source);
    }

    // 2. Host row sources read by UNWIND. A name the query writes never
    // reaches the engine's own row tables.
    std::vector<std::string> unwind_vars;
    // Kept apart from the carried sources until the scalar list is complete, then laid over them,
    // so an UNWIND's source wins over a carried one of the same name.
    BoundSources own_sources;
    for (const Unwind& unwind : block_.unwinds) {
      unwind_vars.push_back(unwind.as_var);
      // When two UNWINDs use the same variable, the source recorded for the earlier one must not
      // survive if the later one reads a plain list.
      own_sources.erase(unwind.as_var);
      if (auto bound = parse_bind_call(unwind.expr)) {
        // A name of the engine's own form is accepted only when the bind call is marked as the
        // engine's; written in a query it is reported as having no bound rows.
        if (!bound->engine && is_engine_rows_name(bound->name)) {
          return Err(QueryError::invalid_query(no_bound_rows(bound->name)));
        }
        own_sources.insert_or_assign(unwind.as_var, std::move(bound->name));
      }
    }

    // 3. Scalar slots: the carried scalars, then the UNWIND variables.
    seg_.scalar_vars = scope_.scalar_vars;
    // A carried value that names a MATCH node keeps a hidden name: the
    // variable is the node from here on.
    for (std::string& name : seg_.scalar_vars) {
      if (value_elements_.matched.contains(name)) name = hidden_value_name(name);
    }
    // UNWIND variables must follow the carried scalars directly, because step 12 computes their
    // slots from the number of carried scalars.
    seg_.scalar_vars.insert(seg_.scalar_vars.end(), unwind_vars.begin(), unwind_vars.end());
    // The score goes last so that it does not shift the UNWIND slots.
    if (seg_.procedure) {
      seg_.scalar_vars.push_back(std::visit([](const auto& call) { return call.score_var; }, *seg_.procedure));
    }
    // A later entry overwrites an earlier one, so an UNWIND variable hides a carried scalar of the
    // same name while both keep their positions.
    for (std::size_t i = 0; i < seg_.scalar_vars.size(); ++i) {
      scalar_slots_.insert_or_assign(seg_.scalar_vars[i], static_cast<VarSlot>(i));
    }
    // Runs after the renaming above, so a carried source is kept only if its variable still stands
    // in the scalar list under the same name.
    seg_.bound_sources = restrict_bound_sources(scope_.bound_sources, seg_.scalar_vars);
    for (auto& [var, source] : own_sources) seg_.bound_sources.insert_or_assign(var, std::move(source));

    // 4. The scalars as the MATCH lowerings read them.
    placeholders_ = scalar_placeholders(seg_.scalar_vars);

    // 5, 6. The MATCH read part.
    bool where_deferred = false;
    if (!block_.patterns.empty()) {
      auto read = read_part(where_deferred);
      if (!read) return Err(std::move(read).error());
    }

    // The procedure's entity: a new node slot, or a relationship slot.
    if (seg_.procedure) {
      // The visit reduces either kind of call to its entity's name and a flag telling whether that
      // entity is a relationship, so the slot handling below is written once.
      const auto [name, relationships] = std::visit(
          [](const auto& call) { return std::pair<std::string, bool>(call.node_var, call.relationships); },
          *seg_.procedure);
      std::vector<std::string>& list = relationships ? seg_.rel_vars : seg_.node_vars;
      // An entity the MATCH already binds keeps that slot, and an entity without a name gets none.
      if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    }

    // 7. Carried graph variables and paths the MATCH does not bind.
    const NameMap match_nodes = read_slots(seg_.node_vars);
    // Both maps are snapshots from before the carried names are appended. carried_where compares
    // against them to tell carried variables from the block's own.
    const NameMap match_rels = read_slots(seg_.rel_vars);
    bool carried_any = false;
    for (const std::string& name : scope_.node_vars) {
      // A name that the MATCH binds again stays at its MATCH slot and does not count as carried.
      if (name.empty() || match_nodes.contains(name)) continue;
      // The carried variable is renumbered: after a MATCH with two node slots, the first carried
      // node lands in slot 2, whatever slot it had in the scope.
      seg_.node_vars.push_back(name);
      carried_any = true;
    }
    for (const std::string& name : scope_.rel_vars) {
      if (name.empty() || match_rels.contains(name)) continue;
      seg_.rel_vars.push_back(name);
      carried_any = true;
    }
    for (const auto& [name, path] : scope_.path_vars) {
      // emplace keeps a path the MATCH bound under the same name. The carried index still enters
      // carried_paths on the next line.
      seg_.path_vars.emplace(name, path);
      seg_.carried_paths.push_back(path);
    }
    std::sort(seg_.carried_paths.begin(), seg_.carried_paths.end());
    // Two names can stand for one path, as after WITH p, p AS q, so indexes may repeat: {0, 0, 1}
    // becomes {0, 1}. unique drops only neighbours, hence the sort before it.
    seg_.carried_paths.erase(std::unique(seg_.carried_paths.begin(), seg_.carried_paths.end()), seg_.carried_paths.end());

    // 8. A WHERE over carried variables is applied to the bound rows. One the
    // MATCH could not take is never dropped: it is lowered here or refused.
    if (block_.where_ && (where_deferred || carried_any)) {
      // If the MATCH took the WHERE, this call changes nothing unless the expression reads a
      // carried variable.
      auto applied = carried_where(block_.where_->expr, match_nodes, match_rels, where_deferred);
      if (!applied) return Err(std::move(applied).error());
    }
    // The procedure's own WHERE filters its rows.
    if (const Where* where = procedure_where()) {
      // Passing true skips the test for carried names, since this WHERE has not been lowered
      // anywhere yet.
      auto applied = carried_where(where->expr, match_nodes, match_rels, true);
      if (!applied) return Err(std::move(applied).error());
    }

    // 10. A WITH folded into the RETURN of the same block.
    const Projections projections = fused_projections(block_);

    // 11. A projection alone.
    if (!driver && block_.writes.empty()) return projection_only(projections);

    // 12. Row anchor, UNWIND sources, the variables of writes and OPTIONAL MATCH.
    std::optional<std::pair<std::string, VarSlot>> anchor;
    // The first named MATCH node anchors the rows. It must have a slot by now, so a failed lookup
    // becomes an error instead of an anchor at a wrong slot.
    if (std::optional<std::string> first = first_named_node(block_.patterns)) {
      const NameMap slots = read_slots(seg_.node_vars);
      auto slot = slots.find(*first);
      if (slot == slots.end()) return Err(QueryError::invalid_query(msg::driver_not_bound(*first)));
      anchor = {*first, slot->second};
    } else if (seg_.node_vars.empty() && seg_.rel_vars.empty() && !block_.unwinds.empty()) {
      // An UNWIND with no graph variables gets an engine-named node to hang its rows on. The list
      // was just seen to be empty, so its slot is 0.
      seg_.node_vars.push_back("__unwind");
      anchor = {"__unwind", 0};
    }
    // The names bound before the writes: the read part's and the carried ones.
    NameSet bound_nodes;
    for (const auto& [name, slot] : read_slots(seg_.node_vars)) {
      if (!is_engine_name(name)) bound_nodes.insert(name);
    }
    // Computed before append_created_vars runs: afterwards the variables a CREATE introduces would
    // be in the lists and would pass for existing rows.
    bool has_row_driver = !seg_.scalar_vars.empty() || !scope_.path_vars.empty() || !bound_nodes.empty() ||
                                !read_slots(seg_.rel_vars).empty() || !block_.unwinds.empty() ||
                                !block_.optional_matches.empty();
    // Must come before append_created_vars, which reads merge_clauses_ and gives slots to the
    // names made up here.
    name_merge_clauses();
    append_created_vars();
    // The maps are taken again because the created variables have just extended both lists.
    node_slots_ = read_slots(seg_.node_vars);
    rel_slots_ = read_slots(seg_.rel_vars);
    // Taken after the created names are recorded, so they can be left out, and before the OPTIONAL
    // MATCH variables are added, so those do not look bound already.
    const OptionalMatchState bound_before = optional_match_state();
    append_optional_match_vars(block_.optional_matches, seg_.node_vars, node_slots_, seg_.rel_vars, rel_slots_);
    // OPTIONAL MATCH nodes are bound too, to NULL where nothing matched.
    for (const OptionalMatchPart& part : block_.optional_matches) {
      for (const Pattern& pattern : part.patterns) {
        for (const PatternElement& element : pattern.pattern) {
          const auto* node = std::get_if<NodePattern>(&element.node);
          if (node != nullptr && node->var && !node->var->empty() && !is_engine_name(*node->var)) {
            bound_nodes.insert(*node->var);
          }
        }
      }
    }
    if (!anchor) {
      if (std::optional<std::string> first = first_named_optional_node()) {
        // lookup_var_slot reports a missing name with a negative number; the clamp keeps the
        // anchor at a valid index.
        anchor = {*first, std::max<VarSlot>(lookup_var_slot(*first, node_slots_), 0)};
      } else {
        // With no named node anywhere the anchor is a mere label. It adds no entry to node_slots_,
        // and slot 0 serves as the position for generated MERGE names that have no slot.
        anchor = {"__seed", 0};
      }
    }
    const DriverScopes scopes{node_slots_, rel_slots_, seg_.path_vars, scalar_slots_};
    for (std::size_t k = 0; k < block_.unwinds.size(); ++k) {
      auto source = lower_unwind_source(block_.unwinds[k].expr, scopes);
      if (!source) return Err(std::move(source).error());
      // Follows the layout of step 3: with two carried scalars the first UNWIND fills slot 2 and
      // the second slot 3.
      seg_.unwind_sources.push_back(
          {std::move(*source), static_cast<VarSlot>(scope_.scalar_vars.size() + k)});
    }

    // 13. The OPTIONAL MATCH parts and their named paths.
    if (!block_.optional_matches.empty()) {
      if (Status<QueryError> done = optional_parts(bound_before); !done) return Err(std::move(done).error());
    }

    // 14. MERGE path variables.
    if (Status<QueryError> done = merge_paths(); !done) return Err(std::move(done).error());

    // 15, 16. The projection.
    auto projection = lower_projections(registry_, projections, context(node_slots_, rel_slots_, seg_.path_vars));
    // The projection is lowered after steps 13 and 14 because its context reads the path indexes,
    // optional names and variable-length names that they add.
    if (!projection) return Err(std::move(projection).error());
    seg_.projection = std::move(*projection);

    // 17. The writes, in clause order.
    UnstorableLists unstorable = scope_.unstorable_lists;
    // A variable drawn from a list whose elements cannot be stored takes over the refusal, so that
    // a later CREATE or MERGE clause is lowered with it at hand. The carried refusals are the
    // starting point.
    for (std::size_t k = 0; k < block_.unwinds.size(); ++k) {
      if (auto refusal = unstorable_element_refusal(seg_.unwind_sources[k].expr)) {
        unstorable.insert_or_assign(block_.unwinds[k].as_var, *refusal);
      }
    }
    // merge_clauses_ holds one named copy for each MERGE write in block order, so a counter that
    // moves only on MERGE writes keeps the two lists in step.
    std::size_t merge_index = 0;
    for (const BlockWrite& write : block_.writes) {
      if (std::holds_alternative<BlockWrite::Merge>(write.node)) {
        auto lowered = lower_merge_clause(merge_clauses_[merge_index++],
                                          MergeClauseScope{bound_nodes, node_slots_, rel_slots_, scalar_slots_, &unstorable,
                                                           &varlen_names_, &seg_.path_vars});
        if (!lowered) return Err(std::move(lowered).error());
        // From here on the later clauses see the nodes of this MERGE as bound; adding them before
        // the lowering would make the MERGE's own new nodes look bound to itself.
        for (const std::string& name : merge_node_vars(merge_clauses_[merge_index - 1])) bound_nodes.insert(name);
        for (IRWriteItemT& item : *lowered) seg_.writes.push_back(std::move(item));
        continue;
      }
      if (const auto* del = std::get_if<BlockWrite::Delete>(&write.node)) {
        auto lowered = lower_delete_clause(
            del->items, del->detach, DeleteClauseScope{node_slots_, rel_slots_, seg_.path_vars, scalar_slots_, varlen_names_});
        if (!lowered) return Err(std::move(lowered).error());
        // A deleted node stops being bound for the clauses after the DELETE, though it keeps its
        // slot.
        for (const std::string& name : lowered->deleted_vars) bound_nodes.erase(name);
        seg_.writes.emplace_back(std::move(lowered->write));
        continue;
      }
      if (const auto* set = std::get_if<BlockWrite::Set>(&write.node)) {
        auto items = lower_set_clause(set->items, VarScopes{node_slots_, rel_slots_, seg_.path_vars, scalar_slots_},
                                      &varlen_names_);
        if (!items) return Err(std::move(items).error());
        // One SET clause can give several items, and each becomes a write of its own in the order
        // written.
        for (IRSetItemT& item : *items) seg_.writes.emplace_back(std::move(item));
        continue;
      }
      const auto* create = std::get_if<BlockWrite::Create>(&write.node);
      if (create == nullptr) continue;
      auto lowered = lower_create_clause(create->patterns, CreateClauseScope{bound_nodes, scalar_slots_, node_slots_,
                                                                             rel_slots_, has_row_driver, &unstorable,
                                                                             &varlen_names_, &seg_.path_vars});
      if (!lowered) return Err(std::move(lowered).error());
      // A CREATE may lower to nothing. Then it adds no write, and has_row_driver stays as it was.
      if (!*lowered) continue;
      for (const CreatedNode& node : (*lowered)->nodes) {
        if (node.var) bound_nodes.insert(*node.var);
      }
      // What the clause created is one row the later clauses read.
      has_row_driver = true;
      seg_.writes.emplace_back(std::move(**lowered));
    }

    // 18. The graph variables the binding stage carries.
    bind_vars(projections, *anchor);
    return std::move(seg_);
  }

 private:
  // Steps 4 to 6: the MATCH lowered against the block's scalars; a WHERE it
  // refuses is set aside when carried variables may explain it.
  Status<QueryError> read_part(bool& where_deferred) {
    // Works on a copy, so the WHERE can be withdrawn from the MATCH while step 8 still finds the
    // whole expression in the block.
    std::optional<ExprE> where;
    if (block_.where_) where = block_.where_->expr;
    // A WHERE that reads a carried node, relationship or path is applied to
    // the bound rows as a whole (step 8): inside the MATCH such a name would
    // read as a row value and filter the pattern's slots wrongly.
    if (where && reads_carried_graph_var(*where)) {
      where.reset();
      where_deferred = true;
    }
    auto shape = lower_match_pattern_parts(registry_, block_.patterns, where, placeholders_);
    // A failure with a WHERE present may come from the WHERE or from the pattern. Without carried
    // graph variables there is nothing else to explain it, so the first error is returned.
    if (!shape && where) {
      const auto named = [](const std::string& name) { return !name.empty(); };
      const bool carries = std::any_of(scope_.node_vars.begin(), scope_.node_vars.end(), named) ||
                           std::any_of(scope_.rel_vars.begin(), scope_.rel_vars.end(), named);
      if (!carries) return Err(std::move(shape).error());
      // The second attempt leaves the WHERE out. If it fails too, the pattern itself is at fault
      // and that error is reported; if it succeeds, step 8 has to lower the WHERE or refuse it.
      shape = lower_match_pattern_parts(registry_, block_.patterns, std::nullopt, placeholders_);
      where_deferred = true;
    }
    if (!shape) return Err(std::move(shape).error());
    ReadShape& read = *shape;
    name_anonymous_elements(read, scope_.block);
    scalar_slots_in(read);
    // Must run while the shape still owns its name lists, because the values are found by way of
    // the slot names and the lists are moved out below.
    value_slots_in(read, value_elements_.matched, true);
    // The MATCH's paths take indexes after the carried ones, whose side
    // tables still hold the carried rows.
    VarSlot first_path = 0;
    // One past the largest carried index: with carried paths 0 and 2 this is 3, so the MATCH's
    // path 0 becomes 3. The names and the path slots must be shifted by the same amount to keep
    // pointing at each other.
    for (const auto& [name, path] : scope_.path_vars) first_path = std::max(first_path, path + 1);
    for (auto& [name, id] : read.path_index) id += first_path;
    for (PathSlot& path : read.paths) path.id += first_path;
    seg_.node_vars = std::move(read.node_vars);
    seg_.rel_vars = std::move(read.edge_vars);
    seg_.node_patterns = std::move(read.nodes);
    seg_.edge_patterns = std::move(read.edges);
    seg_.varlen_segments = std::move(read.varlens);
    seg_.filter_row_aliases = std::move(read.outer_vars);
    seg_.deferred_filter = std::move(read.filter);
    seg_.path_vars = std::move(read.path_index);
    for (const VarLenSlot& segment : seg_.varlen_segments) {
      // These names stand for a list of relationships, and the projection and the write lowerings
      // are told so through this set.
      if (segment.var) varlen_names_.insert(*segment.var);
      for (const PathSlot& path : read.paths) {
        // A path contains the segment when its two end slots are neighbours in the path: nodes {0,
        // 1, 2} hold the segment 1 -> 2 at i = 1. Writing i + 1 < size keeps an empty path from
        // underflowing, and the break records a path once for each segment.
        for (std::size_t i = 0; i + 1 < path.nodes.size(); ++i) {
          if (path.nodes[i] == segment.from && path.nodes[i + 1] == segment.to) {
            varlen_path_slots_.push_back(path.id);
            break;
          }
        }
      }
    }
    // The node lists are moved out here, after the loop above has finished comparing them. The ids
    // are already the shifted ones.
    for (PathSlot& path : read.paths) {
      seg_.path_bindings.push_back(PathBinding{std::move(path.nodes), std::move(path.edges), path.id});
    }
    return {};
  }

  // A lowered filter's scalar references, from placeholder to slot.
  void scalar_slots_in(std::optional<IRFilterIdT>& filter) const {
    // An absent filter is left absent. A present one has its placeholders replaced with the
    // numbers from scalar_slots_, so step 3 must have run.
    if (filter) rewrite_filter_scalar_refs(*filter, placeholders_, scalar_slots_);
  }
  // Filters sit on the single slots as well as on the shape as a whole; one passed over here would
  // still hold placeholders when the segment is used.
  void scalar_slots_in(ReadShape& read) const {
    for (NodeSlot& slot : read.nodes) scalar_slots_in(slot.filter);
    for (EdgeSlot& slot : read.edges) scalar_slots_in(slot.filter);
    for (VarLenSlot& slot : read.varlens) scalar_slots_in(slot.filter);
    scalar_slots_in(read.filter);
  }

  // The nodes that a row value names, with that value: `values` maps a
  // node's name to the value's name in the row (`by_row`) or to the
  // variable holding it, which the row holds under the same name.
  static void value_slots_in(ReadShape& read, const std::map<std::string, std::string, std::less<>>& values,
                             bool by_row) {
    // For a map entry n -> v the result is {v, n} with by_row and {v, v} without. A slot outside
    // the list, or a name without an entry, gives nothing, and that also clears the slot's value.
    const auto naming = [&](const std::vector<std::string>& vars, VarSlot slot) -> std::optional<NamingValue> {
      if (slot < 0 || static_cast<std::size_t>(slot) >= vars.size()) return std::nullopt;
      const std::string& name = vars[static_cast<std::size_t>(slot)];
      auto named = values.find(name);
      if (named == values.end()) return std::nullopt;
      return NamingValue{named->second, by_row ? name : named->second};
    };
    for (NodeSlot& slot : read.nodes) slot.value = naming(read.node_vars, slot.node);
    for (EdgeSlot& slot : read.edges) slot.value = naming(read.edge_vars, slot.edge);
  }

  // The graph variables bound before the OPTIONAL MATCH parts (the MATCH's
  // and the carried ones) and the first free variable-length segment number.
  OptionalMatchState optional_match_state() const {
    OptionalMatchState state;
    // A name the block's writes introduce is not bound yet: an OPTIONAL MATCH
    // binds it first.
    for (const auto& [name, slot] : node_slots_) {
      if (!created_names_.contains(name)) state.node_names.insert(name);
    }
    for (const auto& [name, slot] : rel_slots_) {
      if (!created_names_.contains(name)) state.rel_names.insert(name);
    }
    for (const VarLenSlot& segment : seg_.varlen_segments) {
      if (segment.var) {
        state.rel_names.insert(*segment.var);
        state.walk_names.insert(*segment.var);
      }
      // One past the highest id in use, so segments 0 and 3 give 4 and the gap is not filled.
      state.next_varlen = std::max(state.next_varlen, segment.id + 1);
    }
    // The block's own paths are read through its row, carried ones from
    // their copies by the row's "__path_rn".
    for (const auto& [name, id] : seg_.path_vars) state.path_names.insert(name);
    return state;
  }

  // Asked only when neither the MATCH nor an UNWIND gave an anchor. The first part with a named
  // node wins, even if earlier parts hold unnamed ones.
  std::optional<std::string> first_named_optional_node() const {
    for (const OptionalMatchPart& part : block_.optional_matches) {
      if (std::optional<std::string> first = first_named_node(part.patterns)) return first;
    }
    return std::nullopt;
  }

  // Step 13: each part lowered against the block's slots; its named paths
  // take the block's path indexes (new ones after the largest in use), in
  // the part's own shape as well as in the segment's path bindings.
  Status<QueryError> optional_parts(const OptionalMatchState& bound_before) {
    auto parts = lower_optional_match_parts(registry_, block_.optional_matches, bound_before, placeholders_,
                                            node_slots_, rel_slots_);
    if (!parts) return Err(std::move(parts).error());
    VarSlot next_path = 0;
    // Starts after the MATCH's and the carried paths, which must keep their indexes because
    // bindings and lowered filters already refer to them.
    for (const auto& [name, path] : seg_.path_vars) next_path = std::max(next_path, path + 1);
    for (OptionalPart& part : *parts) {
      scalar_slots_in(part.shape);
      value_slots_in(part.shape, value_elements_.optional, false);
      scalar_slots_in(part.where);
      std::vector<PathBinding> bindings =
          bind_read_paths(part.shape, node_slots_, rel_slots_, seg_.path_vars, next_path, true);
      // Maps the part's own path ids to the block's. Each part counts for itself, so the map must
      // not outlive the iteration: id 0 may mean path 2 in one part and path 3 in the next.
      std::unordered_map<VarSlot, VarSlot> renumbered;
      for (auto& [name, id] : part.shape.path_index) {
        // find() must succeed here, so bind_read_paths has to have entered the part's path names
        // in seg_.path_vars. emplace keeps the first target, so two names that share an id still
        // share one afterwards.
        id = renumbered.emplace(id, seg_.path_vars.find(name)->second).first->second;
      }
      // Paths bound before the part that its WHERE reads keep the block's ids.
      for (auto& [name, id] : part.shape.bound_path_index) {
        // A path name the block does not know keeps the id the part gave it.
        if (auto block = seg_.path_vars.find(name); block != seg_.path_vars.end()) {
          id = renumbered.emplace(id, block->second).first->second;
        }
      }
      for (PathSlot& path : part.shape.paths) {
        if (auto to = renumbered.find(path.id); to != renumbered.end()) path.id = to->second;
      }
      // The filters name paths by id, so they are rewritten only once the map is complete;
      // rewriting earlier would leave the ids of bound paths behind.
      if (part.where) rewrite_filter_path_refs(*part.where, renumbered);
      for (NodeSlot& slot : part.shape.nodes) {
        if (slot.filter) rewrite_filter_path_refs(*slot.filter, renumbered);
      }
      for (EdgeSlot& slot : part.shape.edges) {
        if (slot.filter) rewrite_filter_path_refs(*slot.filter, renumbered);
      }
      for (PathBinding& binding : bindings) {
        // A path already bound for the block, by the MATCH or by an earlier part, is not bound a
        // second time.
        const bool present = std::any_of(seg_.path_bindings.begin(), seg_.path_bindings.end(),
                                         [&](const PathBinding& b) { return b.path == binding.path; });
        if (!present) seg_.path_bindings.push_back(std::move(binding));
      }
      for (const auto& [name, slot] : part.shape.node_index) optional_names_.insert(name);
      for (const auto& [name, slot] : part.shape.edge_index) optional_names_.insert(name);
      for (const VarLenSlot& segment : part.shape.varlens) {
        if (!segment.var) continue;
        optional_names_.insert(*segment.var);
        // A list of relationships, never one relationship by id.
        varlen_names_.insert(*segment.var);
        // Without a slot the name can no longer be resolved as a single relationship by the
        // projection and the writes that follow, and varlen_names_ is what identifies it.
        rel_slots_.erase(*segment.var);
      }
      for (const auto& [name, slot] : part.shape.edge_index) optional_rels_.insert(name);
    }
    // Moved only now, because the loop edits the parts in place.
    seg_.optional_parts = std::move(*parts);
    return {};
  }

  // A name the pattern binds itself does not count, even if the scope holds the same name. With a
  // carried, MATCH (b) WHERE a.x = b.x gives true, while MATCH (a) WHERE a.x = 1 gives false.
  bool reads_carried_graph_var(const ExprE& where) const {
    const NameSet bound = pattern_var_names(block_.patterns);
    NameSet names;
    collect_expr_var_names(where, names);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return !bound.contains(name) && (scope_.node_slots.contains(name) || scope_.rel_slots.contains(name) ||
                                       scope_.path_vars.contains(name));
    });
  }

  // Points into the block, which outlives the lowering; null when there is no call or the call has
  // no WHERE.
  const Where* procedure_where() const {
    for (const Clause& call : block_.procedure_calls) {
      if (const auto* vector = std::get_if<VectorQueryNodes>(&call.node); vector && vector->where_) return &*vector->where_;
      if (const auto* text = std::get_if<FulltextQueryNodes>(&call.node); text && text->where_) return &*text->where_;
    }
    return nullptr;
  }

  // Step 8: the whole WHERE over the MATCH's and the carried variables.
  Status<QueryError> carried_where(const ExprE& where, const NameMap& match_nodes, const NameMap& match_rels,
                                   bool deferred) {
    // These maps include the carried names by now, so a name found here but absent from
    // match_nodes and match_rels is a carried one.
    const NameMap nodes = read_slots(seg_.node_vars);
    const NameMap rels = read_slots(seg_.rel_vars);
    // A WHERE that was not set aside is already in the MATCH's filters. It is lowered again over
    // the bound rows only if it reads a carried variable.
    if (!deferred) {
      NameSet names;
      collect_expr_var_names(where, names);
      const bool reads_carried = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return (nodes.contains(name) && !match_nodes.contains(name)) ||
               (rels.contains(name) && !match_rels.contains(name));
      });
      if (!reads_carried) return {};
    }
    // Nodes are tried before relationships, and any other name, scalars and paths included, is
    // reported as no graph variable.
    auto classify = [&](std::string_view name) -> std::optional<VarKind> {
      if (nodes.contains(name)) return VarKind::Node;
      if (rels.contains(name)) return VarKind::Edge;
      return std::nullopt;
    };
    auto filter = lower_where_clause(where, classify);
    if (!filter) return Err(std::move(filter).error());
    // The second pass: lower_where_clause worked with names and kinds, and this one turns the
    // names into slots of the segment. Either pass may refuse the expression.
    auto resolved = resolve_global_filter(*filter, VarScopes{nodes, rels, seg_.path_vars, scalar_slots_});
    if (!resolved) return Err(std::move(resolved).error());
    seg_.deferred_filter = std::move(resolved).value();
    return {};
  }

  // Only the three maps come from the caller; the rest is member state, so the result is complete
  // only after the steps that fill those members. The last flag tells whether the block writes.
  ProjectionContext context(const NameMap& nodes, const NameMap& rels, const NameMap& paths) const {
    return ProjectionContext{nodes, rels, paths, varlen_names_, varlen_path_slots_, optional_names_,
                             seg_.scalar_vars, !block_.writes.empty()};
  }

  // The block has no rows of its own, so it projects the rows of the block before it and must use
  // that block's slot numbers.
  Result<HybridSegment, QueryError> projection_only(const Projections& projections) {
    // Replaces the list built in step 7, which dropped empty entries and so renumbered. For a
    // carried {"", "a"} that list puts a in slot 0, while the rows and scope_.node_slots have it
    // in slot 1.
    seg_.node_vars = scope_.node_vars;
    seg_.rel_vars = scope_.rel_vars;
    auto projection =
        lower_projections(registry_, projections, context(scope_.node_slots, scope_.rel_slots, scope_.path_vars));
    if (!projection) return Err(std::move(projection).error());
    seg_.projection = std::move(*projection);

    NameSet used;
    collect_projection_var_names(projection_items(projections), projection_order_keys(projections), used);
    std::vector<std::string> names;
    for (const std::string& name : used) {
      if (scope_.node_slots.contains(name)) names.push_back(name);
    }
    // Sorting fixes the order of the bound variables, so it does not depend on how the set
    // iterates.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) seg_.bind_vars.emplace_back(scope_.node_slots.find(name)->second, name);
    // A projection that reads no node, such as RETURN 1, binds all named nodes instead of none,
    // each at its position in the carried list.
    if (seg_.bind_vars.empty()) {
      for (std::size_t i = 0; i < scope_.node_vars.size(); ++i) {
        if (!scope_.node_vars[i].empty()) seg_.bind_vars.emplace_back(static_cast<VarSlot>(i), scope_.node_vars[i]);
      }
    }
    return std::move(seg_);
  }

  // A MERGE clause's path variable takes the next path index; its binding
  // runs over the slots of the (named) pattern elements.
  Status<QueryError> merge_paths() {
    // Runs after the OPTIONAL MATCH parts, whose paths are then included in the maximum, so the
    // two steps cannot hand out the same index.
    VarSlot next_path = 0;
    for (const auto& [name, path] : seg_.path_vars) next_path = std::max(next_path, path + 1);
    for (const ql::analyzer::Merge& merge : merge_clauses_) {
      if (!merge.pattern.var) continue;
      // A path name that is already known keeps its index and uses up no new one.
      auto [entry, added] = seg_.path_vars.try_emplace(*merge.pattern.var, next_path);
      if (added) ++next_path;
      PathBinding binding{{}, {}, entry->second};
      for (const PatternElement& element : merge.pattern.pattern) {
        const auto* node = std::get_if<NodePattern>(&element.node);
        const auto* rel = std::get_if<RelationPattern>(&element.node);
        // An element that is not a node is taken to be a relationship, so the pattern may hold
        // only these two kinds.
        const std::optional<std::string>& var = node != nullptr ? node->var : rel->var;
        const VarSlot slot = lookup_var_slot(var.value_or(std::string()), node != nullptr ? node_slots_ : rel_slots_);
        // name_merge_clauses has named the elements and slots were given out after it, so a
        // missing slot means the steps ran in the wrong order and is reported as an internal
        // error, not a query error.
        if (slot < 0) return Err(internal_error("MERGE path element without a slot"));
        (node != nullptr ? binding.node_slots : binding.rel_slots).push_back(slot);
      }
      const bool present = std::any_of(seg_.path_bindings.begin(), seg_.path_bindings.end(),
                                       [&](const PathBinding& b) { return b.path == binding.path; });
      if (!present) seg_.path_bindings.push_back(std::move(binding));
    }
    return {};
  }

  // The MERGE clauses with their unnamed elements named, in block order.
  void name_merge_clauses() {
    // Declared outside the loop so that the numbering can continue from one MERGE to the next and
    // names made up for different clauses stay apart.
    std::uint32_t counter = 0;
    for (const BlockWrite& write : block_.writes) {
      if (const auto* merge = std::get_if<BlockWrite::Merge>(&write.node)) {
        merge_clauses_.push_back(name_anonymous_merge_elements(merge->clause, counter));
      }
    }
  }

  // The new node and relationship variables of CREATE and MERGE patterns
  // take slots after the bound ones, clause by clause in element order.
  void append_created_vars() {
    // Engine names get no slot except the "__merge_" ones, which stand for unnamed MERGE elements
    // that paths and bindings look up later. A name already in the list keeps its slot and is not
    // recorded as created.
    auto add = [this](std::vector<std::string>& list, const std::optional<std::string>& var) {
      if (!var || var->empty() || (is_engine_name(*var) && !var->starts_with("__merge_"))) return;
      if (std::find(list.begin(), list.end(), *var) != list.end()) return;
      list.push_back(*var);
      created_names_.insert(*var);
    };
    // All the MERGE clauses are gone through before the first CREATE, whatever their order in the
    // block, so slot numbers do not follow the order of the writes.
    for (const ql::analyzer::Merge& merge : merge_clauses_) {
      for (const PatternElement& element : merge.pattern.pattern) {
        if (const auto* node = std::get_if<NodePattern>(&element.node)) {
          // A node written with the name of a scalar refers to the value in the row, so it gets no
          // node slot. The CREATE loop below applies the same test.
          if (!node->var || !scalar_slots_.contains(*node->var)) add(seg_.node_vars, node->var);
        } else if (const auto* rel = std::get_if<RelationPattern>(&element.node)) {
          add(seg_.rel_vars, rel->var);
        }
      }
    }
    for (const BlockWrite& write : block_.writes) {
      const auto* create = std::get_if<BlockWrite::Create>(&write.node);
      if (create == nullptr) continue;
      for (const Pattern& pattern : create->patterns) {
        for (const PatternElement& element : pattern.pattern) {
          if (const auto* node = std::get_if<NodePattern>(&element.node)) {
            if (!node->var || !scalar_slots_.contains(*node->var)) add(seg_.node_vars, node->var);
          } else if (const auto* rel = std::get_if<RelationPattern>(&element.node)) {
            add(seg_.rel_vars, rel->var);
          }
        }
      }
    }
  }

  // First gathers the names that the projection and the writes read, then keeps those standing for
  // nodes and pairs them with slots, and finally adds relationships and hidden endpoints. It needs
  // the finished writes, so it runs last.
  void bind_vars(const Projections& projections, const std::pair<std::string, VarSlot>& anchor) {
    NameSet used;
    collect_projection_var_names(projection_items(projections), projection_order_keys(projections), used);
    for (const IRWriteItemT& write : seg_.writes) {
      if (const auto* create = std::get_if<CreateWrite>(&write)) {
        for (const CreatedNode& node : create->nodes) {
          if (node.var) used.insert(*node.var);
        }
        for (const std::string& name : create->read_vars) used.insert(name);
      } else if (const auto* set = std::get_if<IRSetItemT>(&write)) {
        std::vector<std::string> names;
        collect_set_item_vars(*set, seg_.node_vars, seg_.rel_vars, names);
        used.insert(names.begin(), names.end());
      }
    }
    for (const ql::analyzer::Merge& merge : merge_clauses_) {
      for (const std::string& name : merge_node_vars(merge)) used.insert(name);
    }
    NameSet needed;
    for (const std::string& name : used) {
      const bool unwind_var = std::any_of(block_.unwinds.begin(), block_.unwinds.end(),
                                          [&](const Unwind& u) { return u.as_var == name; });
      // Separates names that can be bound from plain scalars, which the row holds already.
      if (node_slots_.contains(name) || unwind_var || scope_.node_slots.contains(name) ||
          name.starts_with("__merge_")) {
        needed.insert(name);
      }
    }
    const bool real_anchor = !is_engine_name(anchor.first) && node_slots_.contains(anchor.first);
    if (real_anchor) {
      seg_.bind_vars.emplace_back(anchor.second, anchor.first);
      needed.erase(anchor.first);
    }
    std::vector<std::string> names(needed.begin(), needed.end());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // A name without a node slot, such as an UNWIND variable, drops out here unless it was
      // generated for a MERGE; that one is bound at the anchor's slot.
      if (auto it = node_slots_.find(name); it != node_slots_.end()) {
        seg_.bind_vars.emplace_back(it->second, name);
      } else if (name.starts_with("__merge_")) {
        seg_.bind_vars.emplace_back(anchor.second, name);
      }
    }
    // Relationship variables of the MATCH and of the OPTIONAL MATCH parts, by name.
    const NameMap match_rels = read_slots(std::vector<std::string>(
        seg_.rel_vars.begin(), seg_.rel_vars.begin() + static_cast<std::ptrdiff_t>(seg_.edge_patterns.size())));
    std::vector<std::string> rels;
    for (const std::string& name : used) {
      // match_rels covers only the first edge_patterns.size() entries of rel_vars. That works
      // because the MATCH's relationships are put in the list first and all later stages append;
      // an insertion at the front would break it.
      if ((match_rels.contains(name) || optional_rels_.contains(name)) && is_bindable_name(name)) rels.push_back(name);
    }
    // A MERGE path reads the relationships its MERGE binds.
    for (const ql::analyzer::Merge& merge : merge_clauses_) {
      if (!merge.pattern.var) continue;
      for (const PatternElement& element : merge.pattern.pattern) {
        const auto* rel = std::get_if<RelationPattern>(&element.node);
        if (rel != nullptr && rel->var && is_bindable_name(*rel->var)) rels.push_back(*rel->var);
      }
    }
    // A relationship can be pushed both for being read and for being part of a MERGE path. Sorting
    // brings the copies together so that unique can remove them.
    std::sort(rels.begin(), rels.end());
    rels.erase(std::unique(rels.begin(), rels.end()), rels.end());
    // Relationships are entered with slot -1, so has_entry, which compares node slots, cannot
    // mistake one of them for an endpoint.
    for (std::string& name : rels) seg_.bind_vars.emplace_back(-1, std::move(name));
    // Called last because it adds an endpoint only where the finished list has no entry for its
    // slot.
    hidden_endpoints();
  }

  // The endpoints of every MATCH relationship whose properties the
  // projection reads, so that the binding stage can find its edge again.
  void hidden_endpoints() {
    if (!seg_.projection) return;
    const auto own_node = [&](VarSlot slot) {
      // Carried and created nodes lie beyond the MATCH's own patterns in the slot numbering, so
      // the comparison with node_patterns.size() tells them apart.
      return slot >= 0 && static_cast<std::size_t>(slot) < seg_.node_patterns.size();
    };
    const auto has_entry = [&](VarSlot slot) {
      // Looks at the live list, so an endpoint shared by two relationships is found on the second
      // visit and is not added again.
      return std::any_of(seg_.bind_vars.begin(), seg_.bind_vars.end(),
                         [&](const auto& entry) { return entry.first == slot; });
    };
    for (const ReturnItem& item : seg_.projection->items) {
      const auto* property = std::get_if<ReturnItem::EdgeProperty>(&item.node);
      if (property == nullptr) continue;
      for (const EdgeSlot& edge : seg_.edge_patterns) {
        if (edge.edge != property->var) continue;
        // An endpoint at slot 0 gets the hidden name "__b0_from". If it is bound already, under
        // any name, the existing entry serves.
        if (own_node(edge.from) && !has_entry(edge.from)) {
          seg_.bind_vars.emplace_back(edge.from, "__b" + std::to_string(edge.from) + "_from");
        }
        if (own_node(edge.to) && !has_entry(edge.to)) {
          const NodeSlot& end = seg_.node_patterns[static_cast<std::size_t>(edge.to)];
          // The far end is added only if it has labels or a filter of its own; a plain far end
          // stays unbound.
          if (!end.labels.empty() || end.filter) {
            seg_.bind_vars.emplace_back(edge.to, "__b" + std::to_string(edge.to) + "_to");
          }
        }
      }
    }
  }

  const FunctionRegistry& registry_;
  const QueryBlock& block_;
  const BlockScope& scope_;
  const ValueNamedElements& value_elements_;
  // The result under construction. Its name lists and the maps below must agree: a slot is an
  // index into the matching list.
  HybridSegment seg_;
  // Filled in step 3 and fixed from then on. Graph variable names are kept out of it, so finding a
  // name here means that the row holds it as a value.
  NameMap scalar_slots_;
  // Not valid before step 12; earlier steps use local maps taken from the lists as they stood at
  // the time.
  NameMap node_slots_;
  NameMap rel_slots_;
  // Copies of the block's MERGE clauses with the unnamed elements named. Later steps must read
  // these and not the block's originals, whose unnamed elements cannot be looked up.
  std::vector<ql::analyzer::Merge> merge_clauses_;
  NameSet varlen_names_;
  // Ids of the MATCH paths that contain a variable-length segment. An id appears twice if its path
  // holds two such segments.
  std::vector<VarSlot> varlen_path_slots_;
  NameSet optional_names_;
  NameSet created_names_;  // variables the block's CREATE and MERGE clauses add
  NameSet optional_rels_;  // relationship variables of the OPTIONAL MATCH parts
  NameMap placeholders_;
};

// What a block hands on after a WITH: its items.
BlockScope scope_after_with(const StagedProjection& projection, const BlockScope& old) {
  // Starts from an empty scope, so a variable that the WITH does not list is gone for the blocks
  // that follow.
  BlockScope next;
  auto put = [](std::vector<std::string>& list, VarSlot slot, const std::string& name) {
    if (slot < 0) return;
    // An entity keeps its slot across the WITH, so the list grows with empty entries: passing on
    // only the node of slot 2 gives {"", "", "b"}.
    if (static_cast<std::size_t>(slot) >= list.size()) list.resize(static_cast<std::size_t>(slot) + 1);
    std::string& held = list[static_cast<std::size_t>(slot)];
    // A second alias of the same entity (WITH a, a AS x) takes a slot of its own.
    if (!held.empty() && held != name) {
      // For WITH a, a AS x with a in slot 0, x is appended at the first free position after the
      // list, here 1.
      list.push_back(name);
      return;
    }
    held = name;
  };
  for (const ReturnItem& item : projection.items) {
    const std::string& alias = return_item_alias(item);
    if (const auto* node = std::get_if<ReturnItem::Node>(&item.node)) put(next.node_vars, node->var, alias);
    if (const auto* edge = std::get_if<ReturnItem::Edge>(&item.node)) put(next.rel_vars, edge->var, alias);
    if (const auto* path = std::get_if<ReturnItem::Path>(&item.node)) next.path_vars.insert_or_assign(alias, path->var);
    // Generated "__ob_" aliases stay out of the row's scalars. All other items enter it, nodes,
    // relationships and paths included, so an entity is known both by slot and by row name.
    if (!alias.starts_with("__ob_")) next.scalar_vars.push_back(alias);
  }
  next.node_slots = slots_of(next.node_vars);
  next.rel_slots = slots_of(next.rel_vars);
  next.block = old.block + 1;
  for (const ReturnItem& item : projection.items) {
    const std::string& alias = return_item_alias(item);
    if (auto it = old.bound_sources.find(alias); it != old.bound_sources.end()) {
      next.bound_sources.insert_or_assign(alias, it->second);
    }
    // A source also follows a plain rename: after WITH rows AS r, the alias r has the source of
    // rows. An item that computes something from the variable is not a Var and does not pass it
    // on.
    if (const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node)) {
      if (const auto* var = std::get_if<IRExprT::Var>(&scalar->expr.node)) {
        if (auto it = old.bound_sources.find(var->name); it != old.bound_sources.end()) {
          next.bound_sources.insert_or_assign(alias, it->second);
        }
      }
    }
  }
  // Drops sources whose alias did not become a scalar, which keeps bound_sources a subset of
  // scalar_vars.
  std::erase_if(next.bound_sources, [&](const auto& entry) {
    return std::find(next.scalar_vars.begin(), next.scalar_vars.end(), entry.first) == next.scalar_vars.end();
  });
  for (const ReturnItem& item : projection.items) {
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    if (scalar == nullptr) continue;
    // Judged against the refusals of the old scope, so that an item reading a variable already
    // marked can be refused as well. The result goes under the new alias.
    if (auto refusal = unstorable_list_refusal(scalar->expr, old.unstorable_lists)) {
      next.unstorable_lists.insert_or_assign(return_item_alias(item), *refusal);
    }
  }
  return next;
}

}  // namespace

// Lowers the block without touching the scope, for callers that must keep it as it is.
Result<HybridSegment, QueryError> lower_hybrid_block_body(const FunctionRegistry& registry, const QueryBlock& block,
                                                          const BlockScope& scope) {
  // Held in a local variable because the lowering keeps references into it for the whole run.
  const ValueNamedElements named = name_value_pattern_elements(block, scope);
  auto segment = HybridBlockLowering(registry, named, scope).run();
  if (!segment) return segment;
  // The flag is sticky: once a block deletes, or follows one that did, it stays set for the blocks
  // after it.
  segment->after_delete = scope.after_delete || std::any_of(segment->writes.begin(), segment->writes.end(),
                                                            [](const IRWriteItemT& w) {
                                                              return std::holds_alternative<DeleteWrite>(w);
                                                            });
  return segment;
}

// Wraps the body lowering and advances the scope to what the next block sees. On an error it
// returns before the assignment, so the caller's scope is still the old one.
Result<HybridSegment, QueryError> lower_hybrid_block(const FunctionRegistry& registry, const QueryBlock& block,
                                                     BlockScope& scope) {
  auto segment = lower_hybrid_block_body(registry, block, scope);
  if (!segment) return segment;
  // Only a WITH narrows the scope to its items. After a RETURN, or with no projection at all,
  // everything the segment holds stays visible.
  if (segment->projection && segment->projection->is_with) {
    scope = scope_after_with(*segment->projection, scope);
  } else {
    scope = block_symbol_summary(*segment, std::move(scope));
  }
  // Set after the assignment, since both ways of building the new scope start from a fresh
  // BlockScope and do not carry the flag over.
  scope.after_delete = segment->after_delete;
  return segment;
}

// The old scope is taken by value so that its refusals can be moved out. Apart from those and the
// block number, all that goes on comes from the segment, which has taken in the carried variables
// already.
BlockScope block_symbol_summary(const HybridSegment& segment, BlockScope before) {
  BlockScope next;
  next.node_vars = segment.node_vars;
  next.rel_vars = segment.rel_vars;
  next.scalar_vars = segment.scalar_vars;
  // Unlike read_slots, slots_of keeps generated names, so the next block's scope also holds slots
  // for unnamed elements.
  next.node_slots = slots_of(next.node_vars);
  next.rel_slots = slots_of(next.rel_vars);
  next.bound_sources = segment.bound_sources;
  next.unstorable_lists = std::move(before.unstorable_lists);
  // The block's rows go on as they are, with every path they hold.
  next.path_vars = segment.path_vars;
  next.block = before.block + 1;
  return next;
}

}  // namespace nuxo::core
