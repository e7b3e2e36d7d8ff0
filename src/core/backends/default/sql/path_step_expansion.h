#pragma once
// A bounded path as the list of its concrete shapes: every hop count of every
// variable-length segment and, for undirected hops, every orientation, each
// a plain chain of edge joins. The rows are built step by step from the
// anchor node outwards; each finished row becomes one SELECT of the path's
// UNION ALL.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/backends/default/sql/function_fragments.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

enum class PathStepKind : std::uint8_t { Fixed, Segment };

// The step between path positions `from` and `to` (= from + 1): a fixed
// relationship by number or a variable-length segment by its position in
// the segment's list.
struct PathStep {
  PathStepKind kind = PathStepKind::Fixed;
  std::int64_t index = 0;
  std::size_t from = 0;
  std::size_t to = 0;
};

// The columns of one variable-length segment in one row, read from the
// step's from position to its to position.
struct SegmentColumns {
  std::string src;
  std::string dst;
  std::string hops;
  std::string ids;    // json_array of relationship ids
  std::string nodes;  // json_array of node ids
};

struct PathRow {
  std::string from;  // "FROM {} AS {}"
  std::vector<std::string> joins;
  std::vector<std::optional<std::string>> nodes;  // by path position: the node's id
  std::vector<std::string> rel_ids;               // every hop placed, in order
  std::map<std::int64_t, std::string> fixed;      // relationship number -> id
  std::map<std::int64_t, SegmentColumns> segments;
};

// Hop orientation 0 follows a relationship from its from_node, 1 runs
// against it. Right: one vector of k zeros; Left: one of k ones; Any: all 2^k
// vectors, the first hop varying slowest.
std::vector<std::vector<std::uint8_t>> hop_orientations(EdgeDirection direction, std::int64_t k);

// The direction of a relationship read from its other end.
EdgeDirection reversed_direction(EdgeDirection d);

// One relationship join from the node id `near` in orientation `b` (0 along
// the relationship, 1 against it); `far` is the node id it reaches. An
// undirected hop takes a self-loop once.
struct Hop {
  std::string join;
  std::string id;
  std::string far;
};
Hop hop_sql(const std::string& alias, std::uint8_t b, const std::string& near, const std::string& type_filter,
            bool undirected);

// Hops "e0", "e1", ... from the node id `start`, one per orientation, each
// relationship apart from the ones before it. `nodes` holds the node id of
// every position, `start` first, the far end last.
struct HopChain {
  std::vector<std::string> joins;
  std::vector<std::string> ids;
  std::vector<std::string> nodes;
};
HopChain hop_chain_sql(const std::string& start, std::span<const std::int64_t> type_ids,
                       std::span<const std::uint8_t> orientation, bool undirected);

// Every row extended across one more step (walking forward: from the step's
// from position to its to position). None when a row lacks the near node,
// a segment has no upper bound or names a type the dictionary lacks.
[[nodiscard]] Result<std::optional<std::vector<PathRow>>, QueryError> expand_path_step(
    const EmitterContext& ctx, const std::vector<PathRow>& rows, std::size_t position, const PathStep& step,
    bool forward, std::span<const SegmentRel> rels, std::span<const VarLenSegment> varlen);

// One SELECT of a finished row: the ids at `node_positions`, the ids of the
// `fixed_columns`, the five columns of each of `segment_columns`, then the
// FROM and the joins, and a WHERE that keeps every two hops of the row apart.
[[nodiscard]] Status<QueryError> path_row_select_sql(std::string& out, const PathRow& row,
                                                     std::span<const std::size_t> node_positions,
                                                     std::span<const std::int64_t> fixed_columns,
                                                     std::span<const std::int64_t> segment_columns);

}  // namespace nuxo::core
