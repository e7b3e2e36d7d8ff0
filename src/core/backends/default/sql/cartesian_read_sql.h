#pragma once
// The outer SELECT of a read whose MATCH falls apart into single-node
// components: every component is one CTE "cart_{i}" with the columns
// "n{v}_id" (and "n{v}" when its node value is returned), and the outer
// SELECT cross-joins them, joins the property rows the projection reads,
// evaluates the WHERE, groups, sorts and pages. Expressions, aggregates and
// the WHERE are written by the read segment's own emitters, with each node's
// id read from its component's column.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/backends/default/sql/function_fragments.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct CartesianComponent {
  std::size_t index = 0;  // the number in "cart_{}"
  std::int64_t node = 0;  // the node number in the whole segment
};

// The letter a followed by `text` with every character other than an ASCII
// letter, digit or underscore replaced by an underscore ("n.name" gives
// "an_name").
std::string alias_ident_fragment(std::string_view text);

// A join name: the prefix, alias_ident_fragment of `text`, "_" and the
// SipHash of `text`, so that texts that sanitise alike ("a.name", "a_name")
// never share a name.
std::string cartesian_join_name(std::string_view prefix, std::string_view text);

// The columns of node `node` in its component CTE.
std::string cartesian_node_column(std::int64_t node);
std::string cartesian_node_id_column(std::int64_t node);

// The node value column is written only for nodes the projection returns.
bool cartesian_returns_node(const ReadSegment& segment, std::int64_t node);

// REQUIRES: every node of the segment is in exactly one component, the
// segment has no relationship, variable-length relationship or path.
[[nodiscard]] Result<std::string, QueryError> cartesian_read_sql(const EmitterContext& ctx,
                                                                 std::span<const CartesianComponent> components,
                                                                 const ReadSegment& segment);

}  // namespace nuxo::core
