#pragma once
// The property rows a read segment's main SELECT joins besides its
// property-map CTEs: the rows of projected NodeProperty and EdgeProperty
// items, of aggregates over a property, and of the properties its deferred
// filters read, with the WHERE clause of those filters. Every join gets a
// generated alias that no two names share (gf_alias).

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// A property, label or row field a deferred filter reads. Kind: 'n' node
// property, 'e' relationship property, 'l' label test, 'r' bound-row field.
// Ordered by kind, then variable number, then name.
struct GfPropRef {
  char kind;
  std::int64_t var;
  std::string name;
  friend auto operator<=>(const GfPropRef&, const GfPropRef&) = default;
};
using GfPropRefs = std::set<GfPropRef>;

[[nodiscard]] Status<QueryError> collect_gf_prop_refs(const IROperandIdT& operand, const std::set<VarSlot>& nodes,
                                                      const std::set<VarSlot>& rels, GfPropRefs& refs);
[[nodiscard]] Status<QueryError> collect_gf_prop_refs_pred(const IRFilterIdT& filter, const std::set<VarSlot>& nodes,
                                                           const std::set<VarSlot>& rels, GfPropRefs& refs);
[[nodiscard]] Status<QueryError> collect_gf_prop_refs_expr(const IRExprIdT& expr, const std::set<VarSlot>& nodes,
                                                           const std::set<VarSlot>& rels, GfPropRefs& refs);

// SQLite joins at most 64 tables: the projected properties past this many
// are read by sub-selects instead of joined rows.
inline constexpr std::size_t kMaxJoinedItemProperties = 32;

// The alias of the property row of a NodeProperty or EdgeProperty item.
std::string item_property_alias(const ReturnItem& item);

// The value of a NodeProperty or EdgeProperty item: the carried value when
// the node's candidate CTE holds it, else the value of the joined row, or of
// a sub-select for the items past the joined ones.
std::string item_property_value_sql(const EmitterContext& ctx, const ReadSegment& segment, const ReturnItem& item,
                                    const CarriedKeys& carried, NodeAliasTable& aliases);

// The LEFT JOINs of the items' property rows (none for carried values, none
// past the first 32 items), then of the aggregates' property arguments.
void item_property_joins_sql(const EmitterContext& ctx, std::string& out, const ReadSegment& segment,
                             const CarriedKeys& carried,
                             NodeAliasTable& aliases);
// The LEFT JOINs of the aggregates' property arguments alone.
void agg_property_joins_sql(const EmitterContext& ctx, std::string& out, const ReadSegment& segment,
                            NodeAliasTable& aliases);
// The LEFT JOINs of the properties the deferred filters read, then
// "WHERE {conditions}\n" with the `leading` conditions first; nothing
// without a condition.
[[nodiscard]] Status<QueryError> deferred_filter_where_sql(const EmitterContext& ctx, std::string& out,
                                                           const ReadSegment& segment,
                                                           const SegmentFilterPlacement& placement,
                                                           NodeAliasTable& aliases,
                                                           std::span<const std::string> leading = {});

}  // namespace nuxo::core
