/*
 * Lowers pattern parts into numbered slots, then distributes the WHERE over them. The parts come
 * first and fill the slot lists; names bound earlier, path ids and inline property references
 * follow, because they need the finished numbering. The WHERE is then split into per-variable
 * groups, filed on their slots, and a remainder that becomes the global filter. If that split
 * fails, the whole WHERE goes through a fallback instead. The state is shared by the steps and the
 * finished shape is moved out at the end, so one object serves one run.
 */
#include "core/engine/ir/match_pattern.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/pattern_conversion.h"
#include "core/engine/ir/expr_rewrite.h"
#include "core/engine/ir/inline_props.h"
#include "core/engine/ir/filter_conversion.h"
#include "core/engine/ir/label_filters.h"
#include "core/engine/ir/node_slots.h"
#include "core/engine/ir/symbol_resolution.h"
#include "core/engine/ir/where_aggregates.h"
#include "core/engine/ir/where_builder.h"
#include "core/engine/ir/where_fallback.h"
#include "core/engine/ir/where_rewrite.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// Holds the registry and the outer names by reference, so both must outlive the run.
class PatternLowering {
 public:
  PatternLowering(const FunctionRegistry& registry, const NameMap& outer) : registry_(registry), outer_(outer) {}

  // The order of the steps is fixed: parts, relationships bound before, name index, paths, inline
  // references, WHERE. A later step reads maps that the earlier ones fill.
  Result<ReadShape, QueryError> run(const std::vector<qa::Pattern>& parts, const std::optional<qa::ExprE>& where,
                                    const BoundBeforeReads& bound_before) {
    where_nodes_.insert(bound_before.nodes.begin(), bound_before.nodes.end());
    bound_walks_ = bound_before.walks;
    if (parts.empty()) return Err(QueryError::invalid_query(std::string(msg::kMatchWithoutPatterns)));
    std::size_t node_patterns = 0;
    // Nodes sit at the even positions: 5 elements hold (5 + 1) / 2 = 3 nodes, and an empty part
    // holds 0. The sum is only a capacity, as a repeated variable may need no slot of its own.
    for (const qa::Pattern& part : parts) node_patterns += (part.pattern.size() + 1) / 2;
    shape_.nodes.reserve(node_patterns);
    shape_.node_vars.reserve(node_patterns);
    // Each part's slots are kept only for the paths that name them.
    const bool named_paths =
        std::any_of(parts.begin(), parts.end(), [](const qa::Pattern& p) { return p.var.has_value(); });
    std::vector<std::vector<VarSlot>> part_nodes;
    std::vector<std::vector<VarSlot>> part_edges;
    std::vector<bool> part_varlen;
    for (const qa::Pattern& part : parts) {
      if (part.pattern.empty()) {
        // The scope number stops at its maximum instead of wrapping to 0, which would put late
        // relationships into the first scope again.
        if (scope_ != std::numeric_limits<std::uint32_t>::max()) ++scope_;
        // Empty entries keep the three lists aligned with `parts`, which the path loop below
        // indexes by the same i.
        if (named_paths) {
          part_nodes.emplace_back();
          part_edges.emplace_back();
          part_varlen.push_back(false);
        }
        continue;
      }
      if (Status<QueryError> done = lower_part(part.pattern); !done) return Err(std::move(done).error());
      if (named_paths) {
        // std::exchange both hands over this part's slots and empties the buffers; leftovers would
        // show up in the next part's path.
        part_nodes.push_back(std::exchange(last_nodes_, {}));
        part_edges.push_back(std::exchange(last_edges_, {}));
        part_varlen.push_back(std::exchange(last_varlen_, false));
      } else {
        last_nodes_.clear();
        last_edges_.clear();
        last_varlen_ = false;
      }
    }
    // Runs after the parts because relationship() numbers slots by edges.size() and relies on
    // edge_vars growing in step with it. With two pattern relationships at 0 and 1, the first name
    // added here gets 2. It has an edge_vars entry but no EdgeSlot, so edge_vars may be longer
    // than edges.
    for (const std::string& name : bound_before.rels) {
      if (std::find(shape_.edge_vars.begin(), shape_.edge_vars.end(), name) != shape_.edge_vars.end()) continue;
      shape_.edge_vars.push_back(name);
      unpatterned_rels_.insert(name);
    }
    // The position in edge_vars is the slot number. Unnamed relationships hold an empty string
    // there to keep the positions right, and are left out of the index. If a name occurs twice,
    // the later slot wins.
    for (std::size_t i = 0; i < shape_.edge_vars.size(); ++i) {
      if (!shape_.edge_vars[i].empty()) shape_.edge_index.insert_or_assign(shape_.edge_vars[i], static_cast<VarSlot>(i));
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!parts[i].var) continue;
      const auto id = static_cast<VarSlot>(shape_.paths.size());
      // Grows in step with shape_.paths, so a path id indexes both. Two single hops give length 2;
      // one variable-length hop anywhere in the part gives no length, since it differs from row to
      // row.
      path_lengths_.push_back(part_varlen[i] ? std::nullopt
                                             : std::optional<std::int64_t>(static_cast<std::int64_t>(part_edges[i].size())));
      shape_.paths.push_back(PathSlot{std::move(part_nodes[i]), std::move(part_edges[i]), id});
      shape_.path_index.insert_or_assign(*parts[i].var, id);
    }
    where_paths_ = shape_.path_index;
    for (const std::string& name : bound_before.paths) {
      if (shape_.path_index.contains(name)) continue;
      // Ids continue after the pattern's paths: with two of those, the paths bound before get 2, 3
      // and so on. A name the pattern itself defines keeps the pattern's id.
      const auto id = static_cast<VarSlot>(shape_.paths.size() + shape_.bound_path_index.size());
      shape_.bound_path_index.emplace(name, id);
      where_paths_.emplace(name, id);
    }
    // Needs the finished node and relationship indexes, and comes before the WHERE so that only
    // inline filters sit on the slots at this point.
    if (Status<QueryError> done = complete_inline_refs(); !done) return Err(std::move(done).error());
    if (where) {
      if (Status<QueryError> done = lower_where(*where); !done) return Err(std::move(done).error());
    }
    return std::move(shape_);
  }

 private:
  // Expects node, relationship, node and so on, hence an odd count of elements. Both end nodes are
  // lowered before the relationship between them, because its slot records their numbers. The
  // right end of one hop then becomes the left end of the next.
  Status<QueryError> lower_part(const std::vector<qa::PatternElement>& elements) {
    if (elements.size() % 2 == 0) return Err(internal_error(std::string(msg::kPatternNotAlternating)));
    const auto* first = std::get_if<qa::NodePattern>(&elements[0].node);
    if (!first) return Err(internal_error(std::string(msg::kPatternStartsWithNode)));
    auto from = node(*first);
    if (!from) return Err(std::move(from).error());
    for (std::size_t i = 1; i + 1 < elements.size(); i += 2) {
      const auto* rel = std::get_if<qa::RelationPattern>(&elements[i].node);
      if (!rel) return Err(internal_error(std::string(msg::kExpectedRelationship)));
      const auto* next = std::get_if<qa::NodePattern>(&elements[i + 1].node);
      if (!next) return Err(internal_error(std::string(msg::kRelationFollowedByNode)));
      auto to = node(*next);
      if (!to) return Err(std::move(to).error());
      if (Status<QueryError> done = relationship(*rel, *from, *to); !done) return done;
      from = std::move(to);
    }
    return {};
  }

  Result<VarSlot, QueryError> node(const qa::NodePattern& pattern) {
    const VarSlot slot = lookup_or_add_node_slot(pattern.var, shape_.node_vars, shape_.node_index, shape_.nodes);
    if (Status<QueryError> done = apply_node_pattern(slot, pattern.labels, pattern.properties, shape_.nodes); !done) {
      return Err(std::move(done).error());
    }
    // Recorded per occurrence, even when the slot is not new, so that a path passing twice through
    // a node lists it twice.
    last_nodes_.push_back(slot);
    return slot;
  }

  // Single hops and variable-length hops are numbered separately, each from 0. Only single hops
  // enter edge_vars and last_edges_, so a variable-length name is not found in edge_index and has
  // to be recognised through varlens.
  Status<QueryError> relationship(const qa::RelationPattern& pattern, VarSlot from, VarSlot to) {
    const EdgeDirection direction = lower_rel_direction(pattern.direction);
    if (pattern.range) {
      last_varlen_ = true;
      const auto id = static_cast<VarSlot>(shape_.varlens.size());
      auto filter = pattern_props_to_filter(id, VarKind::Edge, pattern.properties);
      if (!filter) return Err(std::move(filter).error());
      const RangeSpec hops = lower_hop_range(*pattern.range);
      // A range without a lower bound starts at 1 hop; a missing upper bound is passed on as
      // missing.
      shape_.varlens.push_back(VarLenSlot{hops.min.value_or(1), hops.max, pattern.type_, pattern.var,
                                          std::move(filter).value(), id, from, to, scope_, direction});
      return {};
    }
    // The number is taken before the filter is built, since the filter refers to the slot by it.
    // edge_vars and edges are then extended together; adding to only one would shift the names of
    // later relationships.
    const auto slot = static_cast<VarSlot>(shape_.edges.size());
    auto filter = pattern_props_to_filter(slot, VarKind::Edge, pattern.properties);
    if (!filter) return Err(std::move(filter).error());
    shape_.edge_vars.push_back(pattern.var.value_or(std::string()));
    shape_.edges.push_back(EdgeSlot{pattern.type_, std::move(filter).value(), slot, from, to, scope_, direction});
    last_edges_.push_back(slot);
    return {};
  }

  // Inline values that read another variable's property, settled now that
  // every slot exists. Only the inline filters are visited: a WHERE
  // comparison is never rewritten by them.
  Status<QueryError> complete_inline_refs() {
    auto complete = [&](std::optional<IRFilterIdT>& filter) -> Status<QueryError> {
      if (!filter) return {};
      return complete_inline_prop_refs(*filter, outer_, shape_.node_index, shape_.edge_index);
    };
    for (NodeSlot& slot : shape_.nodes) {
      if (Status<QueryError> done = complete(slot.filter); !done) return done;
    }
    for (EdgeSlot& slot : shape_.edges) {
      if (Status<QueryError> done = complete(slot.filter); !done) return done;
    }
    for (VarLenSlot& slot : shape_.varlens) {
      if (Status<QueryError> done = complete(slot.filter); !done) return done;
    }
    return {};
  }

  Status<QueryError> lower_where(const qa::ExprE& where);
  void walk_lists_as_row_values(WhereFilterSplit& split);
  void paths_as_row_values(WhereFilterSplit& split) const;
  // These names are known to the row although neither index has them; the check keeps them out of
  // the outer variables.
  bool is_walk_list(std::string_view name) const {
    return std::any_of(shape_.varlens.begin(), shape_.varlens.end(),
                       [&](const VarLenSlot& v) { return v.var && *v.var == name; }) ||
           std::find(bound_walks_.begin(), bound_walks_.end(), name) != bound_walks_.end();
  }
  Status<QueryError> place_groups(VarFilterGroups groups, const NameMap& combined, std::optional<IRFilterT>* candidate);
  Status<QueryError> fallback(const qa::ExprE& where, QueryError builder_error);

  const FunctionRegistry& registry_;
  const NameMap& outer_;
  // outer_ and the variable-length relationship variables, the names a
  // WHERE reads as row values.
  NameMap where_scalars_;
  ReadShape shape_;
  // Uniqueness scope of the part being lowered, raised by one at an empty part and copied onto
  // relationship slots.
  std::uint32_t scope_ = 0;
  // Slots of the part being lowered, in pattern order; run() drains them after a part.
  std::vector<VarSlot> last_nodes_;
  std::vector<VarSlot> last_edges_;
  bool last_varlen_ = false;
  // Relationship slots with no pattern edge (`bound_rels`).
  NameSet unpatterned_rels_;
  // Node slots only the WHERE reads (`BoundBeforeReads::nodes`).
  NameSet where_nodes_;
  // Relationship lists bound before that the WHERE reads as row values.
  std::vector<std::string> bound_walks_;
  // The pattern's paths and those bound before: the paths the WHERE reads.
  NameMap where_paths_;
  // Per path slot: the relationship count, or nothing with a variable-length hop.
  std::vector<std::optional<std::int64_t>> path_lengths_;
};

