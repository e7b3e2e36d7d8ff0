/*
 * Writes the SQL of a read over one path with short variable-length segments, or declines the read
 * by returning an empty optional. write() runs its stages in a fixed order: accepted_shape() fills
 * path_, steps() turns each pair of neighbouring nodes into an entry of steps_, items_accepted()
 * checks the projection and sets path_used_, expand() grows PathRow chains outward from an anchor
 * node, and text() assembles the CTEs, joins, grouping and paging. Each stage reads fields set by
 * the earlier ones, so the order matters. An error comes back only when a called emitter fails; an
 * unsuitable read just yields no SQL.
 */
#include "core/backends/default/sql/bounded_path_read.h"

#include <algorithm>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/node_candidates_sql.h"
#include "core/backends/default/sql/path_expr_support.h"
#include "core/backends/default/sql/path_step_expansion.h"
#include "core/backends/default/sql/read_projection_sql.h"
#include "core/backends/default/sql/read_property_joins.h"
#include "core/backends/default/sql/select_clauses.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/type_label_filters.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

using Sql = std::optional<std::string>;

// The path the form reads: its nodes and fixed relationships in order, and
// its variable when it is a named path.
struct BoundedPath {
  // Node numbers in path order. accepted_shape() lets each occur only once, and steps_[k] joins
  // nodes[k] to nodes[k + 1]. The position in this vector, not the node number, is the index into
  // PathRow::nodes.
  std::vector<std::int64_t> nodes;
  std::vector<std::int64_t> rels;
  // Stays empty for a derived chain, so path_var() then refuses every item that asks for a path.
  std::optional<std::int64_t> var;
};

// A negative or too large number gives the empty name, which callers read as "unnamed". The
// reference points into `names` or to the static string, so it is valid only as long as `names`
// is.
const std::string& name_at(const std::vector<std::string>& names, std::int64_t i) {
  static const std::string kNone;
  return i >= 0 && static_cast<std::size_t>(i) < names.size() ? names[static_cast<std::size_t>(i)] : kNone;
}

// The chain of a pattern without a path variable: its relationships, fixed
// and variable-length, each meeting the next at a node.
std::optional<BoundedPath> derived_chain(const ReadSegment& s) {
  if (s.rels.empty()) return std::nullopt;
  struct Element {
    std::int64_t a;
    std::int64_t b;
    std::optional<std::int64_t> rel;
  };
  std::vector<Element> elements;
  for (const auto& rel : s.rels) elements.push_back({rel.from, rel.to, rel.number});
  for (const auto& seg : s.varlen) elements.push_back({seg.from, seg.to, std::nullopt});
  std::map<std::int64_t, int> touches;
  std::set<std::pair<std::int64_t, std::int64_t>> pairs;
  for (const auto& e : elements) {
    if (e.a == e.b) return std::nullopt;
    // The pair is stored smaller number first, so 1->2 and 2->1 count as the same pair, and a
    // second element between two nodes declines the chain.
    if (!pairs.insert(std::minmax(e.a, e.b)).second) return std::nullopt;
    // An inner node of a chain meets two elements and an end meets one; a third element would make
    // a branch.
    if (++touches[e.a] > 2 || ++touches[e.b] > 2) return std::nullopt;
  }
  std::vector<std::int64_t> ends;
  for (const auto& [node, n] : touches) {
    if (n == 1) ends.push_back(node);
  }
  // A lone cycle has no ends and two separate chains have four. A chain beside a separate cycle
  // also has two, but the walk below then runs out of elements before all are placed and fails.
  if (ends.size() != 2) return std::nullopt;
  // The walk only goes from `a` to `b`, so just one end can work. With a relationship 0->1 and a
  // segment 1->2 the ends are 0 and 2: from 0 the nodes become 0, 1, 2, while from 2 no element
  // starts and the walk fails. With 0->1 and 2->1 both walks fail and the read is declined.
  for (std::int64_t start : ends) {
    BoundedPath path{{start}, {}, std::nullopt};
    std::vector<bool> used(elements.size(), false);
    std::int64_t at = start;
    bool failed = false;
    for (std::size_t placed = 0; placed < elements.size() && !failed; ++placed) {
      std::size_t k = 0;
      while (k < elements.size() && (used[k] || elements[k].a != at)) ++k;
      if (k == elements.size()) {
        failed = true;
        break;
      }
      used[k] = true;
      at = elements[k].b;
      if (std::find(path.nodes.begin(), path.nodes.end(), at) != path.nodes.end()) failed = true;
      path.nodes.push_back(at);
      if (elements[k].rel) path.rels.push_back(*elements[k].rel);
    }
    if (!failed) return path;
  }
  return std::nullopt;
}

