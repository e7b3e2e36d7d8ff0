/*
 * Answers a DISTINCT read of one property or id at the far end of a short variable-length walk.
 * form_ends decides whether the segment fits and which end to start from; the emitter then writes
 * the node candidate CTEs, one SELECT per hop count and orientation, and a CTE that reduces their
 * rows to distinct endpoint ids. The projection is written over those ids, so a node reached by
 * many walks is read once. An empty result means the form does not apply, while an error means
 * that building the SQL failed.
 */
#include "core/backends/default/sql/distinct_endpoint_read.h"

#include <algorithm>
#include <cstdint>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/general_read_sql.h"
#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/node_candidates_sql.h"
#include "core/backends/default/sql/path_step_expansion.h"
#include "core/backends/default/sql/read_projection_sql.h"
#include "core/backends/default/sql/read_property_joins.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/type_label_filters.h"

namespace nuxo::core {

namespace {

using Sql = std::optional<std::string>;

bool constrained(const SegmentNode& node) { return !node.labels.empty() || node.filter.has_value(); }

const SegmentNode* node_pattern(const ReadSegment& s, std::int64_t n) {
  const auto it = std::find_if(s.nodes.begin(), s.nodes.end(), [&](const SegmentNode& x) { return x.number == n; });
  return it == s.nodes.end() ? nullptr : &*it;
}

// The node the one item reads (a property or the id), if it is one of those.
std::optional<std::int64_t> item_node(const ReturnItem& item) {
  // Other kinds of item give no node, and form_ends declines the read because of that.
  if (const auto* p = std::get_if<ReturnItem::NodeProperty>(&item.node)) return p->var;
  if (const auto* p = std::get_if<ReturnItem::NodeId>(&item.node)) return p->var;
  return std::nullopt;
}

// The anchor and the target of the walk when the segment has the form's
// shape: the anchor is the from node when it is constrained, else the to
// node; the item reads the other one.
struct ChainEnds {
  std::int64_t anchor = 0;
  std::int64_t target = 0;
};

std::optional<ChainEnds> form_ends(const ReadSegment& s, const PreparedSegment& p) {
  // The form follows one walk and nothing else. Further relationships, a filter across the segment
  // or a path value would need columns that the endpoint CTE does not carry.
  if (s.varlen.size() != 1 || !s.rels.empty() || s.global_filter || s.projection_mode != kPlainReturnProjection ||
      !s.paths.empty() || !s.path_names.empty()) {
    return std::nullopt;
  }
  if (std::any_of(s.rel_names.begin(), s.rel_names.end(), [](const std::string& n) { return !n.empty(); })) {
    return std::nullopt;
  }
  // Reducing the rows to distinct ids loses how many walks reached each node. That is harmless
  // only for a DISTINCT result without aggregates, which is why both are checked here.
  if (!s.distinct || s.has_aggregates || s.skip || s.limit || !s.order_by.empty() || s.items.size() != 1 || p.topk ||
      p.final_assembly) {
    return std::nullopt;
  }
  const VarLenSegment& v = s.varlen.front();
  if (v.from == v.to || v.edge_filter || v.hop_predicate) return std::nullopt;
  if (!std::all_of(s.nodes.begin(), s.nodes.end(), [&](const SegmentNode& n) { return n.number == v.from || n.number == v.to; })) {
    return std::nullopt;
  }
  const std::int64_t lo = v.range.min.value_or(1);
  // Each hop count is written out as its own join chain, so an upper bound must exist and stay
  // within kMaxUnrolledHops. A range such as *0..2 is declined because no branch yields the start
  // node itself.
  if (lo != 1 || !v.range.max || *v.range.max < 1 || *v.range.max > kMaxUnrolledHops) return std::nullopt;
  const SegmentNode* from = node_pattern(s, v.from);
  const SegmentNode* to = node_pattern(s, v.to);
  if (from == nullptr || to == nullptr || (!constrained(*from) && !constrained(*to))) return std::nullopt;
  // When both ends are constrained the walk starts at the from node. The target's own constraints
  // still apply, through the join with its candidates.
  const ChainEnds ends = constrained(*from) ? ChainEnds{v.from, v.to} : ChainEnds{v.to, v.from};
  // An empty optional never equals a node number, so this line declines both an item of another
  // kind and an item that reads the anchor.
  if (item_node(s.items.front()) != ends.target) return std::nullopt;
  return ends;
}

}  // namespace

Result<std::optional<std::string>, QueryError> emit_distinct_endpoint_read(const EmitterContext& ctx,
                                                                           const ReadSegment& s,
                                                                           const PreparedSegment& p) {
  const auto ends = form_ends(s, p);
  if (!ends) return Sql();
  const VarLenSegment& v = s.varlen.front();
  auto type_ids = resolve_segment_type_ids(ctx, v);
  if (!type_ids) return Err(std::move(type_ids).error());
  // Resolving can succeed without yielding a list of ids; the form then declines instead of
  // failing.
  if (!*type_ids) return Sql();

  std::string out = "WITH ";
  if (auto ok = node_candidate_ctes_sql(ctx, out, s.nodes, p.needs.node_props, std::nullopt, &p.placement.filtered_nodes); !ok) {
    return Err(std::move(ok).error());
  }
  out += ",\n";
  const std::set<std::int64_t>& filtered = p.placement.filtered_nodes;
  const std::string anchor_cands = sql_quote_ident(node_alias(filtered, ends->anchor));
  const std::string target_cands = sql_quote_ident(node_alias(filtered, ends->target));
  // The walk may run against the pattern. For (a)-[*1..2]->(b) with only b constrained, it starts
  // at b and follows the relationships from their end to their start.
  const EdgeDirection walk = ends->anchor == v.from ? v.direction : reversed_direction(v.direction);
  std::vector<std::string> branches;
  for (std::int64_t k = 1; k <= *v.range.max; ++k) {
    for (const auto& orientation : hop_orientations(walk, k)) {
      const HopChain chain = hop_chain_sql("l.node_id", **type_ids, orientation, walk == EdgeDirection::Any);
      // The chain's last node is joined with the target's candidates, so labels and filters on the
      // target are applied before the distinct step.
      branches.push_back(fmt::format("SELECT r.node_id AS endpoint_id\nFROM {0} AS l\n{1}\nJOIN {2} AS r ON r.node_id = {3}",
                                     anchor_cands, join_sql(chain.joins, "\n"), target_cands, chain.nodes.back()));
    }
  }
  const std::string name = fmt::format("seg{}_endpoint", v.index);
  // UNION ALL leaves duplicates in place and the outer DISTINCT removes them all in one pass, both
  // within a branch and between branches. A node reached by one hop and again by two appears once.
  out += fmt::format("{}(endpoint_id) AS (\nSELECT DISTINCT endpoint_id FROM (\n{}\n)\n)\n", name,
                     join_sql(branches, "\nUNION ALL\n"));

  NodeAliasTable aliases;
  const std::string target_alias = table_alias_for(aliases, ends->target);
  const CarriedKeys& carried = p.carried;
  ReadProjection projection(ctx, s, p.value_mode, carried, aliases);
  // The projection needs a DISTINCT of its own, as the CTE is distinct by id only: two endpoints
  // whose property has the same value must give one row.
  if (auto ok = projection.select_sql(out, true, ends->target); !ok) return Err(std::move(ok).error());
  out += fmt::format("FROM {} AS reach\n", sql_quote_ident(name));
  // Brings the target's table back under the alias the projection uses. The endpoint ids came from
  // these same candidates, so the join drops none of them.
  out += fmt::format("JOIN {0} AS {1} ON {1}.node_id = reach.endpoint_id\n", node_alias(filtered, ends->target),
                     target_alias);
  item_property_joins_sql(ctx, out, s, carried, aliases);
  if (auto ok = projection.group_by_sql(out); !ok) return Err(std::move(ok).error());
  return Sql(std::move(out));
}

}  // namespace nuxo::core
