/*
 * Writes a complete read over one short variable-length relationship as a union of fixed join
 * chains. EdgeChainRead first checks that every part of the segment can be answered from the two
 * end nodes and the walk, and picks the constrained end as the start. It then builds a reach CTE
 * with one row per walk, holding both ends, the hop count and optional id lists, and joins it to
 * the node candidates for the projection. Rows are always oriented from the pattern's from node to
 * its to node, so the later clauses need not know which way the walk ran.
 */
#include "core/backends/default/sql/edge_chain_read.h"

#include <algorithm>
#include <cstdint>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/general_read_sql.h"
#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/node_candidates_sql.h"
#include "core/backends/default/sql/path_expr_support.h"
#include "core/backends/default/sql/path_step_expansion.h"
#include "core/backends/default/sql/read_projection_sql.h"
#include "core/backends/default/sql/read_property_joins.h"
#include "core/backends/default/sql/select_clauses.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/type_label_filters.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

using Sql = std::optional<std::string>;

// One hop row of k hops in the given orientations, from the walk start `l`
// to the other endpoint, read from its candidates `r` or, with `rc` empty,
// straight from the last hop (a relationship's endpoints always exist); src,
// dst, ids and nodes always read from the pattern's from node to its to node.
// Without `lists`, ids and nodes are NULL: nothing reads them.
std::string hop_row_sql(const std::string& lc, const std::string& rc, std::span<const std::int64_t> type_ids,
                        const std::vector<std::uint8_t>& orientation, bool reversed, bool undirected, bool lists) {
  HopChain chain = hop_chain_sql("l.node_id", type_ids, orientation, undirected);
  // The far end as the last hop's join names it. With candidates given, the join on r also filters
  // the walk, and r.node_id takes its place in the node list.
  const std::string far = chain.nodes.back();
  std::string joins = join_sql(chain.joins, "\n");
  if (!rc.empty()) {
    joins += fmt::format("\nJOIN {} AS r ON r.node_id = {}", rc, far);
    chain.nodes.back() = "r.node_id";
  }
  // Taken before the lists are reversed, since after that the far end is the first element and no
  // longer the last.
  const std::string end = chain.nodes.back();
  // A walk from the to node collects its relationships backwards: for a-e1-m-e2-b started at b the
  // ids come as e2, e1 and are turned into e1, e2, the order in which a path value must list them.
  if (reversed) {
    std::reverse(chain.ids.begin(), chain.ids.end());
    std::reverse(chain.nodes.begin(), chain.nodes.end());
  }
  const std::string ids = lists ? fmt::format("json_array({})", join_sql(chain.ids, ", ")) : "NULL";
  const std::string nodes = lists ? fmt::format("json_array({})", join_sql(chain.nodes, ", ")) : "NULL";
  // The hop count is the number of orientations, one per hop, and is written as a constant. Every
  // branch must keep these five columns in this order, because the reach CTE names them by
  // position.
  return fmt::format("SELECT {0} AS src, {1} AS dst, {2} AS hops, {3} AS ids, {4} AS nodes\nFROM {5} AS l\n{6}",
                     reversed ? end : "l.node_id", reversed ? "l.node_id" : end, orientation.size(), ids, nodes, lc,
                     joins);
}

// Serves one read: write() runs accepted() first, which sets the direction that text() relies on,
// and text() fills the alias table as it goes. The object holds references to the context, segment
// and prepared data, so those must outlive it.
class EdgeChainRead {
 public:
  EdgeChainRead(const EmitterContext& ctx, const ReadSegment& segment, const PreparedSegment& prepared)
      : ctx_(ctx), s_(segment), p_(prepared) {}

  // Keeps two outcomes apart: an empty value when the form does not apply or the types give no id
  // list, and an error when resolving or writing fails.
  Result<Sql, QueryError> write() {
    if (!accepted()) return Sql();
    auto ids = resolve_segment_type_ids(ctx_, seg());
    if (!ids) return Err(std::move(ids).error());
    if (!*ids) return Sql();
    auto sql = text(**ids);
    if (!sql) return Err(std::move(sql).error());
    return Sql(std::move(*sql));
  }

