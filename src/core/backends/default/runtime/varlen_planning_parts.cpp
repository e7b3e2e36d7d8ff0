/*
 * Turns pieces of a parsed MATCH and RETURN into plan parts: id and property expressions become
 * endpoint values, the middle pattern element becomes checked hop bounds with folded properties,
 * and a start source becomes a VarlenTraversal. A shape that is not taken gives nullopt, so a
 * planner can give up without raising an error. rel_pattern_parts runs before anchored_traversal,
 * which reads labels, types and direction through the pointer kept in RelPatternParts; the pattern
 * must still be alive then.
 */
#include "core/backends/default/runtime/varlen_planning_parts.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/engine/ir/projection_names.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// An open bound gives `absent`; a written bound that is no constant non-negative integer gives
// nullopt. When `absent` is itself nullopt, the caller sees both cases as one.
std::optional<std::uint64_t> bound_of(const RangeBound& bound, std::optional<std::uint64_t> absent) {
  const auto* b = std::get_if<Bound>(&bound);
  if (b == nullptr) return absent;
  const std::optional<std::int64_t> value = const_non_negative_int(*b->expr);
  if (!value) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

std::optional<EndpointValue> endpoint_value(const ExprE& expr, std::string alias) {
  if (auto var = id_call_variable(expr)) return EndpointValue{EndpointValue::Id{std::string(*var), std::move(alias)}};
  if (auto access = variable_property_access(expr)) {
    return EndpointValue{
        EndpointValue::Property{std::string(access->first), std::string(access->second), std::move(alias)}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> walk_item_output_name(const ExprE& item) {
  if (const auto* alias = std::get_if<AliasE>(&item.node)) return alias->name;
  return projection_expr_text(item);
}

std::optional<EndpointValue> endpoint_value_item(const ExprE& item) {
  std::optional<std::string> name = walk_item_output_name(item);
  if (!name) return std::nullopt;
  return endpoint_value(unaliased(item), std::move(*name));
}

std::optional<EndpointValue> hidden_order_item(const ExprE& expr, std::size_t slot) {
  return endpoint_value(unaliased(expr), fmt::format("__order_{}", slot));
}

std::optional<RelPatternParts> rel_pattern_parts(const PatternElement& element, std::uint64_t max_bound) {
  const auto* rel = std::get_if<RelationPattern>(&element.node);
  if (rel == nullptr || !rel->range || !tag_to_mode_byte(rel->direction)) return std::nullopt;
  const std::optional<std::uint64_t> min = bound_of(rel->range->start, 1);
  // The start falls back to 1 hop, but the end has no fallback, so *2.. is declined. With
  // max_bound 5, *2..4 gives 2 and 4, *..3 gives 1 and 3, and *1..6 is declined.
  const std::optional<std::uint64_t> max = bound_of(rel->range->end, std::nullopt);
  if (!min || !max || *min > *max || *max > max_bound) return std::nullopt;
  auto properties = fold_inline_property_map(rel->properties);
  if (!properties) return std::nullopt;
  return RelPatternParts{rel, std::move(*properties), *min, *max};
}

std::optional<WalkDirection> tag_to_mode_byte(RelDirection direction) {
  switch (direction) {
    case RelDirection::LeftD: return WalkDirection::Left;
    case RelDirection::RightD: return WalkDirection::Right;
    case RelDirection::AnyD: return WalkDirection::Any;
    case RelDirection::UNDEFINED: break;
  }
  return std::nullopt;
}

std::optional<std::int64_t> non_negative_int_literal(const ExprE& expr) {
  const auto* value = std::get_if<ValueE>(&unaliased(expr).node);
  if (value == nullptr) return std::nullopt;
  const auto* i = std::get_if<IntV>(&value->value);
  if (i == nullptr || i->value < 0) return std::nullopt;
  return i->value;
}

StartSource start_source_of(const EqualityLookup& lookup) {
  if (const auto* ids = std::get_if<EqualityLookup::Ids>(&lookup.lookup)) return StartSource{StartSource::Ids{ids->ids}};
  // Anything but Ids has to be PropertyIn here, else std::get throws.
  const auto& in = std::get<EqualityLookup::PropertyIn>(lookup.lookup);
  return StartSource{StartSource::PropertyIn{in.key, in.values}};
}

VarlenTraversal anchored_traversal(const NodePattern& left, const NodePattern& right, const RelPatternParts& rel,
                                   bool from_right, StartSource source) {
  // end_properties keeps its empty default, so the traversal returned here puts no property test
  // on the far end.
  VarlenTraversal t;
  t.start_labels = from_right ? right.labels : left.labels;
  t.end_labels = from_right ? left.labels : right.labels;
  t.rel_properties = rel.properties;
  t.rel_types = rel.rel->type_;
  t.start_source = std::move(source);
  t.min_hops = rel.min_hops;
  t.max_hops = rel.max_hops;
  t.reverse_path = from_right;
  WalkDirection direction = tag_to_mode_byte(rel.rel->direction).value_or(WalkDirection::Any);
  // The direction is relative to the walk: started at b, the pattern (a)-[*1..3]->(b) turns from
  // Right into Left. Any reads the same from both ends and stays.
  if (from_right && direction != WalkDirection::Any) {
    direction = direction == WalkDirection::Left ? WalkDirection::Right : WalkDirection::Left;
  }
  t.direction = direction;
  return t;
}

}  // namespace nuxo::core
