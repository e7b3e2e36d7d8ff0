#pragma once
// The CTEs with which every read's SQL starts: per node pattern the ids it
// may bind ("n{i}", by label group, possibly cut to a pushed-down LIMIT), the
// ids passing its up-front filter ("n{i}f") and its property maps
// ("n{i}_props"); per relationship pattern the ids passing its up-front
// filter ("e{i}f") and its property maps ("e{i}_props"). Labels are tested
// through label-group ids resolved at compile time, never by joining the
// label tables.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Appends the node CTEs, separated by ",\n"; none for the nodes in
// `omitted`. Without `filtered`, a node is filtered when
// node_filter_cte_eligible accepts it.
[[nodiscard]] Status<QueryError> node_candidate_ctes_sql(const EmitterContext& ctx, std::string& out,
                                                         std::span<const SegmentNode> nodes,
                                                         const std::set<std::int64_t>& node_props,
                                                         const std::optional<LimitPushDown>& push_down,
                                                         const std::set<std::int64_t>* filtered,
                                                         const std::set<std::int64_t>& omitted = {});

// The FROM lines of a node with labels whose filter `probe` answers, read
// without its CTEs: the probed property row named `alias` (its node_id and
// value stand for those of "n{i}f") joined to the node row holding the
// labels. None for a node without labels, or when no node can carry them.
struct NodeProbeFrom {
  std::string from;
  std::string row_id;  // the node row's id: joins on it leave SQLite fewer join orders to weigh
};
[[nodiscard]] Result<std::optional<NodeProbeFrom>, QueryError> node_probe_from_sql(const EmitterContext& ctx,
                                                                                 const SegmentNode& node,
                                                                                 const NodeProbe& probe,
                                                                                 std::string_view alias);

// Appends the relationship CTEs, separated by ",\n"; nothing for a
// relationship that is neither filtered nor in the property set.
[[nodiscard]] Status<QueryError> edge_filter_ctes_sql(const EmitterContext& ctx, std::string& out,
                                                      std::span<const SegmentRel> rels, const NeedsSets& needs,
                                                      const std::set<std::int64_t>* filtered);

// One property-map CTE: per id of `id_source` with at least one property,
// the JSON object of its properties, keys in ascending order.
void property_map_cte_sql(std::string& out, std::string_view name, std::string_view id_column,
                          std::string_view map_column, std::string_view table, std::string_view id_source);

}  // namespace nuxo::core