// A variable-length relationship variable, the pattern's or one bound
// before, reads in the WHERE as its walk's relationship list, a value of the
// row (RowField). A per-variable group that reads one is tested with the
// global filter, where the list is known.
void PatternLowering::walk_lists_as_row_values(WhereFilterSplit& split) {
  where_scalars_ = outer_;
  std::vector<std::string> walks = bound_walks_;
  for (const VarLenSlot& walk : shape_.varlens) {
    if (walk.var) walks.push_back(*walk.var);
  }
  for (const std::string& walk : walks) {
    // emplace leaves an outer name of the same spelling with the value it already had.
    where_scalars_.emplace(walk, -1);
    // The global filter is rewritten again for every walk, which also covers groups moved there
    // earlier. A group reading walks r and s moves on r's turn, already rewritten for r, and has s
    // rewritten here on the next turn.
    if (split.global) rewrite_filter_tree(*split.global, walk);
    for (auto it = split.per_var.begin(); it != split.per_var.end();) {
      if (!rewrite_filter_tree(it->second, walk)) {
        ++it;
        continue;
      }
      // The group is merged before it is erased, and erase supplies the next iterator, so no group
      // is skipped.
      split.global = merge_and_filter(std::move(split.global), std::move(it->second));
      it = split.per_var.erase(it);
    }
  }
}

