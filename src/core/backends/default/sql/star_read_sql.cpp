/*
 * Writes the SQL of a read over one relationship when exactly one of its two ends has filtered
 * candidates. emit_star_read tests the segment's shape and gives an empty optional for whatever
 * does not fit, which is distinct from an error. A segment that fits goes to a StarRead, which
 * appends the statement to one string from front to back: the WITH clauses, the select list, the
 * joins and finally the paging or an outer form. The select list names aliases that are declared
 * only by the joins after it, so both must follow the same needs sets and alias table.
 */
#include "core/backends/default/sql/star_read_sql.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/general_read_sql.h"
#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/node_candidates_sql.h"
#include "core/backends/default/sql/path_values.h"
#include "core/backends/default/sql/read_final_select.h"
#include "core/backends/default/sql/read_property_joins.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/select_clauses.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/type_label_filters.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

using Text = Result<std::string, QueryError>;
using MaybeSql = std::optional<std::string>;

// StarRead writes no scalar expressions or aggregates, so emit_star_read demands this of every
// returned item.
bool entity_item(const ReturnItem& item) {
  return !std::holds_alternative<ReturnItem::Scalar>(item.node) && !std::holds_alternative<ReturnItem::Agg>(item.node);
}

// No path, or one path over exactly this relationship and its two ends,
// which every path name names.
bool star_path(const ReadSegment& s, const SegmentRel& rel) {
  // A path name without a path binding has nothing to refer to here, so it also rules the star
  // out.
  if (s.paths.empty()) return s.path_names.empty();
  if (s.paths.size() != 1) return false;
  const PathBinding& p = s.paths.front();
  if (p.node_slots.size() != 2 || p.rel_slots.size() != 1 || p.rel_slots.front() != rel.number) return false;
  const auto& n = p.node_slots;
  // The path may list the two ends in either order, because it can run against the relationship's
  // from and to.
  const bool ends = (n[0] == rel.from && n[1] == rel.to) || (n[0] == rel.to && n[1] == rel.from);
  return ends && std::all_of(s.path_names.begin(), s.path_names.end(),
                             [&](const auto& entry) { return entry.second == p.path; });
}

// The number must belong to a node of the segment, because the search result is dereferenced
// directly.
const SegmentNode& node_of(const ReadSegment& s, std::int64_t number) {
  return *std::find_if(s.nodes.begin(), s.nodes.end(), [&](const SegmentNode& n) { return n.number == number; });
}

// Serves one write() call: out_ starts empty and is only appended to. The object keeps references
// to the context, the segment and the prepared data, so it must not outlive them.
class StarRead {
 public:
  StarRead(const EmitterContext& ctx, const ReadSegment& s, const PreparedSegment& p, std::int64_t anchor)
      : ctx_(ctx), s_(s), p_(p), rel_(s.rels.front()), anchor_(anchor),
        neighbour_(rel_.from == anchor ? rel_.to : rel_.from) {}

