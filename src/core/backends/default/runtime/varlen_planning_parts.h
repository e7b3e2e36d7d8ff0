#pragma once
// Pieces the variable-length planners share: the endpoint values and hidden
// order values of RETURN and ORDER BY, the parts of the relationship
// element, its hop bounds, and the traversal that walks from an anchor.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/equality_lookup.h"
#include "core/backends/default/runtime/varlen_plan.h"
#include "ql/analyzer/clause.h"

namespace nuxo::core {

// The output name of a RETURN item: its alias, or the name the general road
// gives an item written without AS.
std::optional<std::string> walk_item_output_name(const ql::analyzer::ExprE& item);

// id(v) gives Id, v.key gives Property, each named as the item.
std::optional<EndpointValue> endpoint_value_item(const ql::analyzer::ExprE& item);
// id(v) or v.key named "__order_{slot}".
std::optional<EndpointValue> hidden_order_item(const ql::analyzer::ExprE& expr, std::size_t slot);

// The relationship element of a variable-length pattern, with its property
// map folded to stored values; none when a value is not a constant.
struct RelPatternParts {
  const ql::analyzer::RelationPattern* rel = nullptr;
  StoredEqualities properties;
  std::uint64_t min_hops = 1;
  std::uint64_t max_hops = 1;
};
// Requires constant non-negative bounds with min <= max <= `max_bound`.
std::optional<RelPatternParts> rel_pattern_parts(const ql::analyzer::PatternElement& element,
                                                 std::uint64_t max_bound);

// Left 0 and Right 1 kept, Any 2.
std::optional<WalkDirection> tag_to_mode_byte(ql::analyzer::RelDirection direction);

// An integer literal (under any aliases) that is not negative; constant
// arithmetic such as 1 + 1 is no literal.
std::optional<std::int64_t> non_negative_int_literal(const ql::analyzer::ExprE& expr);

// The start source of an equality lookup.
StartSource start_source_of(const EqualityLookup& lookup);

// The traversal from the left node (reverse_path false) or from the right
// node (labels swapped, Left and Right swapped, reverse_path true).
VarlenTraversal anchored_traversal(const ql::analyzer::NodePattern& left, const ql::analyzer::NodePattern& right,
                                   const RelPatternParts& rel, bool from_right, StartSource source);

// The hop-count bound of rows and single values, and of path values.
inline constexpr std::uint64_t kMaxRowHops = 5;
inline constexpr std::uint64_t kMaxPathValueHops = 64;

}  // namespace nuxo::core
