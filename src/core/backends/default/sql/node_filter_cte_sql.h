#pragma once
// The filtered candidate CTE "n{i}f" of a node whose filter a read evaluates
// up front: the ids of the node's candidates that satisfy the filter. A
// conjunction of comparisons on one property key is driven from a property
// index (an index probe, or a scan of the key's rows joined to the
// candidates); any other filter gets one SELECT per term of its normal form,
// joined by UNION. The CTE is the only place the filter is applied, so every
// form selects exactly the nodes that satisfy it: a form that cannot express
// every comparison of the term gives way to the general one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/sql/function_fragments.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Appends "n{i}f AS (...)\n"; nothing when the node has no filter or its
// filter holds a NOT. `limit` cuts the CTE's rows.
[[nodiscard]] Status<QueryError> node_filter_cte_sql(const EmitterContext& ctx, std::string& out,
                                                     const SegmentNode& node, std::optional<std::int64_t> limit);

// The probe of a node whose filter an index probe drives, on the property row
// `alias` (a quoted name): the FROM item "node_property AS {alias} INDEXED BY
// ..." and the tests that row passes; none for any other filter.
struct NodeProbeSql {
  std::string table;
  std::string tests;
};
std::optional<NodeProbeSql> node_filter_probe_sql(const EmitterContext& ctx, const SegmentNode& node,
                                                  std::string_view alias);

// The property key whose value "n{i}f" carries beside each node id, as
// column "value": the key of a filter that an index probe drives. The
// probe reads the property row anyway, so the read need not join it again.
std::optional<std::string> node_filter_carried_key(const SegmentNode& node);

}  // namespace nuxo::core
