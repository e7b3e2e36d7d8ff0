#pragma once
// The analysis of a read segment that every read form reads before it writes
// SQL: which node or relationship filter of each connected component is
// evaluated up front in a candidate CTE (the one that best suits an index)
// and which stay in the WHERE clause, which entities' property maps and type
// names the projection needs, how node and relationship values are built,
// how the text is finished, and whether the LIMIT can cut the candidates of
// a single-node read. A pure function of the segment.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/backends/default/sql/node_filter_cte_sql.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct SegmentFilterPlacement {
  std::set<std::int64_t> filtered_nodes;  // their filter is in "n{}f"
  std::set<std::int64_t> anchor_nodes;    // bound before any relationship is joined
  std::set<std::int64_t> filtered_rels;   // their filter is in "e{}f"
  bool residual = false;                  // some node or relationship filter stays in WHERE
};

struct NeedsSets {
  std::set<std::int64_t> node_props;  // nodes whose property-map CTE is joined
  std::set<std::int64_t> rel_props;   // relationships whose property-map CTE is joined
  std::set<std::int64_t> rel_types;   // relationships whose type name is read
};

// How Node and Edge items are written: from the property-map CTEs, per row
// from the id, or as bare ids whose values the final assembly builds after
// the row limit.
enum class EntityValueMode : std::uint8_t { FromPropertyMaps = 0, PerRow = 1, IdsOnly = 2 };

// A LIMIT written into the candidate CTE of `node`: the read's LIMIT plus its
// SKIP, since the outer query still skips rows of the cut candidates.
struct LimitPushDown {
  std::optional<std::int64_t> node;  // none: the read has no items
  std::int64_t limit = 0;
};

// A node the read joins no row for: its id is the from_node (`start`) or
// to_node column of relationship `rel`, the first one that reaches it from a
// node already in the read. Relationships' endpoints always exist, so no
// row is lost.
struct EndpointNode {
  std::int64_t rel = 0;
  bool start = false;
  friend bool operator==(const EndpointNode&, const EndpointNode&) = default;
};

// By node number: the index probe of the nodes read from their candidate CTE
// whose filter one probe answers; the CTE carries the value of its key.
using CarriedKeys = std::map<std::int64_t, NodeProbe>;

struct PreparedSegment {
  std::vector<std::int64_t> roots;  // by node number: the smallest node number of its component
  SegmentFilterPlacement placement;
  NeedsSets needs;
  bool limited_projection = false;
  bool topk = false;
  bool final_assembly = false;
  EntityValueMode value_mode = EntityValueMode::FromPropertyMaps;
  std::optional<LimitPushDown> push_down;
  // By node number: the nodes with no label, no filter of their own, one
  // pattern per name, outside paths and variable-length walks.
  std::map<std::int64_t, EndpointNode> endpoint_nodes;
  // The node the FROM clause starts at in place of the lowest number: in an
  // aggregating read without anchors, the one node all grouping keys read,
  // so that the read walks its rows, and their edges and property rows, in
  // order.
  std::optional<std::int64_t> lead_node;
  // The read counts its rows per lead node first and sums the counts per
  // group: every aggregate is count(*), every other item a property or the
  // id of the lead node, so the keys' property rows join once per node.
  bool count_per_lead = false;
  CarriedKeys carried;  // of the filtered nodes
};

[[nodiscard]] Result<PreparedSegment, QueryError> prepare_read_segment(const ReadSegment& segment);

// The node's filter can be evaluated in "n{}f": no NOT, no existential part,
// and every term of its normal form has a comparison an index or the label
// groups can drive (a property equality, range, IN or STARTS WITH, a label
// test, or a test of the node's id).
bool node_filter_cte_eligible(const SegmentNode& node);
// The relationship has a filter of comparisons only.
bool edge_filter_cte_eligible(const SegmentRel& rel);

bool is_limited_projection(const ReadSegment& segment);
bool needs_topk_assembly(const ReadSegment& segment);
bool needs_final_assembly(const ReadSegment& segment);

}  // namespace nuxo::core