// One object serves one read: the fields its stages fill are not reset, and it keeps references to
// the constructor's arguments, which must outlive it.
class BoundedPathRead {
 public:
  BoundedPathRead(const EmitterContext& ctx, const ReadSegment& segment, const PreparedSegment& prepared)
      : ctx_(ctx), s_(segment), p_(prepared) {}

  Result<Sql, QueryError> write() {
    if (!accepted_shape()) return Sql();
    if (!steps()) return Sql();
    if (!items_accepted()) return Sql();
    // The first path node with a label or a filter is the anchor. Without one the chains would
    // have to start from an unrestricted node, so the read is declined.
    const auto anchor = std::find_if(path_.nodes.begin(), path_.nodes.end(), [&](std::int64_t n) {
      const SegmentNode* node = node_pattern(n);
      return node != nullptr && (!node->labels.empty() || node->filter);
    });
    if (anchor == path_.nodes.end()) return Sql();
    auto rows = expand(static_cast<std::size_t>(anchor - path_.nodes.begin()));
    if (!rows) return Err(std::move(rows).error());
    // An empty list would leave the path CTE without a single SELECT, which is not valid SQL.
    if (!*rows || (*rows)->empty()) return Sql();
    auto sql = text(**rows);
    if (!sql) return Err(std::move(sql).error());
    return Sql(std::move(*sql));
  }

 private:
  const SegmentNode* node_pattern(std::int64_t n) const {
    const auto it = std::find_if(s_.nodes.begin(), s_.nodes.end(), [&](const SegmentNode& x) { return x.number == n; });
    return it == s_.nodes.end() ? nullptr : &*it;
  }
  const SegmentRel* rel_of(std::int64_t number) const {
    const auto it = std::find_if(s_.rels.begin(), s_.rels.end(), [&](const SegmentRel& r) { return r.number == number; });
    return it == s_.rels.end() ? nullptr : &*it;
  }

  bool accepted_shape() {
    // text() adds no WHERE for a global filter and no ORDER BY, so reads that need these, a top-k
    // or a final assembly are declined before any SQL is written.
    if (s_.varlen.empty() || s_.global_filter || s_.projection_mode != kPlainReturnProjection || !s_.order_by.empty() ||
        p_.topk || p_.final_assembly) {
      return false;
    }
    for (const auto& seg : s_.varlen) {
      // Next to fixed relationships an undirected segment is declined; without them it passes this
      // test.
      if (!s_.rels.empty() && seg.direction == EdgeDirection::Any) return false;
      if (seg.edge_filter || seg.hop_predicate) return false;
      const std::int64_t lo = seg.range.min.value_or(1);
      // A missing lower bound counts as 1 and a missing upper bound declines. So 1..2, 2..2 and an
      // upper bound of 2 alone pass, while 0..2 and 1..3 do not.
      if (!seg.range.max || lo < 1 || lo > *seg.range.max || *seg.range.max > 2) return false;
    }
    for (const auto& rel : s_.rels) {
      if (rel.filter) return false;
    }
    if (s_.paths.size() > 1) return false;
    if (s_.paths.empty()) {
      // Path names without a path binding cannot be matched to a chain, so only a pattern with
      // neither is derived.
      if (!s_.path_names.empty()) return false;
      auto chain = derived_chain(s_);
      if (!chain) return false;
      path_ = std::move(*chain);
    } else {
      const PathBinding& binding = s_.paths.front();
      path_ = BoundedPath{binding.node_slots, binding.rel_slots, binding.path};
    }
    if (path_.nodes.size() < 2) return false;
    // Columns are named by node number, as in n3_id, so a path visiting node 3 twice would declare
    // that column twice.
    const std::set<std::int64_t> distinct(path_.nodes.begin(), path_.nodes.end());
    if (distinct.size() != path_.nodes.size()) return false;
    // A node off the path would get no join in text(), so its pattern would be lost from the
    // result.
    for (const auto& node : s_.nodes) {
      if (!distinct.contains(node.number)) return false;
    }
    // Two fixed relationships of one name would be one relationship.
    std::set<std::string> names;
    for (const auto& rel : s_.rels) {
      const std::string& name = name_at(s_.rel_names, rel.number);
      if (!name.empty() && !names.insert(name).second) return false;
    }
    return true;
  }