// A path reads in the WHERE as its whole value, which only the global filter
// builds (the builder knows nodes and relationships only and writes a path
// as a row column): a per-variable group that reads one is tested there.
void PatternLowering::paths_as_row_values(WhereFilterSplit& split) const {
  // The rewrite serves only as a test for whether the group mentions the path, so it runs on a
  // copy and the group moves on unchanged. Names already read as row values are not taken for
  // paths, which is why walk_lists_as_row_values must have filled where_scalars_ first.
  const auto reads_path = [&](const IRFilterT& group) {
    return std::any_of(where_paths_.begin(), where_paths_.end(), [&](const auto& path) {
      IRFilterT probe = group;
      return !where_scalars_.contains(path.first) && rewrite_filter_tree(probe, path.first);
    });
  };
  for (auto it = split.per_var.begin(); it != split.per_var.end();) {
    if (!reads_path(it->second)) {
      ++it;
      continue;
    }
    split.global = merge_and_filter(std::move(split.global), std::move(it->second));
    it = split.per_var.erase(it);
  }
}

// Works in two rounds. Groups of a single variable are placed first, and those that cannot sit on
// a slot join the global candidate. The candidate's conjuncts are then divided once more, and only
// what remains becomes shape_.filter. Either round may leave nothing, in which case no global
// filter is set.
Status<QueryError> PatternLowering::lower_where(const qa::ExprE& where) {
  if (contains_aggregate_call(where, registry_)) {
    return Err(QueryError::invalid_query(std::string(msg::kAggregateInWhere)));
  }
  const WhereRewriteContext context{registry_, where_paths_, path_lengths_};
  const qa::ExprE rewritten = lower_where_expr_tree(where, context);
  // A node name wins over a relationship name. Relationships bound before count as Edge, since
  // run() put them into edge_index.
  auto classify = [&](std::string_view name) -> std::optional<VarKind> {
    if (shape_.node_index.contains(name)) return VarKind::Node;
    if (shape_.edge_index.contains(name)) return VarKind::Edge;
    return std::nullopt;
  };
  auto split = lower_where_to_filter(rewritten, classify);
  // The fallback receives the rewritten expression, not the original, and bypasses the per-slot
  // placement below.
  if (!split) return fallback(rewritten, std::move(split).error());
  walk_lists_as_row_values(*split);
  paths_as_row_values(*split);

  const NameMap combined = var_scope_union(shape_.node_index, shape_.edge_index);
  std::optional<IRFilterT> candidate = std::move(split->global);
  if (Status<QueryError> placed = place_groups(std::move(split->per_var), combined, &candidate); !placed) return placed;
  if (!candidate) return {};

  VarFilterGroups joins;
  std::vector<IRFilterT> residual;
  split_global_conjuncts(std::move(*candidate), shape_.node_index, outer_, joins, residual);
  // The null candidate means that this round has no global filter to add to.
  if (Status<QueryError> placed = place_groups(std::move(joins), combined, nullptr); !placed) return placed;
  if (residual.empty()) return {};
  // One conjunct stands alone; two or more are wrapped in an And.
  IRFilterT global = residual.size() == 1 ? std::move(residual.front()) : IRFilterT(IRFilterT::And{std::move(residual)});

  std::vector<std::string> names = collect_filter_var_names(global);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // What neither the pattern, the paths nor the walks explain is recorded as an outer variable, in
  // sorted order and once per name.
  for (std::string& name : names) {
    if (!shape_.node_index.contains(name) && !shape_.edge_index.contains(name) && !where_paths_.contains(name) &&
        !is_walk_list(name)) {
      shape_.outer_vars.push_back(std::move(name));
    }
  }
  auto resolved =
      resolve_global_filter(global, VarScopes{shape_.node_index, shape_.edge_index, where_paths_, where_scalars_});
  if (!resolved) return Err(std::move(resolved).error());
  shape_.filter = std::move(resolved).value();
  return {};
}