  // Returns the finished SQL, an empty optional when a relationship type has no id, or the error
  // of a failed step. Both catalog lookups come before the first append to out_.
  Result<MaybeSql, QueryError> write() {
    auto types = resolve_edge_type_ids(ctx_, rel_.types);
    if (!types) return Err(std::move(types).error());
    // The expansion filters by numeric type id alone, so a type name without an id cannot be
    // expressed here.
    if (!types->unknown.empty()) return MaybeSql();
    const SegmentNode& nb = node_of(s_, neighbour_);
    // An empty list has two meanings: the neighbour names no labels, or no label group fits them.
    // The branches below therefore test nb.labels before they test the groups.
    auto groups = label_group_ids_for_labels(ctx_, nb.labels);
    if (!groups) return Err(std::move(groups).error());
    // Types 3 and 7 give "AND e.type_id IN (3, 7)". Unknown names have already left the method, so
    // an empty known list means that the pattern names no type and nothing is filtered.
    const std::string type_filter =
        types->known.empty() ? std::string() : fmt::format("\n     AND e.type_id IN ({})", fmt::join(types->known, ", "));

    out_ += "WITH ";
    const SegmentNode& anchor = node_of(s_, anchor_);
    // Only the anchor is passed. The neighbour's nodes are found through the expansion, so no
    // candidate list is built for it up front.
    if (auto ok = node_candidate_ctes_sql(ctx_, out_, std::span(&anchor, 1), p_.needs.node_props, std::nullopt,
                                          &p_.placement.filtered_nodes);
        !ok) {
      return Err(std::move(ok).error());
    }
    out_ += ",\n";
    expand_cte(type_filter);
    // The neighbour gets a CTE of its own only when its properties are read, since the property
    // map takes its node ids from there. Otherwise the final SELECT joins the node table directly.
    const bool neighbour_cte = p_.needs.node_props.contains(neighbour_);
    if (neighbour_cte) neighbour_ctes(nb, *groups);
    // The map is limited to the relationships in the expansion, so properties of other
    // relationships are not gathered.
    if (p_.needs.rel_props.contains(rel_.number)) {
      out_ += ",\n";
      property_map_cte_sql(out_, fmt::format("e{}_props", rel_.number), "edge_id", fmt::format("e{}", rel_.number),
                           "edge_property", fmt::format("SELECT id AS edge_id FROM {}", expand_name()));
      out_ += "\n";
    }
    // Both aliases are taken before the select list, whose text stands ahead of the joins that
    // declare them.
    const std::string a = table_alias_for(aliases_, anchor_);
    const std::string n = table_alias_for(aliases_, neighbour_);
    if (auto ok = select_list(a); !ok) return Err(std::move(ok).error());
    out_ += fmt::format("FROM {} AS {}\n", node_alias(p_.placement.filtered_nodes, anchor_), a);
    out_ += fmt::format("JOIN {0} e{1} ON e{1}.anchor_node_id = {2}.node_id\n", expand_name(), rel_.number, a);
    // The neighbour is joined in one of four ways. Its CTE has already applied the labels, so the
    // id is enough; without the CTE, the labels are either absent, tested by label group in the
    // join, or impossible to satisfy.
    if (neighbour_cte) {
      out_ += fmt::format("JOIN n{0} AS {1} ON {1}.node_id = e{2}.neighbor_node_id\n", neighbour_, n, rel_.number);
    } else if (nb.labels.empty()) {
      out_ += fmt::format("JOIN (SELECT id AS node_id FROM node) AS {0} ON {0}.node_id = e{1}.neighbor_node_id\n", n,
                          rel_.number);
    } else if (!groups->empty()) {
      out_ += fmt::format(
          "JOIN (SELECT id AS node_id, label_group_id FROM node) AS {0} ON {0}.node_id = e{1}.neighbor_node_id AND "
          "{0}.label_group_id IN ({2})\n",
          n, rel_.number, fmt::join(*groups, ", "));
    } else {
      // No label group fits, so the result must be empty. The join is still written because the
      // select list may refer to the alias, and the statement would not prepare without it.
      out_ += fmt::format("JOIN (SELECT id AS node_id FROM node WHERE 0) AS {} ON 1=0\n", n);
    }
    // Outer joins keep the rows of nodes that have no entry in the property map.
    for (std::int64_t node : p_.needs.node_props) {
      out_ += fmt::format("LEFT JOIN n{0}_props ON n{0}_props.node_id = {1}.node_id\n", node,
                          table_alias_for(aliases_, node));
    }
    // The last argument skips the type filter, which the expansion has already applied. What
    // remains is the plain join to edge_type, written when the type name or the relationship's
    // properties are needed; EdgeType items read their text from it.
    if (auto ok = edge_type_join_sql(out_, rel_, ctx_, p_.needs, true); !ok) return Err(std::move(ok).error());
    if (p_.needs.rel_props.contains(rel_.number)) {
      out_ += fmt::format("LEFT JOIN e{0}_props ON e{0}_props.edge_id = e{0}.id\n", rel_.number);
    }
    item_property_joins_sql(ctx_, out_, s_, carried_, aliases_);
    // At most one ending applies, and topk goes before final_assembly. Both hand the SELECT built
    // so far to another writer together with the segment, so skip and limit are appended here only
    // when neither is set.
    if (p_.topk) return finished(emit_read_limited(out_, s_));
    if (p_.final_assembly) return finished(emit_read(out_, s_));
    auto paging = skip_limit_sql(s_.skip, s_.limit);
    if (!paging) return Err(std::move(paging).error());
    return MaybeSql(out_ + *paging);
  }

 private:
  // Lifts a plain text result into the optional one, so that a success here always carries SQL.
  static Result<MaybeSql, QueryError> finished(Text sql) {
    if (!sql) return Err(std::move(sql).error());
    return MaybeSql(std::move(*sql));
  }

  std::string expand_name() const { return sql_quote_ident(fmt::format("e{}_expand", rel_.number)); }