  // Matches every neighbouring pair of path nodes with one segment or one fixed relationship. It
  // also collects the column lists that text() uses when the path itself is read.
  bool steps() {
    std::size_t next_rel = 0;
    std::set<std::size_t> segments_used;
    for (std::size_t k = 0; k + 1 < path_.nodes.size(); ++k) {
      const std::int64_t a = path_.nodes[k];
      const std::int64_t b = path_.nodes[k + 1];
      // Segments are looked up by their end nodes, in path direction only; fixed relationships are
      // instead taken in the order of path_.rels.
      const auto seg = std::find_if(s_.varlen.begin(), s_.varlen.end(),
                                    [&](const VarLenSegment& v) { return v.from == a && v.to == b; });
      if (seg != s_.varlen.end()) {
        const auto at = static_cast<std::size_t>(seg - s_.varlen.begin());
        segments_used.insert(at);
        steps_.push_back(PathStep{PathStepKind::Segment, static_cast<std::int64_t>(at), k, k + 1});
        if (std::find(segment_columns_.begin(), segment_columns_.end(), static_cast<std::int64_t>(at)) ==
            segment_columns_.end()) {
          segment_columns_.push_back(static_cast<std::int64_t>(at));
        }
        continue;
      }
      if (next_rel >= path_.rels.size()) return false;
      const SegmentRel* rel = rel_of(path_.rels[next_rel]);
      if (rel == nullptr) return false;
      const bool along = rel->from == a && rel->to == b;
      // An undirected relationship may have been written with its ends the other way round; a
      // directed one must run along the path.
      const bool against = rel->direction == EdgeDirection::Any && rel->from == b && rel->to == a;
      if (!along && !against) return false;
      ++next_rel;
      steps_.push_back(PathStep{PathStepKind::Fixed, rel->number, k, k + 1});
      if (std::find(fixed_columns_.begin(), fixed_columns_.end(), rel->number) == fixed_columns_.end()) {
        fixed_columns_.push_back(rel->number);
      }
    }
    // Everything in the pattern must be consumed. Of two segments between the same nodes only the
    // first is found above, so the counts differ and the read is declined instead of losing a
    // condition.
    return next_rel == path_.rels.size() && segments_used.size() == s_.varlen.size() &&
           path_.rels.size() == s_.rels.size();
  }

  bool is_path_node(std::string_view name) const {
    // Unnamed nodes have the empty name in name_at(), so an empty name would otherwise match any
    // of them.
    if (name.empty()) return false;
    return std::any_of(path_.nodes.begin(), path_.nodes.end(), [&](std::int64_t n) { return name_at(s_.node_names, n) == name; });
  }
  bool is_path_var(std::string_view name) const {
    if (!path_.var) return false;
    const auto it = s_.path_names.find(name);
    return it != s_.path_names.end() && it->second == *path_.var;
  }
  bool on_path(std::int64_t node) const {
    return std::find(path_.nodes.begin(), path_.nodes.end(), node) != path_.nodes.end();
  }
  bool path_var(std::int64_t var) const { return path_.var && *path_.var == var; }