 private:
  const VarLenSegment& seg() const { return s_.varlen.front(); }

  const SegmentNode* node_pattern(std::int64_t n) const {
    const auto it = std::find_if(s_.nodes.begin(), s_.nodes.end(), [&](const SegmentNode& x) { return x.number == n; });
    return it == s_.nodes.end() ? nullptr : &*it;
  }
  static bool constrained(const SegmentNode& node) { return !node.labels.empty() || node.filter.has_value(); }

  // An empty name is refused at once, as it would otherwise match an empty entry in node_names.
  // The bounds check covers node numbers that have no entry there.
  bool is_endpoint_name(std::string_view name) const {
    if (name.empty()) return false;
    for (std::int64_t n : {seg().from, seg().to}) {
      if (n >= 0 && static_cast<std::size_t>(n) < s_.node_names.size() && s_.node_names[static_cast<std::size_t>(n)] == name) {
        return true;
      }
    }
    return false;
  }
  // The path must consist of this one walk, listed from the from node to the to node. A path with
  // fixed relationships or further nodes would need ids that the reach rows do not hold.
  bool binding_is_chain(const PathBinding& b) const {
    return b.rel_slots.empty() && b.node_slots.size() == 2 && b.node_slots[0] == seg().from && b.node_slots[1] == seg().to;
  }
  bool path_var_is_chain(std::int64_t var) const {
    return std::any_of(s_.paths.begin(), s_.paths.end(),
                       [&](const PathBinding& b) { return b.path == var && binding_is_chain(b); });
  }
  // Goes from the name to the path variable and from there to its binding; an unknown name is
  // simply not a chain path.
  bool is_chain_path_name(std::string_view name) const {
    const auto it = s_.path_names.find(name);
    return it != s_.path_names.end() && path_var_is_chain(it->second);
  }
  bool is_endpoint(std::int64_t node) const { return node == seg().from || node == seg().to; }

  // An expression passes when path_expr_supported accepts it, given that the endpoints and the
  // chain paths are the names it may use.
  bool expr_ok(const IRExprT& e) const {
    return path_expr_supported(
        e, [&](std::string_view n) { return is_endpoint_name(n); }, [&](std::string_view n) { return is_chain_path_name(n); });
  }

  bool accepted() {
    // ORDER BY is declined because text() writes no such clause. DISTINCT, SKIP and LIMIT are not
    // checked here, since text() handles them.
    if (s_.varlen.size() != 1 || !s_.rels.empty() || s_.global_filter || s_.projection_mode != kPlainReturnProjection ||
        !s_.order_by.empty() || p_.topk || p_.final_assembly) {
      return false;
    }
    // A named relationship could be read by the query, but the reach rows expose relationships
    // only as part of a path.
    if (std::any_of(s_.rel_names.begin(), s_.rel_names.end(), [](const std::string& n) { return !n.empty(); })) {
      return false;
    }
    const VarLenSegment& v = seg();
    if (v.from == v.to || v.edge_filter || v.hop_predicate) return false;
    if (!std::all_of(s_.nodes.begin(), s_.nodes.end(), [&](const SegmentNode& n) { return is_endpoint(n.number); })) {
      return false;
    }
    const SegmentNode* from = node_pattern(v.from);
    const SegmentNode* to = node_pattern(v.to);
    if (from == nullptr || to == nullptr) return false;
    if (!std::all_of(s_.paths.begin(), s_.paths.end(), [&](const PathBinding& b) { return binding_is_chain(b); })) {
      return false;
    }
    // With neither end narrowed, the walks would have to start from every node, so that read is
    // left to another form.
    if (!constrained(*from) && !constrained(*to)) return false;
    // Starts at the to node only when the from node is unconstrained; with both constrained the
    // walk keeps the pattern's direction. text() depends on this value.
    reversed_ = !constrained(*from);
    // The minimum may lie above 1, unlike the maximum it may not be absent: *2..3 gives chains of
    // two and three hops. Zero hops are declined because each row here comes from at least one
    // edge join.
    const std::int64_t lo = v.range.min.value_or(1);
    if (lo < 1 || !v.range.max || lo > *v.range.max || *v.range.max > kMaxUnrolledHops) return false;
    return std::all_of(s_.items.begin(), s_.items.end(), [&](const ReturnItem& item) { return item_accepted(item); });
  }

