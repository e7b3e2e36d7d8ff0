/*
 * Turns a count over walks into arithmetic on the edge table. count_form_sql checks the segment
 * clause by clause and returns nothing at the first mismatch, so a caller can fall back to another
 * form. An accepted segment becomes a single SELECT over the incident and degree_by_node CTEs, one
 * subquery per hop count, added together.
 */
#include "core/backends/default/sql/count_form_sql.h"

#include <algorithm>
#include <vector>

#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

// Incidences list a self-loop once, as an undirected walk takes it once.
constexpr std::string_view kDegreeCtes =
    "WITH incident(node_id, rel_id) AS (\n"
    "  SELECT from_node AS node_id, id AS rel_id FROM edge\n"
    "  UNION ALL\n"
    "  SELECT to_node AS node_id, id AS rel_id FROM edge WHERE from_node <> to_node\n"
    "),\n"
    "degree_by_node(node_id, degree) AS (\n"
    "  SELECT node_id, COUNT(*) AS degree FROM incident GROUP BY node_id\n"
    ")\n";

bool counts_all_rows(const ReturnItem& item) {
  const auto* agg = std::get_if<ReturnItem::Agg>(&item.node);
  return agg != nullptr && agg->item.kind == AggKind::Count && !agg->item.distinct &&
         std::holds_alternative<AggArg::Star>(agg->item.arg.node);
}

}  // namespace

std::optional<std::string> count_form_sql(const ReadSegment& s) {
  if (s.varlen.size() != 1 || !s.rels.empty() || s.global_filter || !s.paths.empty() || !s.path_names.empty()) {
    return std::nullopt;
  }
  if (s.distinct || s.projection_mode != kPlainReturnProjection || !s.order_by.empty() || s.skip || s.limit) {
    return std::nullopt;
  }
  if (s.items.size() != 1 || !counts_all_rows(s.items.front())) return std::nullopt;
  const VarLenSegment& seg = s.varlen.front();
  // The incident CTE reads the whole edge table and lists an edge that is no loop at both of its
  // ends. That equals the number of one-hop walks just when direction, type and edge filters play
  // no part and the two ends may be different nodes.
  if (seg.direction != EdgeDirection::Any || seg.from == seg.to || !seg.types.empty() || seg.hop_predicate ||
      seg.edge_filter) {
    return std::nullopt;
  }
  const bool plain_ends = std::all_of(s.nodes.begin(), s.nodes.end(), [&](const SegmentNode& n) {
    return (n.number == seg.from || n.number == seg.to) && n.labels.empty() && !n.filter;
  });
  if (!plain_ends) return std::nullopt;
  // A missing minimum means one hop. A minimum of 0 is declined, since neither term counts walks
  // that stay on their start node.
  const std::int64_t min = seg.range.min.value_or(1);
  if (!seg.range.max || min < 1 || min > *seg.range.max || *seg.range.max > 2) return std::nullopt;
  // Walks of one hop are the incidences; walks of two distinct
  // relationships meet at a node, an ordered pair of its incidences.
  std::vector<std::string> terms;
  if (min == 1) terms.emplace_back("(SELECT COUNT(*) FROM incident)");
  // A node of degree 3 is the middle of 3 * 2 = 6 ordered two-hop walks, and one of degree 1 adds
  // 0. COALESCE is needed because SUM over an empty edge table is NULL, which would make the whole
  // sum NULL.
  if (*seg.range.max == 2) terms.emplace_back("(SELECT COALESCE(SUM(degree * (degree - 1)), 0) FROM degree_by_node)");
  return std::string(kDegreeCtes) + "SELECT (" + join_sql(terms, " + ") + ") AS " +
         sql_quote_ident(return_item_alias(s.items.front())) + "\n";
}

}  // namespace nuxo::core
