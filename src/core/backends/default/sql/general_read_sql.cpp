/*
 * Turns one prepared read segment into the text of a single SQLite SELECT. A writer object appends
 * to one string in clause order: common table expressions, select list, the node rows, the
 * relationship joins, the variable-length walks, then filters and grouping. Earlier steps leave
 * notes for later ones, such as which nodes already have an id in scope, which undirected
 * relationships were expanded into a CTE and which tests must wait for the WHERE, so the steps
 * cannot be reordered freely. When only counts per lead node are needed, a second route counts in
 * a subquery first and then regroups those counts. Errors from any step end the writing and are
 * returned to the caller.
 */
#include "core/backends/default/sql/general_read_sql.h"

#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/runtime/segment_row_cap.h"
#include "core/backends/default/sql/agg_call_sql.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/generated_names.h"
#include "core/backends/default/sql/balanced_join.h"
#include "core/backends/default/sql/local_filter_sql.h"
#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/node_candidates_sql.h"
#include "core/backends/default/sql/node_filter_cte_sql.h"
#include "core/backends/default/sql/path_values.h"
#include "core/backends/default/sql/read_expr_scope.h"
#include "core/backends/default/sql/read_projection_sql.h"
#include "core/backends/default/sql/read_property_joins.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/scalar_expr_sql.h"
#include "core/backends/default/sql/select_clauses.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/type_label_filters.h"
#include "core/backends/default/sql/walk_step_sql.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/filter_shapes.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

using Text = Result<std::string, QueryError>;

