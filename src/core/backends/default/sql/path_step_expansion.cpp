/*
 * Turns one step of a path into SQL joins, multiplying partial rows by the ways the step can be
 * crossed. expand_path_step starts at the end of the step whose node is already known, asks
 * fixed_alternatives or segment_alternatives for the crossings, and copies the row once per
 * crossing with the joins, relationship ids and far node added. path_row_select_sql writes one
 * such row as a SELECT. An empty optional means that the step cannot be expanded this way, which
 * differs from an empty vector, a step with no crossings.
 */
#include "core/backends/default/sql/path_step_expansion.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/type_label_filters.h"

namespace nuxo::core {

namespace {

using Rows = std::optional<std::vector<PathRow>>;

// The SQL pieces of one edge join; `far` is the column of the node reached and serves as `near` of
// the next hop.
struct Hop {
  std::string join;
  std::string id;
  std::string far;
};

// One relationship join from `near` in orientation `b`.
Hop hop_sql(const std::string& alias, std::uint8_t b, const std::string& near, const std::string& type_filter,
            bool undirected) {
  // Orientation 0 follows the edge from from_node to to_node, 1 walks it backwards. INDEXED BY
  // makes SQLite refuse the statement if the named index is missing or unusable, so these names
  // must match the schema.
  const bool forward = b == 0;
  Hop hop;
  hop.join = fmt::format("JOIN edge {0} INDEXED BY {1} ON {0}.{2} = {3}{4}", alias,
                         forward ? "idx_edge_from_type_to_id" : "idx_edge_to_type_from_id",
                         forward ? "from_node" : "to_node", near, type_filter);
  // An undirected hop meets a self-loop once, following it.
  if (undirected && !forward) hop.join += fmt::format(" AND {0}.from_node <> {0}.to_node", alias);
  hop.id = alias + ".id";
  hop.far = alias + (forward ? ".to_node" : ".from_node");
  return hop;
}

// One way across a step.
struct Alternative {
  std::vector<std::string> joins;
  std::string far;
  // In the order walked, which for a backward step is the reverse of the path's order.
  std::vector<std::string> rel_ids;
  // Set by variable-length steps only; expand_path_step tells the two kinds apart by it.
  std::optional<SegmentColumns> columns;
};

// Unrolls the segment into one alternative for each length and orientation. An undirected segment
// of 1 to 3 hops gives 2 + 4 + 8 = 14 of them. A minimum of 0 adds one with no joins, whose far
// node is the near one.
Result<std::optional<std::vector<Alternative>>, QueryError> segment_alternatives(
    const EmitterContext& ctx, const std::string& near, std::size_t position, const VarLenSegment& seg,
    std::int64_t j, bool forward) {
  using R = std::optional<std::vector<Alternative>>;
  const std::int64_t lo = seg.range.min.value_or(1);
  if (!seg.range.max) return R();
  const EdgeDirection direction = forward ? seg.direction : swapped(seg.direction);
  auto ids = resolve_segment_type_ids(ctx, seg);
  if (!ids) return Err(std::move(ids).error());
  if (!*ids) return R();
  std::vector<Alternative> out;
  for (std::int64_t k = lo; k <= *seg.range.max; ++k) {
    for (const auto& orientation : hop_orientations(direction, k)) {
      Alternative alt;
      std::string prev = near;
      std::vector<std::string> nodes{prev};
      for (std::int64_t h = 0; h < k; ++h) {
        // Position, length and hop keep the aliases apart within a SELECT; alternatives may share
        // them, since each goes into a row of its own.
        const std::string alias = fmt::format("bp_v{}_{}_{}_{}", j, position, k, h);
        Hop hop = hop_sql(alias, orientation[static_cast<std::size_t>(h)], prev, type_id_filter_sql(alias, **ids),
                          direction == EdgeDirection::Any);
        alt.joins.push_back(std::move(hop.join));
        alt.rel_ids.push_back(std::move(hop.id));
        prev = std::move(hop.far);
        nodes.push_back(prev);
      }
      alt.far = prev;
      std::vector<std::string> ids_list = alt.rel_ids;
      // The columns list the segment in path order whatever the walk. Going back from b over r1 to
      // x and over r2 to a gives nodes a, x, b and ids r2, r1; rel_ids stays in walk order.
      if (!forward) {
        std::reverse(ids_list.begin(), ids_list.end());
        std::reverse(nodes.begin(), nodes.end());
      }
      alt.columns = SegmentColumns{nodes.front(), nodes.back(), std::to_string(k),
                                   "json_array(" + join_sql(ids_list, ", ") + ")",
                                   "json_array(" + join_sql(nodes, ", ") + ")"};
      out.push_back(std::move(alt));
    }
  }
  return R(std::move(out));
}

Result<std::optional<std::vector<Alternative>>, QueryError> fixed_alternatives(const EmitterContext& ctx,
                                                                                const std::string& near,
                                                                                std::size_t position,
                                                                                const SegmentRel& rel, bool forward) {
  using R = std::optional<std::vector<Alternative>>;
  std::vector<std::uint8_t> bytes;
  switch (rel.direction) {
    case EdgeDirection::Right: bytes = {static_cast<std::uint8_t>(forward ? 0 : 1)}; break;
    case EdgeDirection::Left: bytes = {static_cast<std::uint8_t>(forward ? 1 : 0)}; break;
    case EdgeDirection::Any: bytes = {0, 1}; break;
  }
  auto types = resolve_edge_type_ids(ctx, rel.types);
  if (!types) return Err(std::move(types).error());
  const std::string alias = fmt::format("bp_e{}_{}", rel.number, position);
  std::string filter;
  if (!types->known.empty()) {
    filter = type_id_filter_sql(alias, types->known);
  } else if (!rel.types.empty()) {
    // Types were asked for but none is known, so the join must match nothing; an empty filter
    // would let every type through.
    filter = " AND 0";
  }
  std::vector<Alternative> out;
  for (std::uint8_t b : bytes) {
    Hop hop = hop_sql(alias, b, near, filter, rel.direction == EdgeDirection::Any);
    out.push_back(Alternative{{std::move(hop.join)}, std::move(hop.far), {std::move(hop.id)}, std::nullopt});
  }
  return R(std::move(out));
}

}  // namespace

// Each inner vector holds one byte per hop, in walk order. With Any and k = 2 the result is 00,
// 01, 10, 11; a k of 0 or less gives a single empty orientation, not an empty list.
std::vector<std::vector<std::uint8_t>> hop_orientations(EdgeDirection direction, std::int64_t k) {
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(k, 0));
  switch (direction) {
    case EdgeDirection::Right: return {std::vector<std::uint8_t>(n, 0)};
    case EdgeDirection::Left: return {std::vector<std::uint8_t>(n, 1)};
    case EdgeDirection::Any: break;
  }
  std::vector<std::vector<std::uint8_t>> out{{}};
  for (std::size_t h = 0; h < n; ++h) {
    std::vector<std::vector<std::uint8_t>> next;
    next.reserve(out.size() * 2);
    for (const auto& prefix : out) {
      for (std::uint8_t b : {std::uint8_t{0}, std::uint8_t{1}}) {
        next.push_back(prefix);
        next.back().push_back(b);
      }
    }
    out = std::move(next);
  }
  return out;
}

