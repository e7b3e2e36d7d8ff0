/*
 * Writes the leading CTEs of a read as text appended to the caller's buffer, and a FROM clause
 * that can stand in for a node's CTEs. For a node, labels become label-group ids, n{i} selects the
 * ids in those groups, node_filter_cte_sql narrows them to n{i}f, and the property maps read the
 * narrower of the two. Relationships take the same path without a candidate CTE. A CTE reads only
 * those written before it. An error returns at once and leaves in the buffer what was already
 * appended.
 */
#include "core/backends/default/sql/node_candidates_sql.h"

#include <fmt/format.h>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/balanced_join.h"
#include "core/backends/default/sql/local_filter_sql.h"
#include "core/backends/default/sql/node_filter_cte_sql.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/type_label_filters.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/label_filters.h"

namespace nuxo::core {

namespace {

std::string ids_list(const std::vector<std::int64_t>& ids) { return fmt::format("{}", fmt::join(ids, ", ")); }

// The label groups a node's candidates are drawn from: those holding all its
// labels, or, without labels, those holding a label that every term of its
// filter requires; none for no label condition.
Result<std::optional<std::vector<std::int64_t>>, QueryError> candidate_groups(const EmitterContext& ctx,
                                                                              const SegmentNode& node) {
  using Groups = std::optional<std::vector<std::int64_t>>;
  // The result has two empty states that callers must keep apart: no value means that labels set
  // no condition, while an empty list means that no label group qualifies and the pattern can
  // match nothing.
  if (!node.labels.empty()) {
    auto groups = label_group_ids_for_labels(ctx, node.labels);
    if (!groups) return Err(std::move(groups).error());
    return Groups(std::move(*groups));
  }
  if (!node.filter) return Groups();
  const auto labels = filter_to_dnf_branches(node.number, *node.filter);
  if (!labels) return Groups();
  auto groups = label_group_ids_for_any_label(ctx, *labels);
  if (!groups) return Err(std::move(groups).error());
  return Groups(std::move(*groups));
}

}  // namespace

Status<QueryError> node_candidate_ctes_sql(const EmitterContext& ctx, std::string& out,
                                           std::span<const SegmentNode> nodes,
                                           const std::set<std::int64_t>& node_props,
                                           const std::optional<LimitPushDown>& push_down,
                                           const std::set<std::int64_t>* filtered,
                                           const std::set<std::int64_t>& omitted) {
  bool first = true;
  // One budget of joined property rows for all nodes of the call: node_filter_cte_sql lowers it,
  // so an early node's joins leave fewer for the later ones.
  std::size_t joinable = kMaxJoinedFilterRows;
  for (const SegmentNode& node : nodes) {
    // Skipped before the separator is written, so an omitted node leaves no stray comma, even when
    // it is the first.
    if (omitted.contains(node.number)) continue;
    if (!first) out += ",\n";
    first = false;
    const bool is_filtered =
        filtered != nullptr ? filtered->contains(node.number) : node_filter_cte_eligible(node);
    const bool pushed = push_down && push_down->node == node.number;
    // The limit may cut n{i} only when no filter follows. With a filter, the first rows of n{i}
    // might all fail it while later ones pass, so the limit goes to n{i}f instead.
    const std::optional<std::int64_t> limit_here =
        pushed && !is_filtered ? std::optional<std::int64_t>(push_down->limit) : std::nullopt;
    const std::string name = fmt::format("n{}", node.number);
    auto groups = candidate_groups(ctx, node);
    if (!groups) return Err(std::move(groups).error());
    if (!*groups) {
      out += fmt::format("{0} AS (\n  SELECT id AS node_id FROM node\n{1})\n", name,
                         limit_here ? fmt::format("  LIMIT {}\n", *limit_here) : std::string());
    } else if ((*groups)->empty()) {
      // The CTE is written even though it yields no rows, because the filter and property CTEs,
      // and SQL that names n{i}, still need it to exist.
      out += fmt::format("{0} AS (\n  SELECT id AS node_id FROM node WHERE 0\n)\n", name);
    } else {
      out += fmt::format("{0} AS (\nSELECT id AS node_id\nFROM node\nWHERE label_group_id IN ({1})\n{2}\n)\n", name,
                         ids_list(**groups), limit_here ? fmt::format("LIMIT {}", *limit_here) : std::string());
    }
    if (is_filtered) {
      out += ",\n";
      const std::optional<std::int64_t> limit =
          pushed ? std::optional<std::int64_t>(push_down->limit) : std::nullopt;
      // The separator is already in place, so a node counted as filtered must have a filter
      // without NOT; for others the call writes no CTE.
      if (auto ok = node_filter_cte_sql(ctx, out, node, limit, joinable); !ok) return ok;
    }
    if (node_props.contains(node.number)) {
      out += ",\n";
      // Reading the filtered ids keeps the property maps from being built for nodes that the
      // filter has dropped.
      const std::string source = is_filtered ? fmt::format("SELECT node_id FROM n{}f", node.number)
                                             : fmt::format("SELECT node_id FROM {}", name);
      property_map_cte_sql(out, name + "_props", "node_id", name, "node_property", source);
    }
  }
  return {};
}

Result<std::optional<NodeProbeFrom>, QueryError> node_probe_from_sql(const EmitterContext& ctx,
                                                                    const SegmentNode& node, const NodeProbe& node_probe,
                                                                    std::string_view alias) {
  using Text = std::optional<NodeProbeFrom>;
  if (node.labels.empty()) return Text();
  const std::string quoted = sql_quote_ident(alias);
  // The probe's tests are written against the quoted alias, the same text that the join below uses
  // for the property row.
  const NodeProbeSql probe = node_filter_probe_sql(ctx, node_probe, quoted);
  auto groups = label_group_ids_for_labels(ctx, node.labels);
  if (!groups) return Err(std::move(groups).error());
  if (groups->empty()) return Text();
  const std::string row = sql_quote_ident(std::string(alias) + "_node");
  // Appended into one buffer, not formatted: every new text writes this.
  const std::string group_test = id_match_sql(row + ".label_group_id", *groups);
  std::string from;
  // The 48 is the length of the fixed pieces appended below: 5 + 14 + 4 + 6 + 13 + 5 + 1. The row
  // alias is appended twice on its own, so counting it three times leaves some room to spare.
  from.reserve(probe.table.size() + 3 * row.size() + quoted.size() + group_test.size() + probe.tests.size() + 48);
  from.append("FROM ").append(probe.table).append("\nJOIN node AS ").append(row).append(" ON ").append(row);
  from.append(".id = ").append(quoted).append(".node_id AND ").append(group_test).append(" AND ");
  from.append(probe.tests).append("\n");
  return Text(NodeProbeFrom{std::move(from), row + ".id"});
}

Status<QueryError> edge_filter_ctes_sql(const EmitterContext& ctx, std::string& out, std::span<const SegmentRel> rels,
                                        const NeedsSets& needs, const std::set<std::int64_t>* filtered) {
  bool first = true;
  // As for nodes: the filters of one term share kMaxJoinedFilterRows.
  std::size_t joinable = kMaxJoinedFilterRows;
  for (const SegmentRel& rel : rels) {
    const bool is_filtered = filtered != nullptr ? filtered->contains(rel.number) : edge_filter_cte_eligible(rel);
    const bool props = needs.rel_props.contains(rel.number);
    // A relationship with neither CTE is passed over before the separator, like an omitted node.
    if (!is_filtered && !props) continue;
    if (!first) out += ",\n";
    first = false;
    if (is_filtered) {
      auto types = resolve_edge_type_ids(ctx, rel.types);
      if (!types) return Err(std::move(types).error());
      const std::optional<std::string> type_condition = edge_type_condition_sql("e.type_id", *types);
      // The filter is dereferenced without a test, so a caller that supplies `filtered` must list
      // only relationships that have one.
      auto dnf = to_dnf(*rel.filter);
      if (!dnf) return Err(std::move(dnf).error());
      out += fmt::format("e{}f AS (\n", rel.number);
      LocalFilterContext local = edge_local_context();
      for (std::size_t j = 0; j < dnf->size(); ++j) {
        if (j > 0) out += "  UNION\n";
        out += "  SELECT e.id AS edge_id\n";
        // SQLite rejects a statement whose INDEXED BY index it cannot use, so the hint is given
        // only when at least one type resolved to an id and none is unknown.
        out += !types->known.empty() && types->unknown.empty() ? "  FROM edge e INDEXED BY idx_edge_type_from_to_id\n"
                                                               : "  FROM edge e\n";
        std::vector<std::string> conds;
        if (type_condition) conds.push_back(*type_condition);
        const DnfConjunction& term = (*dnf)[j];
        // A single term draws on the budget shared by the relationships: if e0 joins five rows, e1
        // has three left and its fourth comparison turns to a sub-select. The arms of a UNION are
        // separate SELECTs, so each starts with the full eight.
        std::size_t term_joinable = dnf->size() == 1 ? joinable : kMaxJoinedFilterRows;
        for (std::size_t k = 0; k < term.size(); ++k) {
          const auto* pred = std::get_if<IRFilterIdT::Pred>(&term[k].node);
          if (pred == nullptr) continue;
          local.by_subselect = term_joinable == 0;
          const std::size_t before = out.size();
          auto c = local_filter_atom_sql(ctx, out, local, fmt::format("ep{}_{}_{}", rel.number, j, k), pred->predicate);
          if (!c) return Err(std::move(c).error());
          // Only a comparison that wrote a join uses up budget, seen by the growth of the buffer.
          // At zero the context asks for sub-selects, which write no join, so the count cannot
          // wrap below zero.
          if (out.size() != before) --term_joinable;
          if (*c) conds.push_back(std::move(**c));
        }
        if (dnf->size() == 1) joinable = term_joinable;
        // Joins went straight into the buffer while conditions were collected, since SQL wants
        // every JOIN before the WHERE.
        if (!conds.empty()) out += "  WHERE " + join_associative_sql(conds, " AND ") + "\n";
      }
      out += ")\n";
    }
    if (props) {
      if (is_filtered) out += ",\n";
      // Without a filter this covers the whole edge table, not just the relationship's types.
      const std::string source = is_filtered ? fmt::format("SELECT edge_id FROM e{}f", rel.number)
                                             : std::string("SELECT id AS edge_id FROM edge");
      property_map_cte_sql(out, fmt::format("e{}_props", rel.number), "edge_id", fmt::format("e{}", rel.number),
                           "edge_property", source);
    }
  }
  return {};
}

void property_map_cte_sql(std::string& out, std::string_view name, std::string_view id_column,
                          std::string_view map_column, std::string_view table, std::string_view id_source) {
  // The inner ORDER BY feeds the keys to the aggregate in order. The json() call makes the value's
  // text nest as JSON: the text 1 becomes the number 1, not the string "1". No line break follows
  // the closing bracket.
  out += fmt::format(
      "{0} AS (\n  SELECT x.{1},\n         json_group_object(x.k, json(x.v_json)) AS {2}\n  FROM (\n    SELECT\n      "
      "p.{1} AS {1},\n      kd.name    AS k,\n      {3} AS v_json\n    FROM {4} AS p\n    JOIN key_dict AS kd ON "
      "kd.id = p.key_id\n    WHERE p.{1} IN ({5})\n    ORDER BY kd.name\n  ) AS x\n  GROUP BY x.{1}\n)",
      name, id_column, map_column, value_json_text_call_sql(value_col_sql("p")), table, id_source);
}

}  // namespace nuxo::core