// Each group on its node or relationship slot; a group of any other name is
// AND-ed onto `candidate`, or dropped when there is none.
Status<QueryError> PatternLowering::place_groups(VarFilterGroups groups, const NameMap& combined,
                                                 std::optional<IRFilterT>* candidate) {
  for (auto& [name, group] : groups) {
    const bool node = shape_.node_index.contains(name);
    const auto slot = node ? shape_.node_index.find(name) : shape_.edge_index.find(name);
    // A relationship bound before has no EdgeSlot, so filing its group would make
    // attach_var_filter append one without a pattern edge. Nodes listed in where_nodes_ are held
    // back only when a candidate can take their group.
    const bool global = node ? candidate != nullptr && where_nodes_.contains(name)
                             : slot == shape_.edge_index.end() || unpatterned_rels_.contains(name);
    if (global) {
      if (!candidate) continue;
      // The first group becomes the candidate itself; a later one is joined as And[candidate,
      // group], so earlier conditions stay in force.
      if (!*candidate) {
        *candidate = std::move(group);
      } else {
        std::vector<IRFilterT> both;
        both.push_back(std::move(**candidate));
        both.push_back(std::move(group));
        *candidate = IRFilterT(IRFilterT::And{std::move(both)});
      }
      continue;
    }
    // A name bound nowhere is refused here as in the global filter, never
    // read as a row value.
    const VarScopes scopes{shape_.node_index, shape_.edge_index, where_paths_, where_scalars_};
    if (std::optional<std::string> unknown = check_global_filter_refs(group, scopes)) {
      return Err(QueryError::invalid_query(std::move(*unknown)));
    }
    auto resolved = acc_strict(group, combined, outer_);
    if (!resolved) return Err(std::move(resolved).error());
    // `slot` is a real entry here: a missing relationship name was handled as global above. Inline
    // conditions already on the slot are merged with this filter.
    attach_var_filter(slot->second, std::move(resolved).value(), shape_.nodes, shape_.edges, node);
  }
  return {};
}