  bool expr_ok(const IRExprT& e) const {
    return path_expr_supported(
        e, [&](std::string_view n) { return is_path_node(n); }, [&](std::string_view n) { return is_path_var(n); });
  }
  bool expr_reads_path(const IRExprT& e) const {
    return expr_uses_path(e, [&](std::string_view n) { return is_path_var(n); });
  }

  // Besides accepting or refusing, this sets path_used_, so it must run before text(), which picks
  // its columns and joins by that flag. Item kinds not listed here decline the read.
  bool items_accepted() {
    for (const auto& item : s_.items) {
      const bool ok = std::visit(
          ql::Overloaded{
              [&](const ReturnItem::Node& n) { return on_path(n.var); },
              [&](const ReturnItem::NodeId& n) { return on_path(n.var); },
              [&](const ReturnItem::NodeProperty& n) { return on_path(n.var); },
              [&](const ReturnItem::Path& p) { return uses(path_var(p.var)); },
              [&](const ReturnItem::PathNodes& p) { return uses(path_var(p.var)); },
              [&](const ReturnItem::PathRels& p) { return uses(path_var(p.var)); },
              [&](const ReturnItem::PathLength& p) { return uses(path_var(p.var)); },
              [&](const ReturnItem::Scalar& sc) {
                // Post-aggregation scalars are refused; the others may use only path nodes and the
                // path variable, as expr_ok() checks.
                if (sc.phase != ScalarPhase::PreAgg || !expr_ok(sc.expr)) return false;
                if (expr_reads_path(sc.expr)) path_used_ = true;
                return true;
              },
              [&](const ReturnItem::Agg& a) { return agg_accepted(a.item); },
              [](const auto&) { return false; },
          },
          item.node);
      if (!ok) return false;
    }
    return true;
  }

  // Passes `ok` through and, when it holds, records that the result needs the path's relationships
  // and segments, not just its nodes.
  bool uses(bool ok) {
    if (ok) path_used_ = true;
    return ok;
  }

  // Only counts are taken. Counting rows, a node id or a node property leaves path_used_ alone,
  // since the node columns are enough for them.
  bool agg_accepted(const AggItem& agg) {
    if (agg.kind != AggKind::Count) return false;
    return std::visit(ql::Overloaded{
                          [](const AggArg::Star&) { return true; },
                          [&](const AggArg::NodeId& a) { return on_path(a.var); },
                          [&](const AggArg::NodeProp& a) { return on_path(a.var); },
                          [&](const AggArg::Path& a) { return uses(path_var(a.var)); },
                          [&](const AggArg::PathNodes& a) { return uses(path_var(a.var)); },
                          [&](const AggArg::PathRels& a) { return uses(path_var(a.var)); },
                          [&](const AggArg::PathLength& a) { return uses(path_var(a.var)); },
                          [&](const AggArg::Expr& e) {
                            if (!expr_ok(e.expr)) return false;
                            if (expr_reads_path(e.expr)) path_used_ = true;
                            return true;
                          },
                          [](const auto&) { return false; },
                      },
                      agg.arg.node);
  }

  std::string candidates(std::int64_t node) const { return node_alias(p_.placement.filtered_nodes, node); }