Result<std::optional<std::vector<PathRow>>, QueryError> expand_path_step(
    const EmitterContext& ctx, const std::vector<PathRow>& rows, std::size_t position, const PathStep& step,
    bool forward, std::span<const SegmentRel> rels, std::span<const VarLenSegment> varlen) {
  const std::size_t near = forward ? step.from : step.to;
  const std::size_t far = forward ? step.to : step.from;
  const SegmentRel* rel = nullptr;
  if (step.kind == PathStepKind::Fixed) {
    const auto it = std::find_if(rels.begin(), rels.end(), [&](const SegmentRel& r) { return r.number == step.index; });
    if (it == rels.end()) return Rows();
    rel = &*it;
  } else if (step.index < 0 || static_cast<std::size_t>(step.index) >= varlen.size()) {
    return Rows();
  }
  std::vector<PathRow> out;
  for (const PathRow& row : rows) {
    // The walk can only leave from a node whose SQL is already set, so steps must be expanded in
    // an order that reaches each one from a known node.
    if (near >= row.nodes.size() || far >= row.nodes.size() || !row.nodes[near]) return Rows();
    auto alternatives = rel != nullptr
                            ? fixed_alternatives(ctx, *row.nodes[near], position, *rel, forward)
                            : segment_alternatives(ctx, *row.nodes[near], position,
                                                   varlen[static_cast<std::size_t>(step.index)], step.index, forward);
    if (!alternatives) return Err(std::move(alternatives).error());
    if (!*alternatives) return Rows();
    for (Alternative& alt : **alternatives) {
      PathRow next = row;
      next.joins.insert(next.joins.end(), alt.joins.begin(), alt.joins.end());
      next.nodes[far] = std::move(alt.far);
      next.rel_ids.insert(next.rel_ids.end(), alt.rel_ids.begin(), alt.rel_ids.end());
      if (alt.columns) {
        next.segments[step.index] = std::move(*alt.columns);
      } else {
        next.fixed[step.index] = alt.rel_ids.front();
      }
      out.push_back(std::move(next));
    }
  }
  return Rows(std::move(out));
}

Status<QueryError> path_row_select_sql(std::string& out, const PathRow& row, std::span<const std::size_t> node_positions,
                                       std::span<const std::int64_t> fixed_columns,
                                       std::span<const std::int64_t> segment_columns) {
  // The columns are gathered before `out` is touched, so a failed lookup leaves it as it was.
  // Their order is nodes, fixed ids, then five columns per segment; rows given the same spans
  // therefore line up.
  std::vector<std::string> columns;
  for (std::size_t at : node_positions) {
    if (at >= row.nodes.size() || !row.nodes[at]) return Err(internal_error(std::string(msg::kPathRowColumnMissing)));
    columns.push_back(*row.nodes[at]);
  }
  for (std::int64_t rel : fixed_columns) {
    const auto it = row.fixed.find(rel);
    if (it == row.fixed.end()) return Err(internal_error(std::string(msg::kPathRowColumnMissing)));
    columns.push_back(it->second);
  }
  for (std::int64_t seg : segment_columns) {
    const auto it = row.segments.find(seg);
    if (it == row.segments.end()) return Err(internal_error(std::string(msg::kPathRowColumnMissing)));
    const SegmentColumns& c = it->second;
    columns.insert(columns.end(), {c.src, c.dst, c.hops, c.ids, c.nodes});
  }
  out += "SELECT " + join_sql(columns, ", ") + "\n" + row.from + "\n";
  for (const auto& join : row.joins) out += join + "\n";
  // No relationship is used twice in one path.
  std::vector<std::string> distinct;
  // Three ids a, b, c give a <> b, a <> c and b <> c; a row with fewer than two gets no WHERE.
  for (std::size_t a = 0; a < row.rel_ids.size(); ++a) {
    for (std::size_t b = a + 1; b < row.rel_ids.size(); ++b) distinct.push_back(row.rel_ids[a] + " <> " + row.rel_ids[b]);
  }
  if (!distinct.empty()) out += "WHERE " + join_sql(distinct, " AND ") + "\n";
  return {};
}

}  // namespace nuxo::core