// Expands to several statements and declares both var and var_result, so it needs a braced scope
// in which neither name is taken. On failure it returns from the enclosing function, whose error
// type must accept the moved error.
#define NUXO_TRY_READ(var, e)                                     \
  auto var##_result = (e);                                        \
  if (!var##_result) return Err(std::move(var##_result).error()); \
  auto var = std::move(*var##_result)

// A missing lower bound means one hop, so a zero-length walk has to be asked for with an explicit
// 0.
std::int64_t min_hops(const VarLenSegment& s) { return s.range.min.value_or(1); }

// The nodes joined as rows (not read as relationship endpoints), the lead
// node first.
std::vector<std::int64_t> row_node_numbers(const ReadSegment& s, const PreparedSegment& p) {
  // The set removes duplicates and sorts by number.
  std::set<std::int64_t> numbers;
  for (const auto& node : s.nodes) {
    if (!p.endpoint_nodes.contains(node.number)) numbers.insert(node.number);
  }
  std::vector<std::int64_t> out;
  // Erasing the lead keeps it from appearing twice, and a lead that is read as a relationship
  // endpoint is not put in front at all. Nodes 0, 1 and 2 with 1 as an endpoint and 2 as the lead
  // give 2, 0.
  if (p.lead_node && numbers.erase(*p.lead_node) > 0) out.push_back(*p.lead_node);
  out.insert(out.end(), numbers.begin(), numbers.end());
  return out;
}

// Every walk a segment matches fits the unrolled joins.
bool fits_unrolled(const VarLenSegment& s) {
  // A range such as 3..2 fails the last test and goes to the recursive walk. The unrolled loop
  // would run from 3 to 2 and write no SELECT, leaving the CTE without a body, while the recursive
  // form stays valid and the hop tests in varlen_joins then match nothing.
  return s.range.max && *s.range.max <= kMaxUnrolledHops && min_hops(s) <= *s.range.max;
}

// A bound the recursive walk cannot reach; an absent upper bound stops at the guard.
bool above_walk_guard(const VarLenSegment& s) {
  const auto above = [](const std::optional<std::int64_t>& bound) { return bound && *bound > kMaxWalkHops; };
  return above(s.range.min) || above(s.range.max);
}

// ORDER BY and LIMIT of the rows counted per lead node when every group is
// one node and the page is decided by its count and id: the outer SELECT
// then reads only the page's rows. None when an item groups by a value
// (two nodes may share it) or the page is not a constant.
std::optional<std::string> counted_page_sql(const ReadSegment& s, std::int64_t lead, const std::string& id) {
  if (s.order_by.empty() || !s.limit) return std::nullopt;
  const auto limit = literal_nonneg_int(*s.limit);
  const auto skip = s.skip ? literal_nonneg_int(*s.skip) : std::optional<std::int64_t>(0);
  std::int64_t cut = 0;
  // The cut keeps the skipped rows too, as no OFFSET is written here: SKIP 20 LIMIT 10 gives LIMIT
  // 30. If the sum overflows, no page is written.
  if (!limit || !skip || __builtin_add_overflow(*limit, *skip, &cut)) return std::nullopt;
  for (const auto& item : s.items) {
    const auto* node_id = std::get_if<ReturnItem::NodeId>(&item.node);
    // Only the lead's own id and aggregates pass. Any other item could put several nodes into one
    // group, and cutting before their counts are summed would lose part of a sum.
    if (node_id != nullptr ? node_id->var != lead : !std::holds_alternative<ReturnItem::Agg>(item.node)) {
      return std::nullopt;
    }
  }
  std::vector<std::string> keys;
  for (const SortKey& key : s.order_by) {
    const auto item = std::find_if(s.items.begin(), s.items.end(),
                                   [&](const ReturnItem& i) { return return_item_alias(i) == key.alias; });
    // A sort key that names no returned item cannot be expressed in the subquery, so the page is
    // given up as a whole.
    if (item == s.items.end()) return std::nullopt;
    const bool count = std::holds_alternative<ReturnItem::Agg>(item->node);
    // After the check above, an item that is not an aggregate is the lead's id, so these two
    // expressions cover every key.
    keys.push_back(fmt::format("{} {}", count ? std::string("COUNT(*)") : id, key.descending ? "DESC" : "ASC"));
  }
  return fmt::format("\nORDER BY {}\nLIMIT {}\n", join_sql(keys, ", "), cut);
}

// How the rows counted per lead node form the groups: each node its own
// group when an item is the node's id; summed per value in a hash table
// when the one other item is a property of the node; else by GROUP BY.
struct CountedRegroup {
  bool per_node = false;
  const ReturnItem* hashed_key = nullptr;
};

CountedRegroup counted_regroup(const ReadSegment& s, std::int64_t lead) {
  // Keys are counted before visibility is looked at, so a hidden item also rules out hashing. A
  // city property and a count make one key and can be hashed; city, age and a count make two and
  // need GROUP BY.
  CountedRegroup out;
  int keys = 0;
  for (const auto& item : s.items) {
    if (std::holds_alternative<ReturnItem::Agg>(item.node)) continue;
    ++keys;
    if (!is_visible_item_alias(return_item_alias(item))) continue;
    if (const auto* id = std::get_if<ReturnItem::NodeId>(&item.node); id != nullptr && id->var == lead) {
      out.per_node = true;
    } else if (std::holds_alternative<ReturnItem::NodeProperty>(item.node)) {
      out.hashed_key = &item;
    }
  }
  // The node's id already makes each row its own group, and the hash table takes exactly one key,
  // so both cases drop a property found in the loop.
  if (out.per_node || keys != 1) out.hashed_key = nullptr;
  return out;
}

class GeneralRead {
 public:
  GeneralRead(const EmitterContext& ctx, const ReadSegment& segment, const PreparedSegment& prepared)
      : ctx_(ctx), s_(segment), p_(prepared) {
    // An endpoint node gets no table of its own: its id is a column of its relationship, for
    // example e2.from_node. These entries must exist before any text is written, since id_of looks
    // ids up through this table.
    for (const auto& [node, end] : p_.endpoint_nodes) {
      aliases_.endpoint_ids.emplace(node, fmt::format("e{}.{}", end.rel, end.start ? "from_node" : "to_node"));
    }
  }

  // The order of calls is also an order of data. ctes() decides on the lead probe and the expanded
  // relationships, from_and_nodes() may leave the FROM to fixed_relationships(), and that one
  // collects the tests which the filter step puts first in the WHERE.
  Text write() {
    for (const auto& seg : s_.varlen) {
      // The walk stops at the guard: a longer bound would be silently cut.
      if (above_walk_guard(seg)) return Err(QueryError::invalid_query(std::string(msg::kVarlenBoundAbove64)));
    }
    if (auto ok = ctes(); !ok) return Err(std::move(ok).error());
    // Branches off after the CTEs because both routes read from them.
    if (p_.count_per_lead) return counted_per_lead();
    if (auto ok = select_head(); !ok) return Err(std::move(ok).error());
    from_and_nodes();
    if (auto ok = fixed_relationships(); !ok) return Err(std::move(ok).error());
    varlen_joins();
    endpoint_property_maps();
    item_property_joins_sql(ctx_, out_, s_, carried_, aliases_);
    if (auto ok = deferred_filter_where_sql(ctx_, out_, s_, p_.placement, aliases_, leading_where_); !ok) {
      return Err(std::move(ok).error());
    }
    if (auto ok = group_by(); !ok) return Err(std::move(ok).error());
    return std::move(out_);
  }

  // The rows counted per lead node in "g", then the counts summed per group.
  Text counted_per_lead() {
    // Relies on the preparation setting a lead node whenever it sets count_per_lead.
    const std::int64_t lead = *p_.lead_node;
    // Taken before the alias changes below: the subquery must name the lead by its inner
    // expression, while everything outside it uses g.node_id.
    const std::string id = id_of(lead);
    const std::size_t at = out_.size();
    out_ += fmt::format("FROM (SELECT {} AS node_id, COUNT(*) AS c\n", id);
    from_and_nodes();
    if (auto ok = fixed_relationships(); !ok) return Err(std::move(ok).error());
    varlen_joins();
    if (auto ok = deferred_filter_where_sql(ctx_, out_, s_, p_.placement, aliases_, leading_where_); !ok) {
      return Err(std::move(ok).error());
    }
    out_ += fmt::format("GROUP BY {}{}) AS g\n", id, counted_page_sql(s_, lead, id).value_or(""));
    // The subquery is written first but belongs after the select list, and the list can only be
    // written once the lead's id has become g.node_id. So the text is cut out here and appended
    // again after the head; the CTEs before this position stay in place.
    std::string counted = out_.substr(at);
    out_.resize(at);
    aliases_.endpoint_ids.insert_or_assign(lead, "g.node_id");
    const CountedRegroup regroup = counted_regroup(s_, lead);
    if (regroup.hashed_key != nullptr) return hashed_regroup(counted, *regroup.hashed_key);
    for (const auto& item : s_.items) {
      if (const auto* a = std::get_if<ReturnItem::Agg>(&item.node)) {
        // Two nodes counted 3 and 4 that share one city need SUM(g.c), which gives 7. When each
        // node is its own group, the 3 and the 4 are already the answers.
        projection_.set_agg_sql(a->item.alias, regroup.per_node ? "g.c" : "SUM(g.c)");
      }
    }
    if (auto ok = select_head(); !ok) return Err(std::move(ok).error());
    out_ += counted;
    item_property_joins_sql(ctx_, out_, s_, carried_, aliases_);
    // The inner GROUP BY leaves one row per lead node, so no outer grouping is needed here.
    if (regroup.per_node) return std::move(out_);
    if (auto ok = group_by(); !ok) return Err(std::move(ok).error());
    return std::move(out_);
  }

  // The counts per node summed per value of `key` in a hash table instead of
  // SQLite's sorter; the groups come in the order GROUP BY gives them.
  Text hashed_regroup(const std::string& counted, const ReturnItem& key) {
    // The value is built after the lead's id became g.node_id, so it refers to the counted rows
    // and not to the tables inside the subquery.
    auto value = projection_.item_value(key);
    if (!value) return value;
    std::vector<std::string> lines;
    // Columns follow the order of the returned items, each taken from the table function's count
    // or value column under the item's own alias.
    for (const auto& item : s_.items) {
      const bool count = std::holds_alternative<ReturnItem::Agg>(item.node);
      lines.push_back(fmt::format("k.{} AS {}", count ? "count" : "value", sql_quote_ident(return_item_alias(item))));
    }
    out_ += "\nSELECT\n    " + join_sql(lines, ",\n    ") + "\n";
    // The inner pair of parentheses makes the SELECT a scalar subquery passed as the single
    // argument. It has no GROUP BY, so the aggregate folds all counted nodes into one value. The
    // property joins go inside it, because the key's value is evaluated there.
    out_ += fmt::format("FROM nuxo_cypher_groups((SELECT {}\n{}", group_counts_sql(*value, "g.c"), counted);
    item_property_joins_sql(ctx_, out_, s_, carried_, aliases_);
    out_ += ")) AS k\n";
    return std::move(out_);
  }

 private:
  std::string alias(std::int64_t node) { return table_alias_for(aliases_, node); }
  std::string id_of(std::int64_t node) { return node_id_sql(aliases_, node); }
  bool joined_as_row(std::int64_t node) const { return !p_.endpoint_nodes.contains(node); }
  std::string candidates(std::int64_t node) const { return node_alias(p_.placement.filtered_nodes, node); }

  // Every caller must write a CTE right after this call, or a bare WITH or comma would be left
  // behind. The keyword stands once for the whole list, so all segments are inspected before the
  // first CTE is written.
  void cte_group() {
    if (cte_written_) {
      out_ += ",\n";
      return;
    }
    cte_written_ = true;
    const bool recursive = std::any_of(s_.varlen.begin(), s_.varlen.end(), [](const VarLenSegment& v) {
      return v.direction == EdgeDirection::Any || !fits_unrolled(v);
    });
    out_ += recursive ? "WITH RECURSIVE " : "WITH ";
  }

  // The known ids of a relationship's types, when it names types and all of
  // them are known; none otherwise.
  Result<std::optional<std::vector<std::int64_t>>, QueryError> usable_types(const SegmentRel& rel) {
    using Ids = std::optional<std::vector<std::int64_t>>;
    if (rel.types.empty()) return Ids();
    NUXO_TRY_READ(types, resolve_edge_type_ids(ctx_, rel.types));
    // One unknown name discards the whole list: with one type known as id 3 and another unknown,
    // the result is none, not {3}. The caller then leaves the types to edge_type_join_sql by
    // passing restricted as false.
    if (!types.unknown.empty()) return Ids();
    return Ids(std::move(types.known));
  }

  // If both ends are anchors, the from end wins. fixed_relationships makes the same choice when it
  // ties the expansion to its anchor, and the two must agree.
  std::optional<std::int64_t> expand_anchor(const SegmentRel& rel) const {
    if (rel.direction != EdgeDirection::Any) return std::nullopt;
    if (p_.placement.anchor_nodes.contains(rel.from)) return rel.from;
    if (p_.placement.anchor_nodes.contains(rel.to)) return rel.to;
    return std::nullopt;
  }

  Status<QueryError> ctes() {
    if (!s_.node_names.empty() && !s_.nodes.empty()) {
      std::set<std::int64_t> omitted;
      for (const auto& entry : p_.endpoint_nodes) {
        // An endpoint node takes its id from the relationship, so its candidates are written only
        // if its property map is needed.
        if (!p_.needs.node_props.contains(entry.first)) omitted.insert(entry.first);
      }
      // Must run before the list of omitted nodes is used: a lead read by an index probe needs no
      // candidate CTE either.
      if (auto ok = probe_lead(); !ok) return ok;
      if (probe_from_) omitted.insert(row_nodes().front());
      const auto unread = [&](const SegmentNode& n) { return !omitted.contains(n.number); };
      // With every node omitted, opening a CTE group would leave a WITH or comma with nothing
      // behind it.
      if (std::any_of(s_.nodes.begin(), s_.nodes.end(), unread)) {
        cte_group();
        if (auto ok = node_candidate_ctes_sql(ctx_, out_, s_.nodes, p_.needs.node_props, p_.push_down,
                                              &p_.placement.filtered_nodes, omitted);
            !ok) {
          return ok;
        }
        out_ += "\n";
      }
    }
    bool expand_written = false;
    for (const auto& rel : s_.rels) {
      const auto anchor = expand_anchor(rel);
      if (!anchor) continue;
      const bool untyped = rel.types.empty();
      NUXO_TRY_READ(ids, usable_types(rel));
      // With a type name that is not known, the relationship is not expanded here and is later
      // joined against the edge table directly.
      if (!untyped && !ids) continue;
      if (expand_written) {
        out_ += ",\n";
      } else {
        cte_group();
        expand_written = true;
      }
      const std::string types = ids ? fmt::format("\n     AND e.type_id IN ({})", fmt::join(*ids, ", ")) : std::string();
      // Each half can follow an index from the anchor, one for outgoing and one for incoming
      // edges. UNION ALL removes no duplicates, so the second half leaves out loops: an edge from
      // node 4 to node 4 was already found by the first. The anchor's id is kept as a column so
      // that the later join can match each row to the anchor it came from.
      out_ += fmt::format(
          "e{0}_any AS (\n  SELECT anchor.node_id AS anchor_node_id, e.id, e.from_node, e.to_node, e.type_id\n    FROM "
          "{1} anchor\n    JOIN edge e INDEXED BY idx_edge_from_type_to_id\n      ON e.from_node = "
          "anchor.node_id{2}\n  UNION ALL\n  SELECT anchor.node_id AS anchor_node_id, e.id, e.from_node, e.to_node, "
          "e.type_id\n    FROM {1} anchor\n    JOIN edge e INDEXED BY idx_edge_to_type_from_id\n      ON e.to_node = "
          "anchor.node_id{2}\n     AND e.from_node <> e.to_node\n)\n",
          rel.number, candidates(*anchor), types);
      expanded_.insert(rel.number);
    }
    if (expand_written) out_ += "\n";
    const bool edge_ctes = std::any_of(s_.rels.begin(), s_.rels.end(), [&](const SegmentRel& rel) {
      return p_.placement.filtered_rels.contains(rel.number) || p_.needs.rel_props.contains(rel.number);
    });
    if (edge_ctes) {
      cte_group();
      if (auto ok = edge_filter_ctes_sql(ctx_, out_, s_.rels, p_.needs, &p_.placement.filtered_rels); !ok) return ok;
      out_ += "\n";
    }
    if (!s_.varlen.empty()) {
      for (std::size_t k = 0; k < s_.varlen.size(); ++k) {
        cte_group();
        if (auto ok = varlen_ctes(s_.varlen[k]); !ok) return ok;
      }
      out_ += "\n";
    }
    return {};
  }

  // The lead row node read straight from its index probe, without the
  // candidate CTEs, when nothing but its alias names its candidates.
  Status<QueryError> probe_lead() {
    // With no suitable lead both members stay empty, and the node is read through its candidates
    // as usual.
    const auto lead = general_read_probed_lead(s_, p_);
    if (!lead) return {};
    const auto node =
        std::find_if(s_.nodes.begin(), s_.nodes.end(), [&](const SegmentNode& n) { return n.number == *lead; });
    // The lead comes from the segment's own nodes and is known to have carried keys, so the search
    // and at() both find it. The probe may still give no text, in which case the candidate CTE is
    // kept.
    NUXO_TRY_READ(from, node_probe_from_sql(ctx_, *node, p_.carried.at(*lead), alias(*lead)));
    probe_from_ = std::move(from);
    if (probe_from_) probed_lead_ = *lead;
    return {};
  }

  Status<QueryError> varlen_edges_select(const VarLenSegment& seg, bool left, bool any, const std::string& type_join,
                                         const std::vector<IRPredicateIdT>& hops) {
    // Walking left swaps the two columns, so the walks can go from src to dst whatever the
    // pattern's direction.
    out_ += left ? "SELECT e.to_node AS src, e.from_node AS dst, e.type_id AS type_id, e.id AS id\n"
                 : "SELECT e.from_node AS src, e.to_node AS dst, e.type_id AS type_id, e.id AS id\n";
    // SQLite refuses to prepare a statement whose INDEXED BY index is absent or unusable, so these
    // names must match the schema.
    out_ += left ? "FROM edge AS e INDEXED BY idx_edge_to_type_from_id\n"
                 : "FROM edge AS e INDEXED BY idx_edge_from_type_to_id\n";
    if (!type_join.empty()) out_ += type_join + "\n";
    std::vector<std::string> conds;
    // In an undirected segment the first half already holds each loop once; this keeps the second
    // from adding it again.
    if (left && any) conds.emplace_back("e.from_node <> e.to_node");
    LocalFilterContext local = edge_local_context();
    for (std::size_t k = 0; k < hops.size(); ++k) {
      // The filters below the limit are built without the flag and the rest with it. The calls
      // receive out_ themselves, so they come before the WHERE is written and their conditions are
      // gathered for it.
      local.by_subselect = k >= kMaxJoinedFilterRows;
      auto c = local_filter_atom_sql(ctx_, out_, local, fmt::format("vh{}_{}", seg.index, k), hops[k]);
      if (!c) return Err(std::move(c).error());
      if (*c) conds.push_back(std::move(**c));
    }
    if (!conds.empty()) out_ += "WHERE " + join_associative_sql(conds, " AND ") + "\n";
    return {};
  }

  Status<QueryError> varlen_ctes(const VarLenSegment& seg) {
    const std::int64_t s = seg.index;
    std::string type_join;
    if (!seg.types.empty()) {
      // The trailing comma is fixed because the edges CTE of the same segment comes next. Types
      // are matched by name when the SQL runs, so an unknown name selects no edges instead of
      // failing.
      out_ += fmt::format("seg{0}_type(tid) AS (SELECT id FROM edge_type WHERE type IN ({1}))\n,\n", s,
                          join_sql(sql_text_literals(seg.types), ", "));
      type_join = fmt::format("JOIN seg{0}_type t ON t.tid = e.type_id", s);
    }
    std::vector<IRPredicateIdT> hops;
    if (seg.hop_predicate) {
      if (filter_contains_not(*seg.hop_predicate)) return Err(internal_error(std::string(msg::kHopPredicateNot)));
      NUXO_TRY_READ(dnf, to_dnf(*seg.hop_predicate));
      if (dnf.size() > 1) return Err(internal_error(std::string(msg::kHopPredicateOr)));
      // An empty normal form means there is nothing to test per hop.
      for (const auto& f : dnf.empty() ? DnfConjunction{} : dnf.front()) {
        const auto* pred = std::get_if<IRFilterIdT::Pred>(&f.node);
        // Every conjunct is tested on every hop, or the read is refused.
        if (pred == nullptr) return Err(internal_error(std::string(msg::kHopPredicateTerm)));
        hops.push_back(pred->predicate);
      }
    }
    out_ += fmt::format("seg{}_edges(src, dst, type_id, id) AS (\n", s);
    const bool any = seg.direction == EdgeDirection::Any;
    // A directed segment writes one of the two halves; an undirected one writes both, joined by
    // UNION ALL.
    if (seg.direction != EdgeDirection::Left) {
      if (auto ok = varlen_edges_select(seg, false, any, type_join, hops); !ok) return ok;
    }
    if (any) out_ += "UNION ALL\n";
    if (seg.direction != EdgeDirection::Right) {
      if (auto ok = varlen_edges_select(seg, true, any, type_join, hops); !ok) return ok;
    }
    out_ += ")\n";
    const bool walked = !fits_unrolled(seg);
    out_ += fmt::format(",\nseg{}_reach(src, dst, hops, ids, nodes{}) AS (\n", s, walked ? ", epath" : "");
    const std::int64_t cap = std::min(seg.range.max.value_or(kMaxUnrolledHops), kMaxUnrolledHops);
    // Zero-hop walks have their own row below, so the joins start at one hop. A range 0..2 gives
    // that row and then the lengths 1 and 2.
    const std::int64_t lo = std::max<std::int64_t>(min_hops(seg), 1);
    bool row = false;
    // A walk of no hops starts and ends at the same node, with an empty list of relationships and
    // that node as its only entry.
    if (min_hops(seg) == 0) {
      out_ += fmt::format(
          "SELECT n{0}.node_id AS src, n{0}.node_id AS dst, 0 AS hops, json_array() AS ids, json_array(n{0}.node_id) "
          "AS nodes{1} FROM n{0}\n",
          seg.from, walked ? ", '|' AS epath" : "");
      row = true;
    }
    // The walks start at the from node's candidates: with a label or a
    // filter, those few seed the first hop, in place of every relationship.
    std::optional<std::string> seed;
    const auto from = std::find_if(s_.nodes.begin(), s_.nodes.end(), [&](const SegmentNode& n) { return n.number == seg.from; });
    if (from != s_.nodes.end() && (!from->labels.empty() || from->filter) && joined_as_row(seg.from)) {
      seed = fmt::format("e1.src IN (SELECT node_id FROM {})", sql_quote_ident(candidates(seg.from)));
    }
    // recursive_reach writes the closing parenthesis of the CTE itself, so this path must return
    // before the one below.
    if (walked) {
      recursive_reach(seg, row, seed);
      return {};
    }
    // One SELECT is written per length. For length 2 the relationships are e1.id and e2.id and the
    // nodes are e1.src, e1.dst and e2.dst, always one more node than hops.
    for (std::int64_t k = lo; k <= cap; ++k) {
      if (row) out_ += "UNION ALL\n";
      row = true;
      std::vector<std::string> ids;
      std::string nodes = "e1.src, e1.dst";
      for (std::int64_t j = 1; j <= k; ++j) ids.push_back(fmt::format("e{}.id", j));
      for (std::int64_t j = 2; j <= k; ++j) nodes += fmt::format(", e{}.dst", j);
      out_ += fmt::format("SELECT e1.src AS src, e{0}.dst AS dst, {0} AS hops, json_array({1}) AS ids, json_array({2}) "
                          "AS nodes FROM seg{3}_edges AS e1\n",
                          k, join_sql(ids, ", "), nodes, s);
      for (std::int64_t j = 2; j <= k; ++j) out_ += fmt::format("JOIN seg{0}_edges AS e{1} ON e{1}.src = e{2}.dst\n", s, j, j - 1);
      std::vector<std::string> conds;
      for (std::int64_t a = 1; a <= k; ++a) {
        // Every pair is compared, not just neighbours, so a relationship cannot return later in
        // the walk: length 3 needs e1 and e2, e1 and e3, and e2 and e3 to differ.
        for (std::int64_t b = a + 1; b <= k; ++b) conds.push_back(fmt::format("e{}.id <> e{}.id", a, b));
      }
      if (seed) conds.push_back(*seed);
      if (!conds.empty()) out_ += "WHERE " + join_sql(conds, " AND ") + "\n";
    }
    out_ += ")\n";
    return {};
  }

  // The walks of a segment longer than the unrolled joins: one hop from the
  // seed, then one more per step up to the upper bound or the guard. The
  // "|id|id|" text keeps a relationship once per walk; nodes may repeat, so
  // a cycle ends at the bound.
  void recursive_reach(const VarLenSegment& seg, bool after_row, const std::optional<std::string>& seed) {
    const std::int64_t s = seg.index;
    // Supplies the next hop count and the test that stops the walk at its upper bound.
    const WalkStepSql step = walk_step_sql("r.hops", seg.range.max);
    if (after_row) out_ += "UNION ALL\n";
    out_ += fmt::format(
        "SELECT e1.src AS src, e1.dst AS dst, 1 AS hops, json_array(e1.id) AS ids, json_array(e1.src, e1.dst) AS nodes, "
        "'|' || e1.id || '|' AS epath FROM seg{0}_edges AS e1\n",
        s);
    if (seed) out_ += "WHERE " + *seed + "\n";
    // The test for at least one hop keeps the zero-hop row from being extended, since the SELECT
    // above already starts the one-hop walks and they would come twice. The path '$[#]' appends to
    // a JSON array. After relationships 5 and 12 the text is "|5|12|", and the bars keep an id of
    // 1 from being found inside 12.
    out_ += fmt::format(
        "UNION ALL\nSELECT r.src, e.dst, {1}, json_insert(r.ids, '$[#]', e.id), json_insert(r.nodes, '$[#]', "
        "e.dst), r.epath || e.id || '|' FROM seg{0}_reach AS r JOIN seg{0}_edges AS e ON e.src = r.dst\n"
        "WHERE r.hops >= 1 AND {2} AND instr(r.epath, '|' || e.id || '|') = 0\n)\n",
        s, step.depth, step.extend);
  }

  Status<QueryError> select_head() {
    const bool distinct = s_.distinct && !p_.topk && !p_.final_assembly;
    std::int64_t first = 0;
    if (!s_.nodes.empty()) {
      // The smallest node number, not the first in the list; it stays 0 for a segment without
      // nodes.
      first = std::min_element(s_.nodes.begin(), s_.nodes.end(), [](const SegmentNode& a, const SegmentNode& b) {
                return a.number < b.number;
              })->number;
    }
    return projection_.select_sql(out_, distinct, first);
  }

  // The nodes joined as rows, the lead node first, then by number.
  std::vector<std::int64_t> row_nodes() const { return row_node_numbers(s_, p_); }

  void from_and_nodes() {
    const std::vector<std::int64_t> numbers = row_nodes();
    if (numbers.empty()) {
      // Every node is an end of a relationship: the first one leads. A
      // one-row subquery in front of it would be stepped again for each of
      // its rows and hide the order its index gives.
      const auto own_end = [&](std::int64_t node, std::int64_t rel) {
        const auto it = p_.endpoint_nodes.find(node);
        return it != p_.endpoint_nodes.end() && it->second.rel == rel;
      };
      // Both ends must be columns of this same relationship and its direction must be fixed; then
      // it needs nothing to its left. No FROM is written here, and fixed_relationships writes it
      // when it reaches this relationship.
      if (!s_.rels.empty() && s_.rels.front().direction != EdgeDirection::Any &&
          own_end(s_.rels.front().from, s_.rels.front().number) && own_end(s_.rels.front().to, s_.rels.front().number)) {
        from_rel_ = s_.rels.front().number;
      } else {
        // A single row gives the joins that follow a left side without changing how many rows they
        // produce.
        out_ += "FROM (SELECT 1) AS _one\n";
      }
      return;
    }
    bool first = true;
    std::vector<std::int64_t> earlier;
    for (std::int64_t i : numbers) {
      const std::string t = alias(i);
      if (first) {
        out_ += probe_from_ ? probe_from_->from : fmt::format("FROM {} AS {}\n", candidates(i), t);
        first = false;
      } else {
        std::string cond = "1=1";
        const std::string& name = name_of(i);
        // Nodes with one name are one variable, so their ids must be equal. The first match is
        // enough, as earlier nodes of that name were already tied to each other. Without a match
        // the join is a plain product that later conditions narrow.
        for (std::int64_t j : earlier) {
          if (!name.empty() && name_of(j) == name) {
            cond = fmt::format("{}.node_id = {}.node_id", alias(j), t);
            break;
          }
        }
        out_ += fmt::format("JOIN {} AS {} ON {}\n", candidates(i), t, cond);
      }
      earlier.push_back(i);
    }
    for (std::int64_t i : p_.needs.node_props) {
      if (joined_as_row(i)) property_map_join(i);
    }
  }

  void property_map_join(std::int64_t node) {
    // A left join, so a node without a row in the property map stays in the result.
    out_ += fmt::format("LEFT JOIN n{0}_props ON n{0}_props.node_id = {1}\n", node, id_of(node));
  }

  // Endpoint nodes' property maps join once the relationships giving their
  // ids are joined.
  void endpoint_property_maps() {
    for (std::int64_t i : p_.needs.node_props) {
      if (!joined_as_row(i)) property_map_join(i);
    }
  }

  // "e{rel}.{column} = {id}" for an end of a relationship, none for the end
  // whose id is that very column.
  std::optional<std::string> end_condition(const SegmentRel& rel, std::int64_t node, bool start) {
    if (const auto it = p_.endpoint_nodes.find(node);
        it != p_.endpoint_nodes.end() && it->second.rel == rel.number && it->second.start == start) {
      return std::nullopt;
    }
    // probed_lead_ is set only together with probe_from_, so the pointer access holds; an empty
    // optional equals no node number.
    const std::string id = node == probed_lead_ ? probe_from_->row_id : id_of(node);
    return "e" + std::to_string(rel.number) + (start ? ".from_node = " : ".to_node = ") + id;
  }

  const std::string& name_of(std::int64_t node) const {
    static const std::string kNone;
    // A number out of range counts as unnamed. The static string keeps the returned reference
    // valid, and callers must test for an empty name first, or two unnamed nodes would look like
    // the same variable.
    return node >= 0 && static_cast<std::size_t>(node) < s_.node_names.size() ? s_.node_names[static_cast<std::size_t>(node)]
                                                                              : kNone;
  }
  const std::string& rel_name_of(std::int64_t rel) const {
    static const std::string kNone;
    return rel >= 0 && static_cast<std::size_t>(rel) < s_.rel_names.size() ? s_.rel_names[static_cast<std::size_t>(rel)]
                                                                            : kNone;
  }

  Status<QueryError> fixed_relationships() {
    struct Seen {
      std::int64_t rel;
      std::string a;  // the ends' ids
      std::string b;
    };
    // Maps a relationship name to its first occurrence; later ones are compared with that entry,
    // which is never replaced.
    std::map<std::string, Seen, std::less<>> seen;
    std::vector<const SegmentRel*> joined;
    for (const auto& rel : s_.rels) {
      const std::int64_t i = rel.number;
      NUXO_TRY_READ(ids, usable_types(rel));
      std::string hint;
      std::string type_filter;
      bool restricted = false;
      const bool from_bound = bound_.contains(rel.from);
      const bool to_bound = bound_.contains(rel.to);
      std::string source;
      std::string anchor;
      if (rel.direction != EdgeDirection::Any) {
        // Known type ids filter the edge row itself: the type table joins
        // only when the type name is read.
        if (ids) {
          type_filter = type_id_filter_sql("e" + std::to_string(i), *ids);
          restricted = true;
        }
        if (ids && (from_bound || to_bound)) {
          const bool right = rel.direction == EdgeDirection::Right;
          const bool from_side = from_bound;
          // Picks the index that begins with the column of the bound end, preferring the from end
          // if both are bound. In a right pattern a bound from end is the edge's from_node, so the
          // from index fits. In a left pattern the same end is stored as to_node and needs the
          // other. With only the to end bound, both cases turn around.
          hint = (right == from_side) ? " INDEXED BY idx_edge_from_type_to_id" : " INDEXED BY idx_edge_to_type_from_id";
        }
      } else if (expanded_.contains(i)) {
        source = fmt::format("e{0}_any e{0}", i);
        // The CTE already applied the type filter, so here the expansion only has to be tied to
        // its anchor, chosen in the same order as in expand_anchor.
        anchor = fmt::format("e{}.anchor_node_id = {} AND ", i,
                             id_of(p_.placement.anchor_nodes.contains(rel.from) ? rel.from : rel.to));
        restricted = true;
      } else {
        source = fmt::format("edge e{}", i);
        if (ids) {
          type_filter = type_id_filter_sql(fmt::format("e{}", i), *ids);
          restricted = true;
        }
      }
      // Read after the join of the relationship defining them, if any.
      const std::string a = id_of(rel.from);
      const std::string b = id_of(rel.to);
      std::string tail;
      const std::string& name = rel_name_of(i);
      // A repeated name must bind the same edge. Its ends may be written the other way round the
      // second time, as in (a)-[r]-(b) and (b)-[r]-(a), so they are accepted in either order.
      if (auto it = seen.find(name); !name.empty() && it != seen.end()) {
        tail += fmt::format(" AND e{}.id = e{}.id", i, it->second.rel);
        tail += fmt::format(
            " AND (({0} = {1} AND {2} = {3}) OR ({0} = {3} AND {2} = {1}))",
            a, it->second.a, b, it->second.b);
      } else if (!name.empty()) {
        seen.emplace(name, Seen{i, a, b});
      }
      // Two relationship patterns of one MATCH never bind the same
      // relationship, connected or not, unless they are one variable.
      for (const SegmentRel* j : joined) {
        if (j->clause != rel.clause) continue;
        const std::string& other = rel_name_of(j->number);
        if (!name.empty() && name == other) continue;
        tail += fmt::format(" AND e{}.id <> e{}.id", i, j->number);
      }
      if (rel.direction == EdgeDirection::Any) {
        // Either end may be the stored start, hence the two arms. The type filter begins with its
        // own AND and is repeated inside each, so it binds to that arm and not to the OR as a
        // whole.
        out_ += fmt::format(
            "JOIN {0} ON {1}((e{2}.from_node = {3} AND e{2}.to_node = {4}{5}) OR (e{2}.to_node   = {3} AND e{2}.from_node "
            "= {4}{5})){6}\n",
            source, anchor, i, a, b, type_filter, tail);
      } else {
        const bool right = rel.direction == EdgeDirection::Right;
        // The flag says whether the end is the stored start of the edge. For a left pattern the
        // from end lies in to_node, so the two flags swap.
        const std::optional<std::string> from_end = end_condition(rel, rel.from, right);
        const std::optional<std::string> to_end = end_condition(rel, rel.to, !right);
        if (from_rel_ == i) {
          // Its ends are its own columns; its tests go to the WHERE.
          out_.append("FROM edge e").append(std::to_string(i)).append(hint).append("\n");
          for (std::string_view terms : {std::string_view(type_filter), std::string_view(tail)}) {
            // Both texts start with " AND ", which is cut off because the WHERE joins its terms
            // itself.
            if (!terms.empty()) leading_where_.emplace_back(terms.substr(std::string_view(" AND ").size()));
          }
        } else {
          out_.append("JOIN edge e").append(std::to_string(i)).append(hint).append(" ON ");
          if (from_end) out_ += *from_end;
          if (from_end && to_end) out_ += " AND ";
          if (to_end) out_ += *to_end;
          // Happens when both ends get their ids from this very relationship: nothing is left to
          // compare, but ON still needs an expression.
          if (!from_end && !to_end) out_ += "1=1";
          out_.append(type_filter).append(tail).append("\n");
        }
      }
      if (p_.placement.filtered_rels.contains(i)) out_ += fmt::format("JOIN e{0}f ON e{0}.id = e{0}f.edge_id\n", i);
      if (auto ok = edge_type_join_sql(out_, rel, ctx_, p_.needs, restricted); !ok) return ok;
      if (p_.needs.rel_props.contains(i)) out_ += fmt::format("LEFT JOIN e{0}_props ON e{0}_props.edge_id = e{0}.id\n", i);
      // Marked only after the join is written, so that later relationships can use these ends to
      // choose an index.
      bound_.insert(rel.from);
      bound_.insert(rel.to);
      joined.push_back(&rel);
    }
    return {};
  }

  void varlen_joins() {
    for (std::size_t k = 0; k < s_.varlen.size(); ++k) {
      const VarLenSegment& seg = s_.varlen[k];
      const std::string r = fmt::format("r{}", k);
      // The alias counts positions in the list, while the CTE is named by the segment's own index;
      // the two numbers may differ.
      out_ += fmt::format("JOIN seg{0}_reach {1} ON {1}.src = {2}", seg.index, r, id_of(seg.from));
      // The recursive CTE holds every length from one hop upwards, so a range 3..20 needs the
      // lower test to drop lengths 1 and 2. An absent bound writes no test.
      if (seg.range.min) out_ += fmt::format(" AND {}.hops >= {}", r, *seg.range.min);
      if (seg.range.max) out_ += fmt::format(" AND {}.hops <= {}", r, *seg.range.max);
      // Within one clause a relationship may be used once, so a walk must not contain an edge that
      // a fixed pattern bound. Patterns of other clauses may share it.
      for (const auto& rel : s_.rels) {
        if (rel.clause != seg.clause) continue;
        out_ += fmt::format(" AND NOT EXISTS (SELECT 1 FROM json_each({}.ids) je WHERE je.value = e{}.id)", r, rel.number);
      }
      // Looking only at earlier walks tests each pair once. Two walks conflict as soon as their id
      // lists have one element in common.
      for (std::size_t j = 0; j < k; ++j) {
        if (s_.varlen[j].clause != seg.clause) continue;
        out_ += fmt::format(
            " AND NOT EXISTS (SELECT 1 FROM json_each({}.ids) a JOIN json_each(r{}.ids) b ON a.value = b.value)", r, j);
      }
      out_ += fmt::format("\nAND {} = {}.dst\n", id_of(seg.to), r);
    }
  }

  Status<QueryError> group_by() { return projection_.group_by_sql(out_); }

  // These three are references, so the context, segment and prepared data must outlive the writer.
  const EmitterContext& ctx_;
  const ReadSegment& s_;
  const PreparedSegment& p_;
  NodeAliasTable aliases_;
  const CarriedKeys& carried_ = p_.carried;
  // Members are initialised in the order of declaration, so this must stay below the context,
  // segment, carried keys and aliases that it is built from.
  ReadProjection projection_{ctx_, s_, p_.value_mode, carried_, aliases_};
  // A copy, as it grows with every joined relationship while the prepared data stays unchanged.
  std::set<std::int64_t> bound_ = p_.placement.anchor_nodes;
  std::set<std::int64_t> expanded_;
  bool cte_written_ = false;
  std::optional<NodeProbeFrom> probe_from_;  // the lead's FROM lines, see probe_lead
  std::optional<std::int64_t> probed_lead_;
  std::optional<std::int64_t> from_rel_;     // the relationship read first, when no node is a row
  std::vector<std::string> leading_where_;  // its tests, first in the WHERE
  std::string out_;
};

}  // namespace

// SQLite tests a WHERE term as soon as the rows it reads are joined, so with
// another filter in the read, that filter could run on probed rows of nodes
// without the labels (and fail there, e.g. a walk past its bound).
std::optional<std::int64_t> general_read_probed_lead(const ReadSegment& s, const PreparedSegment& p) {
  const std::vector<std::int64_t> numbers = row_node_numbers(s, p);
  if (numbers.empty() || !s.varlen.empty() || s.global_filter) return std::nullopt;
  const std::int64_t lead = numbers.front();
  const auto filtered = [](const auto& part) { return part.filter.has_value(); };
  if (std::any_of(s.rels.begin(), s.rels.end(), filtered) ||
      std::any_of(s.nodes.begin(), s.nodes.end(), [&](const SegmentNode& n) { return n.number != lead && filtered(n); })) {
    return std::nullopt;
  }
  // Needing a property map or being the push-down target would bring the candidates back into use,
  // and a lead without filtered candidates has nothing for the probe to replace.
  if (!p.placement.filtered_nodes.contains(lead) || p.needs.node_props.contains(lead) ||
      (p.push_down && p.push_down->node == lead)) {
    return std::nullopt;
  }
  // The expansion of an undirected relationship may read an anchor's candidates by name, so a read
  // with such a relationship keeps the CTE.
  const auto undirected = [](const SegmentRel& r) { return r.direction == EdgeDirection::Any; };
  if (std::any_of(s.rels.begin(), s.rels.end(), undirected)) return std::nullopt;
  const auto node = std::find_if(s.nodes.begin(), s.nodes.end(), [&](const SegmentNode& n) { return n.number == lead; });
  // The node is found because the row numbers are taken from this same list. The carried entry is
  // required here since probe_lead reads it with at(), which throws for a missing key.
  if (node->labels.empty() || !p.carried.contains(lead)) return std::nullopt;
  return lead;
}

Result<std::string, QueryError> general_read_sql(const EmitterContext& ctx, const ReadSegment& segment,
                                                 const PreparedSegment& prepared) {
  // write() moves the finished text out of the object, so each writer serves one call.
  GeneralRead read(ctx, segment, prepared);
  return read.write();
}

}  // namespace nuxo::core