  // Lists the item kinds the final SELECT can serve from the two nodes and the reach row. The
  // generic lambda at the end catches all others, so a kind added to ReturnItem later is declined
  // until it gets its own entry.
  bool item_accepted(const ReturnItem& item) const {
    return std::visit(
        ql::Overloaded{
            [](const ReturnItem::Node&) { return true; },
            [](const ReturnItem::NodeProperty&) { return true; },
            [](const ReturnItem::NodeId&) { return true; },
            [](const ReturnItem::Path&) { return true; },
            [](const ReturnItem::PathNodes&) { return true; },
            [](const ReturnItem::PathRels&) { return true; },
            [](const ReturnItem::PathLength&) { return true; },
            [&](const ReturnItem::Scalar& sc) { return sc.phase == ScalarPhase::PreAgg && expr_ok(sc.expr); },
            [&](const ReturnItem::Agg& a) {
              // COUNT is the one aggregate accepted, and its argument must come from an endpoint,
              // the chain path or a supported expression.
              if (a.item.kind != AggKind::Count) return false;
              return std::visit(ql::Overloaded{
                                    [](const AggArg::Star&) { return true; },
                                    [&](const AggArg::NodeId& x) { return is_endpoint(x.var); },
                                    [&](const AggArg::NodeProp& x) { return is_endpoint(x.var); },
                                    [&](const AggArg::Path& x) { return path_var_is_chain(x.var); },
                                    [&](const AggArg::PathNodes& x) { return path_var_is_chain(x.var); },
                                    [&](const AggArg::PathRels& x) { return path_var_is_chain(x.var); },
                                    [&](const AggArg::PathLength& x) { return path_var_is_chain(x.var); },
                                    [&](const AggArg::Expr& x) { return expr_ok(x.expr); },
                                    [](const auto&) { return false; },
                                },
                                a.item.arg.node);
            },
            [](const auto&) { return false; },
        },
        item.node);
  }