  // Grows the rows from position `j` of the path. An empty optional means the form does not apply,
  // either because a step could not be expanded or because the rows passed kMaxBoundedPathRows.
  Result<std::optional<std::vector<PathRow>>, QueryError> expand(std::size_t j) {
    using R = std::optional<std::vector<PathRow>>;
    const std::int64_t anchor = path_.nodes[j];
    PathRow first;
    first.from = fmt::format("FROM {} AS bp_n{}", candidates(anchor), anchor);
    first.nodes.resize(path_.nodes.size());
    // Only the anchor's slot is filled at first; for node 3 it reads bp_n3.node_id. Every step
    // starts from a node that already has its id.
    first.nodes[j] = fmt::format("bp_n{}.node_id", anchor);
    std::vector<PathRow> rows{std::move(first)};
    const auto step = [&](std::size_t k, bool forward) -> Result<bool, QueryError> {
      auto next = expand_path_step(ctx_, rows, k, steps_[k], forward, s_.rels, s_.varlen);
      if (!next) return Err(std::move(next).error());
      // The limit is tested after every step, so a later step never starts from more rows than
      // allowed.
      if (!*next || (*next)->size() > kMaxBoundedPathRows) return false;
      rows = std::move(**next);
      return true;
    };
    for (std::size_t k = j; k < steps_.size(); ++k) {
      auto ok = step(k, true);
      if (!ok) return Err(std::move(ok).error());
      if (!*ok) return R();
    }
    // Walks back from the anchor to the start. With four nodes and the anchor at position 1, steps
    // 1 and 2 run forward first, then step 0 backward; an anchor at position 0 skips this loop.
    for (std::size_t k = j; k-- > 0;) {
      auto ok = step(k, false);
      if (!ok) return Err(std::move(ok).error());
      if (!*ok) return R();
    }
    return R(std::move(rows));
  }

