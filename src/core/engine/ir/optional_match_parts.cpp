#include "core/engine/ir/optional_match_parts.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/engine/ir/alias_rewrite.h"
#include "core/engine/ir/block_operations.h"
#include "core/engine/ir/bool_props.h"
#include "core/engine/ir/match_pattern.h"

namespace nuxo::core {
namespace {

std::vector<VarSlot> correlated_slots(const NameMap& index, const NameSet& bound, const NameMap& scope) {
  std::vector<VarSlot> slots;
  for (const auto& [name, position] : index) {
    if (!bound.contains(name)) continue;
    if (auto slot = scope.find(name); slot != scope.end()) slots.push_back(slot->second);
  }
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  return slots;
}

// Anonymous elements of part `part` named apart from the MATCH's and the
// other parts' ("__anon_n<part>_<slot>"): a named path keeps their ids in
// binds columns of these names.
void name_part_anonymous_elements(ReadShape& shape, std::size_t part) {
  const auto name = [&](std::vector<std::string>& names, std::string_view prefix) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].empty()) names[i] = std::string(prefix) + std::to_string(part) + "_" + std::to_string(i);
    }
  };
  name(shape.node_vars, "__anon_n");
  name(shape.edge_vars, "__anon_r");
  name_anonymous_elements(shape);
}

// The variables the part's patterns name.
NameSet part_pattern_names(const OptionalMatchPart& part) {
  namespace qa = ql::analyzer;
  NameSet named;
  for (const qa::Pattern& pattern : part.patterns) {
    if (pattern.var) named.insert(*pattern.var);
    for (const qa::PatternElement& element : pattern.pattern) {
      const auto* node = std::get_if<qa::NodePattern>(&element.node);
      const auto* rel = std::get_if<qa::RelationPattern>(&element.node);
      const std::optional<std::string>& var = node != nullptr ? node->var : rel->var;
      if (var) named.insert(*var);
    }
  }
  return named;
}

// The names of `bound` that the part's WHERE reads and no pattern of the
// part names, sorted.
std::vector<std::string> where_reads_bound(const OptionalMatchPart& part, const NameSet& named, const NameSet& bound) {
  std::vector<std::string> read;
  if (!part.where_) return read;
  for (const std::string& name : bound) {
    if (!named.contains(name) && expr_references_var(part.where_->expr, name)) read.push_back(name);
  }
  std::sort(read.begin(), read.end());
  return read;
}

// The part's patterns, with one more for each of `where_nodes` (bound before
// the part, read by its WHERE, named by no pattern of it): the WHERE then
// reads it as a correlated node of the part.
std::vector<ql::analyzer::Pattern> patterns_with_where_nodes(const OptionalMatchPart& part,
                                                             const std::vector<std::string>& where_nodes) {
  namespace qa = ql::analyzer;
  std::vector<qa::Pattern> out = part.patterns;
  for (const std::string& name : where_nodes) {
    out.push_back(qa::Pattern{std::nullopt, {qa::PatternElement{qa::NodePattern{name, {}, {}}}}});
  }
  return out;
}

}  // namespace

Result<std::vector<OptionalPart>, QueryError> lower_optional_match_parts(const FunctionRegistry& registry,
                                                                         const std::vector<OptionalMatchPart>& parts,
                                                                         OptionalMatchState state,
                                                                         const NameMap& outer_scope,
                                                                         const NameMap& node_scope,
                                                                         const NameMap& edge_scope) {
  std::vector<OptionalPart> out;
  for (const OptionalMatchPart& part : parts) {
    std::optional<ql::analyzer::ExprE> where;
    if (part.where_) where = part.where_->expr;
    where = make_bool_props_explicit_opt(where, outer_scope);
    // Relationships bound before that the WHERE reads take slots of their
    // own, read by id like the correlated nodes.
    const NameSet named = part_pattern_names(part);
    NameSet bound_rels;
    for (const std::string& name : state.rel_names) {
      if (edge_scope.contains(name) && !state.walk_names.contains(name)) bound_rels.insert(name);
    }
    BoundBeforeReads reads{where_reads_bound(part, named, bound_rels), where_reads_bound(part, named, state.node_names),
                           where_reads_bound(part, named, state.walk_names),
                           where_reads_bound(part, named, state.path_names)};
    auto shape = lower_match_pattern_parts(registry, patterns_with_where_nodes(part, reads.nodes), where, outer_scope,
                                           reads);
    if (!shape) return Err(std::move(shape).error());
    const std::vector<std::string>& where_nodes = reads.nodes;
    const std::vector<std::string>& where_rels = reads.rels;
    name_part_anonymous_elements(*shape, out.size());
    CorrelatedSlots correlated{correlated_slots(shape->node_index, state.node_names, node_scope),
                               correlated_slots(shape->edge_index, state.rel_names, edge_scope)};
    for (const auto& [name, slot] : shape->node_index) state.node_names.insert(name);
    for (const auto& [name, slot] : shape->edge_index) state.rel_names.insert(name);
    for (const VarLenSlot& segment : shape->varlens) {
      if (!segment.var) continue;
      state.rel_names.insert(*segment.var);
      state.walk_names.insert(*segment.var);
    }
    for (const auto& [name, id] : shape->path_index) state.path_names.insert(name);
    out.push_back(build_optional_segment(std::move(*shape), std::move(correlated), state.next_varlen));
    std::vector<std::string>& where_only = out.back().where_only;
    std::merge(where_nodes.begin(), where_nodes.end(), where_rels.begin(), where_rels.end(),
               std::back_inserter(where_only));
  }
  return out;
}

}  // namespace nuxo::core