  // Writes one row per pair of anchor candidate and incident relationship, with the far node as
  // neighbor_node_id. SQLite refuses a statement whose INDEXED BY index is missing or unusable, so
  // both index names must match the schema.
  void expand_cte(const std::string& type_filter) {
    const std::string anchor_table = sql_quote_ident(node_alias(p_.placement.filtered_nodes, anchor_));
    // Without a direction, each anchor is looked up as source and as target. If nodes 1 and 2 are
    // both candidates, an edge from 1 to 2 comes out twice, once from each end, and both rows are
    // wanted as separate matches.
    if (rel_.direction == EdgeDirection::Any) {
      // A self-loop comes out once, through the first branch.
      out_ += fmt::format(
          "{0} AS (\n  SELECT anchor.node_id AS anchor_node_id,\n         e.to_node AS neighbor_node_id,\n         e.id, "
          "e.from_node, e.to_node, e.type_id\n    FROM {1} anchor\n    JOIN edge e INDEXED BY "
          "idx_edge_from_type_to_id\n      ON e.from_node = anchor.node_id{2}\n  UNION ALL\n  SELECT anchor.node_id AS "
          "anchor_node_id,\n         e.from_node AS neighbor_node_id,\n         e.id, e.from_node, e.to_node, "
          "e.type_id\n    FROM {1} anchor\n    JOIN edge e INDEXED BY idx_edge_to_type_from_id\n      ON e.to_node = "
          "anchor.node_id{2}\n     AND e.from_node <> e.to_node\n)\n",
          expand_name(), anchor_table, type_filter);
      return;
    }
    // The pattern's first node is the relationship's source when it points right.
    const bool anchor_is_source = (rel_.direction == EdgeDirection::Right) == (rel_.from == anchor_);
    // An anchor that is the source is matched on from_node and the neighbour read from to_node;
    // otherwise the columns swap. The index changes with them, so that it begins with the matched
    // column.
    out_ += fmt::format(
        "{0} AS (\n  SELECT anchor.node_id AS anchor_node_id,\n         e.{1} AS neighbor_node_id,\n         e.id, "
        "e.from_node, e.to_node, e.type_id\n    FROM {2} anchor\n    JOIN edge e INDEXED BY {3}\n      ON e.{4} = "
        "anchor.node_id{5}\n)\n",
        expand_name(), anchor_is_source ? "to_node" : "from_node", anchor_table,
        anchor_is_source ? "idx_edge_from_type_to_id" : "idx_edge_to_type_from_id",
        anchor_is_source ? "from_node" : "to_node", type_filter);
  }

  // Adds n{i}, the distinct neighbours that pass the label test, and n{i}_props, their property
  // map. The second selects from the first, and write() joins both by these names.
  void neighbour_ctes(const SegmentNode& nb, const std::vector<std::int64_t>& groups) {
    out_ += ",\n";
    const std::string name = fmt::format("n{}", neighbour_);
    if (nb.labels.empty()) {
      // DISTINCT keeps the later join from multiplying rows. If two relationships reach node 9, a
      // list holding 9 twice would turn two result rows into four.
      out_ += fmt::format("{} AS (\n  SELECT DISTINCT neighbor_node_id AS node_id FROM {}\n)\n", name, expand_name());
    } else if (!groups.empty()) {
      out_ += fmt::format(
          "{} AS (\nSELECT DISTINCT x.neighbor_node_id AS node_id\nFROM {} x\nJOIN node n ON n.id = "
          "x.neighbor_node_id\nWHERE n.label_group_id IN ({})\n)\n",
          name, expand_name(), fmt::join(groups, ", "));
    } else {
      // The CTE is written even though it yields no rows, because the property map and the final
      // joins refer to it by name.
      out_ += fmt::format("{} AS (\n  SELECT neighbor_node_id AS node_id FROM {} WHERE 0\n)\n", name, expand_name());
    }
    out_ += ",\n";
    property_map_cte_sql(out_, name + "_props", "node_id", name, "node_property", "SELECT node_id FROM " + name);
    out_ += "\n";
  }

  // Gives the SQL expression of one returned item. Whole nodes and relationships depend on the
  // value mode: the bare id, an object built from the id for each row, or an object built from the
  // joined property maps. The last two are wrapped in a tagged blob. The generic lambda takes the
  // item kinds without a lambda of their own.
  Text item_value(const ReturnItem& item) {
    const EntityValueMode m = p_.value_mode;
    const PathSqlContext paths{s_.paths, s_.varlen, &aliases_, m != EntityValueMode::FromPropertyMaps};
    return std::visit(
        ql::Overloaded{
            [&](const ReturnItem::Node& n) -> Text {
              const std::string id = node_id_sql(aliases_, n.var);
              if (m == EntityValueMode::IdsOnly) return id;
              const std::string value = m == EntityValueMode::PerRow ? node_json_object_sql(id) : node_json_sql(n.var, id);
              return runtime_tagged_blob_sql(NODE_JSON_BLOB_TAG, value);
            },
            [&](const ReturnItem::NodeId& n) -> Text { return node_id_sql(aliases_, n.var); },
            [&](const ReturnItem::Edge& e) -> Text {
              const std::string id = fmt::format("e{}.id", e.var);
              if (m == EntityValueMode::IdsOnly) return id;
              return runtime_tagged_blob_sql(RELATIONSHIP_JSON_BLOB_TAG,
                                             m == EntityValueMode::PerRow ? edge_json_by_id_sql(id) : edge_json_sql(e.var));
            },
            [&](const ReturnItem::EdgeId& e) -> Text { return fmt::format("e{}.id", e.var); },
            [&](const ReturnItem::EdgeType& e) -> Text { return fmt::format("e{}t.type", e.var); },
            [&](const ReturnItem::Path& p) { return path_value_sql(p.var, paths); },
            [&](const ReturnItem::PathNodes& p) { return path_nodes_sql(p.var, paths); },
            [&](const ReturnItem::PathRels& p) { return path_relationships_sql(p.var, paths); },
            [&](const ReturnItem::PathLength& p) { return path_length_sql(p.var, s_.paths, s_.varlen); },
            [&](const auto&) -> Text { return item_property_value_sql(ctx_, s_, item, carried_, aliases_); },
        },
        item.node);
  }