  // Writes the statement in SQL's clause order: candidate CTEs, the reach CTE, SELECT, FROM with
  // its joins, grouping and finally paging. It expects accepted() to have returned true, because
  // it dereferences the node patterns and the upper bound unchecked.
  Result<std::string, QueryError> text(const std::vector<std::int64_t>& type_ids) {
    const VarLenSegment& v = seg();
    std::string out = "WITH ";
    if (auto ok = node_candidate_ctes_sql(ctx_, out, s_.nodes, p_.needs.node_props, std::nullopt,
                                          &p_.placement.filtered_nodes);
        !ok) {
      return Err(std::move(ok).error());
    }
    out += ",\n";
    const std::int64_t start = reversed_ ? v.to : v.from;
    const std::int64_t other = reversed_ ? v.from : v.to;
    const std::string lc = sql_quote_ident(node_alias(p_.placement.filtered_nodes, start));
    // A bare far end (no label, no filter) is any node: it is read from the
    // walk's last hop, never joined.
    const bool bare = !constrained(*node_pattern(other));
    // The empty string tells hop_row_sql to leave out the join with r.
    const std::string rc = bare ? std::string() : sql_quote_ident(node_alias(p_.placement.filtered_nodes, other));
    // The stored direction belongs to the pattern, so it is turned round when the walk starts at
    // the to node.
    const EdgeDirection w = reversed_ ? reversed_direction(v.direction) : v.direction;
    // Only path values read the lists of a walk.
    const bool lists = !s_.paths.empty();
    std::vector<std::string> rows;
    // A range of *1..2 gives the chains of one hop followed by those of two, each hop count once
    // per orientation.
    for (std::int64_t k = v.range.min.value_or(1); k <= *v.range.max; ++k) {
      for (const auto& orientation : hop_orientations(w, k)) {
        rows.push_back(hop_row_sql(lc, rc, type_ids, orientation, reversed_, w == EdgeDirection::Any, lists));
      }
    }
    // UNION ALL is required here: two walks between the same nodes are two result rows, and
    // count(*) must see both. Duplicates go away only if the read itself is DISTINCT.
    out += fmt::format("seg{}_reach(src, dst, hops, ids, nodes) AS (\n{}\n)\n", v.index, join_sql(rows, "\nUNION ALL\n"));

    const std::string start_alias = table_alias_for(aliases_, start);
    const std::string other_alias = table_alias_for(aliases_, other);
    // The rows keep the pattern's orientation, so a walk that started at the to node finds its
    // start in dst and its far end in src.
    const char* start_col = reversed_ ? "dst" : "src";
    const char* other_col = reversed_ ? "src" : "dst";
    // No table is joined for a bare end, so its id is taken from the reach row. This is recorded
    // before the SELECT list and the property joins are written, as they look up node ids through
    // the alias table.
    if (bare) aliases_.endpoint_ids[other] = fmt::format("r0.{}", other_col);
    if (auto ok = projection_.select_sql(out, s_.distinct, v.from); !ok) return Err(std::move(ok).error());
    out += fmt::format("FROM {} AS {}\n", node_alias(p_.placement.filtered_nodes, start), start_alias);
    // An inner join, so a start node that no walk leaves yields no row.
    out += fmt::format("JOIN seg{}_reach r0 ON r0.{} = {}.node_id\n", v.index, start_col, start_alias);
    if (!bare) {
      out += fmt::format("JOIN {0} AS {1} ON {1}.node_id = r0.{2}\n", node_alias(p_.placement.filtered_nodes, other),
                         other_alias, other_col);
    }
    // LEFT JOIN keeps a walk whose node has no row in its props CTE. The CTEs were requested with
    // the same needs.node_props set above, so every name used here has been asked for.
    for (std::int64_t node : p_.needs.node_props) {
      out += fmt::format("LEFT JOIN n{0}_props ON n{0}_props.node_id = {1}\n", node, node_id_sql(aliases_, node));
    }
    item_property_joins_sql(ctx_, out, s_, carried_, aliases_);
    if (auto ok = projection_.group_by_sql(out); !ok) return Err(std::move(ok).error());
    // Paging is added last, after grouping, so SKIP and LIMIT count finished result rows and not
    // single walks.
    auto paging = skip_limit_sql(s_.skip, s_.limit);
    if (!paging) return Err(std::move(paging).error());
    return out + *paging;
  }

  const EmitterContext& ctx_;
  const ReadSegment& s_;
  const PreparedSegment& p_;
  bool reversed_ = false;
  NodeAliasTable aliases_;
  const CarriedKeys& carried_ = p_.carried;
  // Members are initialised in the order of their declaration, and this one takes ctx_, s_, p_,
  // carried_ and aliases_. It has to stay below all of them, or it would be built from members not
  // yet initialised.
  ReadProjection projection_{ctx_, s_, p_.value_mode, carried_, aliases_};
};

}  // namespace

Result<std::optional<std::string>, QueryError> emit_edge_chain_read(const EmitterContext& ctx,
                                                                    const ReadSegment& segment,
                                                                    const PreparedSegment& prepared) {
  return EdgeChainRead(ctx, segment, prepared).write();
}

}  // namespace nuxo::core
