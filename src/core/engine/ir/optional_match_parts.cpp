#include "core/engine/ir/optional_match_parts.h"

#include <algorithm>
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

// The part's patterns, with one more for each node bound before the part
// that its WHERE reads and no pattern of the part names: the WHERE then reads
// it as a correlated node of the part.
std::vector<ql::analyzer::Pattern> patterns_with_where_nodes(const OptionalMatchPart& part, const NameSet& bound) {
  namespace qa = ql::analyzer;
  std::vector<qa::Pattern> out = part.patterns;
  if (!part.where_) return out;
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
  std::vector<std::string> read;
  for (const std::string& name : bound) {
    if (!named.contains(name) && expr_references_var(part.where_->expr, name)) read.push_back(name);
  }
  std::sort(read.begin(), read.end());
  for (std::string& name : read) {
    out.push_back(qa::Pattern{std::nullopt, {qa::PatternElement{qa::NodePattern{std::move(name), {}, {}}}}});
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
    auto shape = lower_match_pattern_parts(registry, patterns_with_where_nodes(part, state.node_names), where,
                                           outer_scope);
    if (!shape) return Err(std::move(shape).error());
    name_part_anonymous_elements(*shape, out.size());
    CorrelatedSlots correlated{correlated_slots(shape->node_index, state.node_names, node_scope),
                               correlated_slots(shape->edge_index, state.rel_names, edge_scope)};
    for (const auto& [name, slot] : shape->node_index) state.node_names.insert(name);
    for (const auto& [name, slot] : shape->edge_index) state.rel_names.insert(name);
    for (const VarLenSlot& segment : shape->varlens) {
      if (segment.var) state.rel_names.insert(*segment.var);
    }
    out.push_back(build_optional_segment(std::move(*shape), std::move(correlated), state.next_varlen));
  }
  return out;
}

}  // namespace nuxo::core