  Status<QueryError> select_list(const std::string& anchor_alias) {
    // DISTINCT is left out when the SELECT is handed on to emit_read_limited or emit_read, which
    // receive the segment itself.
    const bool distinct = s_.distinct && !p_.topk && !p_.final_assembly;
    // A SELECT needs at least one column, so an empty item list returns the anchor's id under the
    // first non-empty node name, or "a" when there is none.
    if (s_.items.empty()) {
      const auto named = std::find_if(s_.node_names.begin(), s_.node_names.end(), [](const std::string& n) { return !n.empty(); });
      out_ += fmt::format("{} {}.node_id AS {}\n", distinct ? "\nSELECT DISTINCT" : "\nSELECT", anchor_alias,
                          sql_quote_ident(named != s_.node_names.end() ? *named : std::string("a")));
      return {};
    }
    out_ += distinct ? "\nSELECT DISTINCT\n" : "\nSELECT\n";
    std::vector<std::string> lines;
    for (const auto& item : s_.items) {
      auto value = item_value(item);
      if (!value) return Err(std::move(value).error());
      lines.push_back(fmt::format("    {} AS {}", *value, sql_quote_ident(return_item_alias(item))));
    }
    out_ += join_sql(lines, ",\n") + "\n";
    return {};
  }

  // Members are initialised in the order declared here. neighbour_ is computed from rel_, and
  // carried_ refers into p_, so those two must stay ahead of them.
  const EmitterContext& ctx_;
  const ReadSegment& s_;
  const PreparedSegment& p_;
  const SegmentRel& rel_;
  const std::int64_t anchor_;
  const std::int64_t neighbour_;
  NodeAliasTable aliases_;
  const CarriedKeys& carried_ = p_.carried;
  std::string out_;
};

}  // namespace

// Each test that fails returns an empty optional rather than an error, leaving the caller free to
// use another form.
Result<std::optional<std::string>, QueryError> emit_star_read(const EmitterContext& ctx, const ReadSegment& s,
                                                              const PreparedSegment& p) {
  // These counts come first because the code below takes the front relationship and looks nodes up
  // by number.
  if (s.rels.size() != 1 || s.nodes.size() != 2 || !s.varlen.empty() || s.global_filter) return MaybeSql();
  if (s.has_aggregates || s.projection_mode != kPlainReturnProjection) return MaybeSql();
  // DISTINCT over values that raw SQL equality cannot compare is the general form's.
  if (s.distinct && distinct_needs_group_keys(s.items)) return MaybeSql();
  if (!std::all_of(s.items.begin(), s.items.end(), entity_item)) return MaybeSql();
  const SegmentRel& rel = s.rels.front();
  if (rel.filter || rel.from == rel.to || !star_path(s, rel)) return MaybeSql();
  const bool from_filtered = p.placement.filtered_nodes.contains(rel.from);
  const bool to_filtered = p.placement.filtered_nodes.contains(rel.to);
  // With both ends filtered, or neither, there is no single end to start from.
  if (from_filtered == to_filtered) return MaybeSql();
  const std::int64_t anchor = from_filtered ? rel.from : rel.to;
  const std::int64_t neighbour = from_filtered ? rel.to : rel.from;
  // Both nodes must be ends of this relationship; otherwise the lookup of the neighbour below
  // could find nothing.
  const bool both_patterns = std::all_of(s.nodes.begin(), s.nodes.end(), [&](const SegmentNode& n) {
    return n.number == rel.from || n.number == rel.to;
  });
  // StarRead writes no condition for the neighbour beyond its labels, so a filter there would be
  // lost. The same holds for the relationship's filter, tested above.
  if (!both_patterns || node_of(s, neighbour).filter) return MaybeSql();
  // Without property maps, the general form joins a probed anchor's rows
  // straight to its relationships, with no expansion CTE.
  if (p.needs.node_props.empty() && p.needs.rel_props.empty() && general_read_probed_lead(s, p) == anchor) {
    return MaybeSql();
  }
  StarRead read(ctx, s, p, anchor);
  return read.write();
}

}  // namespace nuxo::core
