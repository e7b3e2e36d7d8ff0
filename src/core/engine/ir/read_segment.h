#pragma once
// The read segment: the merged MATCH of a read-only block with its WHERE and
// its RETURN projection, in the form the read SQL emitters and the scalar
// expression emitters consume. The MATCH lowering builds it; the emitters only
// read it.
//
// Node and relationship numbers are small integers from 0 that index the
// segment's node patterns and fixed relationships; they name the aliases of
// the emitted SQL ("n{}" node candidates, "e{}" relationship rows). Filter
// trees hold variables by number (id form); projection expressions by name.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/path_binding.h"
#include "core/engine/ir/pattern.h"
#include "core/engine/ir/return_item.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

// The plain RETURN projection that the read lowering sets; the special read
// forms require it.
inline constexpr std::uint8_t kPlainReturnProjection = 2;

// One ORDER BY key of a read: the output alias of a projected column.
struct SortKey {
  std::string alias;
  bool descending = false;
};

struct SegmentNode {
  std::vector<std::string> labels;
  std::optional<IRFilterIdT> filter;  // tests on this node alone
  std::int64_t number = 0;
};

struct SegmentRel {
  std::vector<std::string> types;
  std::optional<IRFilterIdT> filter;
  std::int64_t number = 0;
  std::int64_t from = 0;  // node numbers in pattern order
  std::int64_t to = 0;
  std::uint32_t clause = 0;  // the MATCH clause the relationship came from
  EdgeDirection direction = EdgeDirection::Right;
};

struct VarLenSegment {
  RangeSpec range;  // an absent min means 1; an absent max is unbounded here
  std::vector<std::string> types;
  // A test on the relationships of the walk that only the special read forms
  // look at: they require it absent.
  std::optional<IRFilterIdT> edge_filter;
  std::optional<IRFilterIdT> hop_predicate;  // every hop must satisfy it
  std::int64_t index = 0;                    // the number in "seg{}" and "r{}"
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::uint32_t clause = 0;
  EdgeDirection direction = EdgeDirection::Right;
};

struct ReadSegment {
  std::uint8_t projection_mode = kPlainReturnProjection;
  std::optional<IRExprT> skip;
  std::optional<IRExprT> limit;
  std::vector<ReturnItem> items;  // output order
  std::vector<SortKey> order_by;
  bool distinct = false;
  bool has_aggregates = false;
  NameMap path_names;                   // path variable name -> PathBinding::path
  std::vector<std::string> node_names;  // by node number; empty for an anonymous node
  std::vector<std::string> rel_names;   // by relationship number
  std::vector<SegmentNode> nodes;
  std::vector<SegmentRel> rels;
  std::vector<VarLenSegment> varlen;
  std::vector<PathBinding> paths;
  std::optional<IRFilterIdT> global_filter;
};

}  // namespace nuxo::core