// The WHERE straight to an id-form filter, when the builder refuses it.
// The builder takes every form the fallback takes and computes any other
// value as a WITH item would: when both refuse, the builder's refusal names
// what the WHERE cannot compute.
Status<QueryError> PatternLowering::fallback(const qa::ExprE& where, QueryError builder_error) {
  // Outer names overwrite pattern names of the same spelling in this merged map, while the two
  // separate indexes passed along keep the pattern's own slots.
  NameMap names = var_scope_union(shape_.node_index, shape_.edge_index);
  for (const auto& [name, slot] : outer_) names.insert_or_assign(name, slot);
  auto filter = lower_where_fallback(where, FallbackScope{names, shape_.node_index, shape_.edge_index});
  if (!filter) return Err(std::move(builder_error));
  shape_.filter = std::move(filter).value();
  return {};
}

}  // namespace

// A fresh object per call keeps slot numbers and scopes from leaking between patterns.
Result<ReadShape, QueryError> lower_match_pattern_parts(const FunctionRegistry& registry,
                                                        const std::vector<qa::Pattern>& parts,
                                                        const std::optional<qa::ExprE>& where,
                                                        const NameMap& outer_scope,
                                                        const BoundBeforeReads& bound_before) {
  return PatternLowering(registry, outer_scope).run(parts, where, bound_before);
}

}  // namespace nuxo::core