  Result<std::string, QueryError> text(const std::vector<PathRow>& rows) {
    std::string out = "WITH ";
    if (auto ok = node_candidate_ctes_sql(ctx_, out, s_.nodes, p_.needs.node_props, std::nullopt,
                                          &p_.placement.filtered_nodes);
        !ok) {
      return Err(std::move(ok).error());
    }
    if (std::any_of(s_.rels.begin(), s_.rels.end(), [&](const SegmentRel& r) { return p_.needs.rel_props.contains(r.number); })) {
      out += ",\n";
      if (auto ok = edge_filter_ctes_sql(ctx_, out, s_.rels, p_.needs, &p_.placement.filtered_rels); !ok) {
        return Err(std::move(ok).error());
      }
    }
    out += ",\n";
    // The CTE's column list is matched to its SELECTs by position, so nodes, fixed relationships
    // and segments must keep the order passed to path_row_select_sql(). For nodes 0 and 1 and
    // segment 0 it is n0_id, n1_id, r0_src, r0_dst, r0_hops, r0_ids, r0_nodes.
    std::vector<std::string> columns;
    std::vector<std::size_t> positions;
    for (std::size_t k = 0; k < path_.nodes.size(); ++k) {
      positions.push_back(k);
      columns.push_back(fmt::format("n{}_id", path_.nodes[k]));
    }
    const std::vector<std::int64_t> no_columns;
    // When nothing reads the path, the rows carry node ids alone, and the relationship and segment
    // joins below are left out too.
    const std::vector<std::int64_t>& fixed = path_used_ ? fixed_columns_ : no_columns;
    const std::vector<std::int64_t>& segments = path_used_ ? segment_columns_ : no_columns;
    for (std::int64_t rel : fixed) columns.push_back(fmt::format("e{}_id", rel));
    for (std::int64_t seg : segments) {
      for (const char* part : {"src", "dst", "hops", "ids", "nodes"}) columns.push_back(fmt::format("r{}_{}", seg, part));
    }
    out += fmt::format("{}({}) AS (\n", path_used_ ? "path_rows_raw" : "path_rows", join_sql(columns, ", "));
    for (std::size_t k = 0; k < rows.size(); ++k) {
      // UNION ALL, not UNION: two paths through the same nodes can give equal rows, and each must
      // still count as a match.
      if (k > 0) out += "UNION ALL\n";
      if (auto ok = path_row_select_sql(out, rows[k], positions, fixed, segments); !ok) return Err(std::move(ok).error());
    }
    out += ")\n";
    if (path_used_) {
      // Numbered once, so that every segment's copy reads the same numbers.
      out += ",\npath_rows AS MATERIALIZED (\n  SELECT row_number() OVER () AS __rid, * FROM path_rows_raw\n)\n";
      for (std::int64_t seg : segments) {
        // The CTE is named by the segment's own index, but its r columns by its position in
        // s_.varlen; the two numbers must not be swapped.
        out += fmt::format(
            ",\nseg{0}_path AS (\n  SELECT __rid, r{1}_src AS src, r{1}_dst AS dst, r{1}_hops AS hops, r{1}_ids AS ids, "
            "r{1}_nodes AS nodes \n  FROM path_rows\n)\n",
            s_.varlen[static_cast<std::size_t>(seg)].index, seg);
      }
    }

    if (auto ok = projection_.select_sql(out, s_.distinct, path_.nodes.front()); !ok) return Err(std::move(ok).error());
    out += "FROM path_rows b\n";
    // Joins each node again by id under the alias the projection uses, since path_rows holds only
    // ids.
    for (std::int64_t node : path_.nodes) {
      const std::string t = table_alias_for(aliases_, node);
      out += fmt::format("JOIN {0} AS {1} ON {1}.node_id = b.n{2}_id\n", candidates(node), t, node);
    }
    if (path_used_) {
      for (std::int64_t rel : fixed) out += fmt::format("JOIN edge e{0} ON e{0}.id = b.e{0}_id\n", rel);
      for (std::int64_t seg : segments) {
        // __rid is unique in path_rows, so this join finds one segment row per path and does not
        // multiply the result.
        out += fmt::format("JOIN seg{0}_path r{1} ON r{1}.__rid = b.__rid\n", s_.varlen[static_cast<std::size_t>(seg)].index,
                           seg);
      }
    }
    // A LEFT JOIN keeps paths whose node has no property row; its columns are then null.
    for (std::int64_t node : p_.needs.node_props) {
      out += fmt::format("LEFT JOIN n{0}_props ON n{0}_props.node_id = {1}.node_id\n", node, table_alias_for(aliases_, node));
    }
    if (path_used_) {
      for (const auto& rel : s_.rels) {
        if (auto ok = edge_type_join_sql(out, rel, ctx_, p_.needs, true); !ok) return Err(std::move(ok).error());
        if (p_.needs.rel_props.contains(rel.number)) {
          out += fmt::format("LEFT JOIN e{0}_props ON e{0}_props.edge_id = e{0}.id\n", rel.number);
        }
      }
    }
    item_property_joins_sql(ctx_, out, s_, carried_, aliases_);
    if (auto ok = projection_.group_by_sql(out); !ok) return Err(std::move(ok).error());
    auto paging = skip_limit_sql(s_.skip, s_.limit);
    if (!paging) return Err(std::move(paging).error());
    return out + *paging;
  }

  const EmitterContext& ctx_;
  const ReadSegment& s_;
  const PreparedSegment& p_;
  BoundedPath path_;
  std::vector<PathStep> steps_;
  std::vector<std::int64_t> fixed_columns_;
  std::vector<std::int64_t> segment_columns_;
  bool path_used_ = false;
  NodeAliasTable aliases_;
  const CarriedKeys& carried_ = p_.carried;
  // Declared last because its initializer uses the members above, and members are initialized in
  // declaration order.
  ReadProjection projection_{ctx_, s_, p_.value_mode, carried_, aliases_};
};

}  // namespace

Result<std::optional<std::string>, QueryError> emit_bounded_path_read(const EmitterContext& ctx,
                                                                      const ReadSegment& segment,
                                                                      const PreparedSegment& prepared) {
  return BoundedPathRead(ctx, segment, prepared).write();
}

}  // namespace nuxo::core
