/*
 * Analyses a read segment before any SQL is written and records the decisions in one
 * PreparedSegment. prepare_read_segment groups the nodes into connected components, picks for each
 * component the filter to be evaluated first, and from that placement derives how entity values
 * are built, which property maps and type names are needed, and which shortcuts apply. The
 * shortcuts are a LIMIT pushed down to the node scan, nodes whose id comes from a relationship,
 * and counts grouped by one leading node. Later decisions read the fields set by earlier ones, so
 * their order matters. Each shortcut is given up as soon as one of its conditions fails, which
 * leaves the general form.
 */
#include "core/backends/default/sql/read_segment_analysis.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/backends/default/runtime/segment_row_cap.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/generated_names.h"
#include "core/backends/default/sql/read_property_joins.h"
#include "core/engine/ir/expr_children.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/filter_shapes.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using OI = IROperandIdT;

// Union-find over node numbers; the root of a component is its smallest
// number.
class Components {
 public:
  // Each node starts as its own parent, a component of one.
  explicit Components(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::int64_t{0}); }

  // Returns the root and points every node passed on the way straight at it, so later lookups are
  // short. A number outside the table is returned unchanged and acts as a component of its own.
  std::int64_t find(std::int64_t v) {
    if (!contains(v)) return v;
    std::int64_t root = v;
    while (parent_[idx(root)] != root) root = parent_[idx(root)];
    while (parent_[idx(v)] != root) {
      const std::int64_t next = parent_[idx(v)];
      parent_[idx(v)] = root;
      v = next;
    }
    return root;
  }

  // The smaller root becomes the parent. After unite(1, 2) the root of 2 is 1; unite(0, 2) then
  // finds roots 0 and 1 and hangs 1 below 0, so all three have root 0. Numbers outside the table
  // are ignored.
  void unite(std::int64_t a, std::int64_t b) {
    if (!contains(a) || !contains(b)) return;
    const std::int64_t ra = find(a);
    const std::int64_t rb = find(b);
    if (ra == rb) return;
    parent_[idx(std::max(ra, rb))] = std::min(ra, rb);
  }

  std::vector<std::int64_t> roots() {
    std::vector<std::int64_t> out(parent_.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = find(static_cast<std::int64_t>(i));
    return out;
  }

 private:
  bool contains(std::int64_t v) const { return v >= 0 && static_cast<std::size_t>(v) < parent_.size(); }
  static std::size_t idx(std::int64_t v) { return static_cast<std::size_t>(v); }
  std::vector<std::int64_t> parent_;
};

// Ranks a comparison by how well it narrows a search, lower being better: equality, IN, ranges,
// prefix, then everything else as 4. The numbers are only compared with each other.
std::uint8_t op_class(PropOp op) {
  switch (op) {
    case PropOp::Eq: return 0;
    case PropOp::In: return 1;
    case PropOp::Lt:
    case PropOp::Lte:
    case PropOp::Gt:
    case PropOp::Gte: return 2;
    case PropOp::StartsWith: return 3;
    case PropOp::Ne:
    case PropOp::EndsWith:
    case PropOp::Contains:
    case PropOp::IsNull:
    case PropOp::IsNotNull:
    case PropOp::Exists:
    case PropOp::NotExists: break;
  }
  return 4;
}

const IRPredicateIdT* pred_of(const IRFilterIdT& f) {
  const auto* pred = std::get_if<IRFilterIdT::Pred>(&f.node);
  return pred != nullptr ? &pred->predicate : nullptr;
}

// The normal form of a tree of comparisons; none for anything else, or when
// it is much larger than the tree.
std::optional<Dnf> comparison_dnf(const IRFilterIdT& filter) {
  // The size test comes before the conversion because distributing AND over OR multiplies terms:
  // (a OR b) AND (c OR d) already becomes four. A filter turned away here is not lost; it stays
  // among the deferred ones.
  if (!is_dnf_eligible(filter)) return std::nullopt;
  if (!dnf_in_proportion(filter)) return std::nullopt;
  auto dnf = to_dnf(filter);
  if (!dnf) return std::nullopt;
  return std::move(*dnf);
}

// The largest over the terms of the smallest class of a term's comparisons.
std::uint8_t filter_class(const Dnf& dnf) {
  // A term is as good as its best comparison, since the others only check the rows that one finds;
  // the whole is as good as its worst term, since every term has to be run. For (x = 1 AND y
  // CONTAINS 'a') OR z > 5 the terms rank 0 and 2, so the filter ranks 2. An empty form ranks 255,
  // behind everything.
  if (dnf.empty()) return 255;
  std::uint8_t worst = 0;
  for (const auto& term : dnf) {
    std::uint8_t best = 255;
    for (const auto& f : term) {
      // Only plain comparisons count; a term that has none keeps 255.
      if (const auto* p = pred_of(f)) best = std::min(best, op_class(p->op));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

// Tells whether a comparison can serve to find node v rather than merely test it: a property
// comparison by equality, range, IN or prefix, a label test that requires the label, or an id
// given by equality or IN. Only the left side is examined, so a comparison with the property on
// the right does not anchor.
bool anchors(const IRPredicateIdT& p, std::int64_t v) {
  return std::visit(
      ql::Overloaded{
          [&](const OI::Prop& prop) {
            return prop.var == v && prop.kind == VarKind::Node &&
                   (p.op == PropOp::Eq || p.op == PropOp::Lt || p.op == PropOp::Lte || p.op == PropOp::Gt ||
                    p.op == PropOp::Gte || p.op == PropOp::In || p.op == PropOp::StartsWith);
          },
          [&](const OI::Label& label) {
            return label.var == v && (p.op == PropOp::Eq || p.op == PropOp::IsNotNull || p.op == PropOp::Exists);
          },
          [&](const OI::Expr& e) {
            const auto* g = std::get_if<IRExprIdT::Graph>(&e.expr.node);
            if (g == nullptr) return false;
            const auto* id = std::get_if<GraphRef<VarSlot>::NodeId>(&g->ref.node);
            return id != nullptr && id->var == v && (p.op == PropOp::Eq || p.op == PropOp::In);
          },
          [](const auto&) { return false; },
      },
      p.lhs.node);
}

// A SKIP or LIMIT that is a non-negative integer literal.
std::optional<std::int64_t> paging_literal(const std::optional<IRExprT>& expr) {
  return expr ? literal_nonneg_int(*expr) : std::nullopt;
}

// One filter that could be placed, with what is needed to choose among its rivals. `number` is a
// node or a relationship number, depending on the list that holds the entry.
struct FilterEntry {
  std::int64_t number;
  std::uint8_t cls;
  bool has_or;
};

// Equal classes are decided by the smaller number, so the same segment always gets the same
// placement.
bool entry_less(const FilterEntry& a, const FilterEntry& b) {
  return std::tie(a.cls, a.number) < std::tie(b.cls, b.number);
}

bool is_entity_item(const ReturnItem& item) {
  return std::holds_alternative<ReturnItem::Node>(item.node) || std::holds_alternative<ReturnItem::Edge>(item.node);
}

// An unnamed entity has an empty name, so an empty name is not looked up: it would match the first
// unnamed one. With a repeated name the first index wins.
std::optional<std::int64_t> first_index_of(std::span<const std::string> names, std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

// Collects what the expressions of the projection read of whole entities.
class NeedsCollector {
 public:
  NeedsCollector(const ReadSegment& segment, NeedsSets& needs) : segment_(segment), needs_(needs) {}

  // Adds the nodes and relationships of a path to the property maps, as the flags ask. A path
  // variable without a binding is an error that ends the preparation.
  Status<QueryError> path(std::int64_t var, bool nodes, bool rels) {
    auto binding = find_path_binding(segment_.paths, var);
    if (!binding) return Err(std::move(binding).error());
    if (nodes) needs_.node_props.insert((*binding)->node_slots.begin(), (*binding)->node_slots.end());
    if (rels) needs_.rel_props.insert((*binding)->rel_slots.begin(), (*binding)->rel_slots.end());
    return {};
  }

  // Checks the expression itself, then its children; after the first error the remaining children
  // are passed over and that error is returned.
  Status<QueryError> expr(const IRExprT& e) {
    return ql::guarded_recursion([&]() -> Status<QueryError> {
      if (auto ok = own(e); !ok) return ok;
      Status<QueryError> status;
      for_each_child(e, [&](const IRExprT& child) {
        if (status) status = expr(child);
      });
      return status;
    });
  }

 private:
  // Expressions read whole nodes, relationships and paths by id, row by
  // row: of the entities they need only relationship type names.
  Status<QueryError> own(const IRExprT& e) {
    const auto* g = std::get_if<IRExprT::Graph>(&e.node);
    if (g == nullptr) return {};
    if (const auto* t = std::get_if<GraphRefT::EdgeType>(&g->ref.node)) {
      // Projection expressions refer to relationships by name, while the needs are kept by number.
      // A name that is not in this segment adds nothing.
      if (auto r = first_index_of(segment_.rel_names, t->var)) needs_.rel_types.insert(*r);
    }
    return {};
  }

  const ReadSegment& segment_;
  NeedsSets& needs_;
};

// The relationships whose type a deferred filter reads.
void filter_type_reads(const IRFilterIdT& filter, std::set<std::int64_t>& types);

// Filter expressions already carry relationship numbers, so these are inserted without the name
// lookup that projection expressions need.
void expr_type_reads(const IRExprIdT& e, std::set<std::int64_t>& types) {
  ql::guarded_recursion([&] {
    if (const auto* g = std::get_if<IRExprIdT::Graph>(&e.node)) {
      if (const auto* t = std::get_if<GraphRef<VarSlot>::EdgeType>(&g->ref.node)) types.insert(t->var);
    }
    for_each_child(e, [&](const IRExprIdT& child) { expr_type_reads(child, types); });
    return true;
  });
}

void operand_type_reads(const OI& operand, std::set<std::int64_t>& types) {
  if (const auto* e = std::get_if<OI::Expr>(&operand.node)) expr_type_reads(e->expr, types);
}

// Follows AND, OR, NOT and both sides of each comparison. The EXISTS forms add nothing to the
// outer read's type names.
void filter_type_reads(const IRFilterIdT& filter, std::set<std::int64_t>& types) {
  ql::guarded_recursion([&] {
    std::visit(ql::Overloaded{
                   [&](const IRFilterIdT::Pred& p) {
                     operand_type_reads(p.predicate.lhs, types);
                     if (p.predicate.rhs) operand_type_reads(*p.predicate.rhs, types);
                   },
                   [&](const IRFilterIdT::And& a) {
                     for (const auto& c : a.children) filter_type_reads(c, types);
                   },
                   [&](const IRFilterIdT::Or& o) {
                     for (const auto& c : o.children) filter_type_reads(c, types);
                   },
                   [&](const IRFilterIdT::Not& n) { filter_type_reads(*n.child, types); },
                   [](const IRFilterIdT::ExistsPattern&) {},
                   [](const IRFilterIdT::ExistsSubquery&) {},
               },
               filter.node);
    return true;
  });
}

// Decides whether the scan of the single node may stop early. That is right only if each scanned
// node yields exactly one result row, so relationships, filters applied after the scan, sorting
// and aggregation each rule it out.
std::optional<LimitPushDown> limit_push_down(const ReadSegment& segment, const SegmentFilterPlacement& placement) {
  const auto limit = paging_literal(segment.limit);
  if (!limit) return std::nullopt;
  if (!segment.rels.empty() || !segment.varlen.empty() || segment.global_filter || placement.residual) return std::nullopt;
  // DISTINCT collapses rows after the cut, and a non-literal SKIP cannot be
  // added to the cut: both could leave fewer rows than asked for.
  if (!segment.order_by.empty() || segment.has_aggregates || segment.distinct || segment.nodes.size() != 1) {
    return std::nullopt;
  }
  // Skipped rows must be scanned as well: SKIP 5 LIMIT 10 cuts at 15. If the sum overflows there
  // is no push-down.
  std::int64_t cut = *limit;
  if (segment.skip) {
    const auto skip = paging_literal(segment.skip);
    if (!skip || __builtin_add_overflow(cut, *skip, &cut)) return std::nullopt;
  }
  std::optional<std::int64_t> node;
  for (const auto& item : segment.items) {
    const std::optional<std::int64_t> var = std::visit(
        ql::Overloaded{
            [](const ReturnItem::Node& n) -> std::optional<std::int64_t> { return n.var; },
            [](const ReturnItem::NodeProperty& n) -> std::optional<std::int64_t> { return n.var; },
            [](const ReturnItem::NodeId& n) -> std::optional<std::int64_t> { return n.var; },
            [](const auto&) -> std::optional<std::int64_t> { return std::nullopt; },
        },
        item.node);
    // An item other than a node, its property or its id ends the attempt, as do items that name
    // two different nodes. With no items at all the node stays empty and only the cut is returned.
    if (!var || (node && *node != *var)) return std::nullopt;
    node = var;
  }
  return LimitPushDown{node, cut};
}

// Nodes that only the relationships reaching them need. A candidate takes
// its id from the first relationship that touches it, when that one is
// directed and its other end is already in the read; otherwise it is joined
// as a row and becomes available to later relationships.
std::map<std::int64_t, EndpointNode> endpoint_nodes(const ReadSegment& segment) {
  std::set<std::int64_t> candidates;
  for (const auto& node : segment.nodes) {
    // A label or a filter has to be tested on the node itself, so such a node keeps its own row.
    if (!node.labels.empty() || node.filter) continue;
    const auto at = static_cast<std::size_t>(node.number);
    // If several node numbers share one name, none of them is a candidate, because taking an id
    // from one relationship alone would ignore the others.
    if (at < segment.node_names.size() && !segment.node_names[at].empty() &&
        std::count(segment.node_names.begin(), segment.node_names.end(), segment.node_names[at]) > 1) {
      continue;
    }
    candidates.insert(node.number);
  }
  for (const auto& seg : segment.varlen) {
    // The ends of variable-length reaches, and the nodes of paths below, also keep their rows.
    candidates.erase(seg.from);
    candidates.erase(seg.to);
  }
  for (const auto& path : segment.paths) {
    for (std::int64_t n : path.node_slots) candidates.erase(n);
  }
  std::map<std::int64_t, EndpointNode> out;
  // A node is available if it is joined as a row or has already been given an id by an earlier
  // relationship.
  const auto available = [&](std::int64_t n) { return !candidates.contains(n) || out.contains(n); };
  for (const auto& rel : segment.rels) {
    // The from end is tried first. In (a)-[r]->(b) with both nodes plain, a finds b not yet
    // available and is joined as a row; b then finds a available and takes its id from r.
    for (const bool from : {true, false}) {
      const std::int64_t node = from ? rel.from : rel.to;
      if (!candidates.contains(node) || out.contains(node)) continue;
      // A self-loop's other end is the node itself, not yet available.
      if (rel.direction != EdgeDirection::Any && available(from ? rel.to : rel.from)) {
        // The flag is true for the end at the arrow's tail: the from end of a Right relationship
        // or the to end of the opposite direction. In the example above b is the to end of a Right
        // one and gets false.
        out.emplace(node, EndpointNode{rel.number, from == (rel.direction == EdgeDirection::Right)});
      } else {
        candidates.erase(node);
      }
    }
  }
  return out;
}

// Finds the one node that all grouping items depend on. -1 marks items that do not group, namely
// aggregates and expressions over them; any other item that is not a node, its id or its property
// leaves the read without a lead. A component already anchored by a filter or label needs no lead,
// so an anchor ends the search at once.
std::optional<std::int64_t> lead_node(const ReadSegment& segment, const PreparedSegment& prepared) {
  if (!segment.has_aggregates || segment.rels.empty() || !prepared.placement.anchor_nodes.empty()) return std::nullopt;
  std::optional<std::int64_t> lead;
  for (const auto& item : segment.items) {
    const auto key = std::visit(
        ql::Overloaded{
            [](const ReturnItem::Node& n) -> std::optional<std::int64_t> { return n.var; },
            [](const ReturnItem::NodeId& n) -> std::optional<std::int64_t> { return n.var; },
            [](const ReturnItem::NodeProperty& n) -> std::optional<std::int64_t> { return n.var; },
            [](const ReturnItem::Agg&) -> std::optional<std::int64_t> { return -1; },
            [](const ReturnItem::Scalar& s) -> std::optional<std::int64_t> {
              if (s.phase == ScalarPhase::PostAgg) return -1;
              return std::nullopt;
            },
            [](const auto&) -> std::optional<std::int64_t> { return std::nullopt; },
        },
        item.node);
    if (!key) return std::nullopt;
    if (*key < 0) continue;
    if (lead && *lead != *key) return std::nullopt;
    lead = key;
  }
  // A node that takes its id from a relationship has no row of its own to start from. This test
  // must run before prepare_read_segment adds the lead itself to that map.
  if (lead && prepared.endpoint_nodes.contains(*lead)) return std::nullopt;
  return lead;
}

// Holds if the read returns nothing but properties or the id of the lead and plain count(*). A
// whole node value, count(DISTINCT ...), a count of an expression or any other aggregate fails the
// test.
bool counts_per_lead(const ReadSegment& segment, const PreparedSegment& prepared) {
  if (!prepared.lead_node || segment.distinct) return false;
  return std::all_of(segment.items.begin(), segment.items.end(), [&](const ReturnItem& item) {
    if (const auto* p = std::get_if<ReturnItem::NodeProperty>(&item.node)) return p->var == *prepared.lead_node;
    if (const auto* id = std::get_if<ReturnItem::NodeId>(&item.node)) return id->var == *prepared.lead_node;
    const auto* agg = std::get_if<ReturnItem::Agg>(&item.node);
    return agg != nullptr && agg->item.kind == AggKind::Count && !agg->item.distinct &&
           std::holds_alternative<AggArg::Star>(agg->item.arg.node);
  });
}

// A count per lead node over one directed relationship whose two ends are
// both unconstrained: the lead's id is the relationship's own end too, so
// the counts come from the relationship index alone, without a scan of
// every node. The end the lead takes, or none.
std::optional<EndpointNode> edge_led_count(const ReadSegment& segment, const PreparedSegment& prepared) {
  // With exactly one relationship and two nodes, the rows counted for a lead are simply the
  // relationships at its end. Anything that could add, drop or test rows beyond that rules the
  // form out.
  if (!prepared.count_per_lead || segment.rels.size() != 1 || segment.nodes.size() != 2 || !segment.varlen.empty() ||
      !segment.paths.empty() || segment.global_filter || !prepared.placement.anchor_nodes.empty()) {
    return std::nullopt;
  }
  const SegmentRel& rel = segment.rels.front();
  const std::int64_t lead = *prepared.lead_node;
  if (rel.direction == EdgeDirection::Any || rel.from == rel.to || (rel.from != lead && rel.to != lead)) {
    return std::nullopt;
  }
  const std::int64_t other = rel.from == lead ? rel.to : rel.from;
  const auto ended = prepared.endpoint_nodes.find(other);
  // The other end must take its id from this same relationship; if it were joined as a row, the
  // count would still need the node table.
  if (ended == prepared.endpoint_nodes.end() || ended->second.rel != rel.number) return std::nullopt;
  // The lead is joined as a row so far, so its labels and filter are checked here; the other end
  // passed that test when it became an endpoint.
  for (const auto& node : segment.nodes) {
    if (node.number == lead && (!node.labels.empty() || node.filter)) return std::nullopt;
  }
  // Same meaning of the flag as in endpoint_nodes. For (a)-[r]->(b) counted per a, the lead is the
  // from end of a Right relationship and gets true, while b already holds false, so the two take
  // opposite ends.
  const bool from = rel.from == lead;
  return EndpointNode{rel.number, from == (rel.direction == EdgeDirection::Right)};
}

// The normal form of a node's filter when every term of it is anchored on
// the node; none otherwise.
std::optional<Dnf> node_filter_cte_dnf(const SegmentNode& node) {
  // Every term has to be anchored, because one unanchored term would force a scan of all nodes
  // anyway. n.age > 30 OR n.name CONTAINS 'x' is refused for its second term; with AND it is a
  // single term anchored by the range, and is accepted.
  if (!node.filter) return std::nullopt;
  auto dnf = comparison_dnf(*node.filter);
  if (!dnf || dnf->empty()) return std::nullopt;
  for (const auto& term : *dnf) {
    const bool anchored = std::any_of(term.begin(), term.end(), [&](const IRFilterIdT& f) {
      const auto* p = pred_of(f);
      return p != nullptr && anchors(*p, node.number);
    });
    if (!anchored) return std::nullopt;
  }
  return dnf;
}

// The normal form of a relationship's filter when it has no NOT; none
// otherwise.
std::optional<Dnf> edge_filter_cte_dnf(const SegmentRel& rel) {
  // Unlike a node filter, this needs no anchoring comparison: any NOT-free tree that has a normal
  // form qualifies.
  if (!rel.filter || filter_contains_not(*rel.filter)) return std::nullopt;
  return comparison_dnf(*rel.filter);
}

}  // namespace

bool node_filter_cte_eligible(const SegmentNode& node) { return node_filter_cte_dnf(node).has_value(); }

bool edge_filter_cte_eligible(const SegmentRel& rel) { return edge_filter_cte_dnf(rel).has_value(); }

// Rows that are neither sorted, grouped nor made distinct can be cut as they arrive. A LIMIT that
// is not a literal does not count, since its value is unknown here.
bool is_limited_projection(const ReadSegment& segment) {
  const auto limit = paging_literal(segment.limit);
  return limit && segment.order_by.empty() && !segment.has_aggregates && !segment.distinct;
}

// Chooses the form that carries only ids through the sort or DISTINCT and builds entity values for
// the rows that survive the LIMIT. It pays only if a whole node or relationship is projected and
// the LIMIT is a literal.
bool needs_topk_assembly(const ReadSegment& segment) {
  const auto limit = paging_literal(segment.limit);
  if (segment.has_aggregates || !limit) return false;
  if (!std::any_of(segment.items.begin(), segment.items.end(), is_entity_item)) return false;
  // DISTINCT takes this form only without a sort; the sort-key test below is for reads that are
  // not distinct.
  if (segment.distinct) return segment.order_by.empty();
  if (segment.order_by.empty()) return false;
  // Sorting by an entity column rules the form out, because at that point the column holds only an
  // id, and the order would be that of ids instead of values.
  return std::none_of(segment.order_by.begin(), segment.order_by.end(), [&](const SortKey& key) {
    return std::any_of(segment.items.begin(), segment.items.end(), [&](const ReturnItem& item) {
      return is_entity_item(item) && return_item_alias(item) == key.alias;
    });
  });
}

// A sort, a hidden column or an expression over aggregates each needs a step after the main
// SELECT.
bool needs_final_assembly(const ReadSegment& segment) {
  if (!segment.order_by.empty()) return true;
  return std::any_of(segment.items.begin(), segment.items.end(), [](const ReturnItem& item) {
    if (!is_visible_item_alias(return_item_alias(item))) return true;
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    return scalar != nullptr && scalar->phase == ScalarPhase::PostAgg;
  });
}

// Fails only when a projected item refers to a path that has no binding; the choices about filters
// and shortcuts cannot fail, they fall back to the general form.
Result<PreparedSegment, QueryError> prepare_read_segment(const ReadSegment& segment) {
  PreparedSegment out;
  // All relationships are united before the first lookup, so the roots used as map keys below are
  // final.
  Components components(segment.node_names.size());
  for (const auto& rel : segment.rels) components.unite(rel.from, rel.to);
  out.roots = components.roots();

  // Candidates per component root.
  struct RootEntries {
    std::vector<FilterEntry> nodes;
    std::vector<FilterEntry> rels;
    std::vector<std::int64_t> labelled;
  };
  std::map<std::int64_t, RootEntries> by_root;
  // The probes of the nodes that may be filtered, found from the one normal form.
  CarriedKeys probes;
  for (const auto& node : segment.nodes) {
    const std::int64_t root = components.find(node.number);
    if (const auto dnf = node_filter_cte_dnf(node)) {
      by_root[root].nodes.push_back({node.number, filter_class(*dnf), filter_contains_or(*node.filter)});
      // The probe is kept for every eligible node for now, because which of them gets filtered is
      // known only after the whole component has been seen.
      if (auto probe = node_filter_probe(node, *dnf)) probes.emplace(node.number, std::move(*probe));
    }
    if (!node.labels.empty()) by_root[root].labelled.push_back(node.number);
  }
  for (const auto& rel : segment.rels) {
    const auto dnf = edge_filter_cte_dnf(rel);
    if (!dnf) continue;
    // Either end would do: both were united above and share one root.
    by_root[components.find(rel.from)].rels.push_back({rel.number, filter_class(*dnf), filter_contains_or(*rel.filter)});
  }
  SegmentFilterPlacement& placement = out.placement;
  // At most one filter is placed per connected component; the rest of that component is reached
  // through its relationships, and its other filters are tested on the joined rows.
  for (auto& [root, entries] : by_root) {
    // An eligible node filter beats all relationship filters, whatever their classes.
    if (!entries.nodes.empty()) {
      const auto best = std::min_element(entries.nodes.begin(), entries.nodes.end(), entry_less);
      placement.filtered_nodes.insert(best->number);
      placement.anchor_nodes.insert(best->number);
      continue;
    }
    if (entries.rels.empty()) continue;
    std::sort(entries.rels.begin(), entries.rels.end(), entry_less);
    // With no labelled node to start from, the best relationship filter is taken even if it
    // contains OR.
    if (entries.labelled.empty()) {
      placement.filtered_rels.insert(entries.rels.front().number);
      continue;
    }
    // The list is sorted, so this is the best filter free of OR. If the classes are 0 with OR and
    // 2 without, the second is placed.
    const auto without_or =
        std::find_if(entries.rels.begin(), entries.rels.end(), [](const FilterEntry& e) { return !e.has_or; });
    if (without_or != entries.rels.end()) {
      placement.filtered_rels.insert(without_or->number);
    } else {
      // All relationship filters contain OR, so the component starts from its lowest-numbered
      // labelled node and none of those filters is placed; they remain to be tested later.
      placement.anchor_nodes.insert(*std::min_element(entries.labelled.begin(), entries.labelled.end()));
    }
  }
  // Marks that some node or relationship filter still has to run on the joined rows. The global
  // filter is not included, so users of the flag must test for it separately.
  for (const auto& node : segment.nodes) {
    if (node.filter && !placement.filtered_nodes.contains(node.number)) placement.residual = true;
  }
  for (const auto& rel : segment.rels) {
    if (rel.filter && !placement.filtered_rels.contains(rel.number)) placement.residual = true;
  }
  // Only a filtered node has a candidate CTE to carry the value, so the probes of the others are
  // dropped. An entry here makes the property be read from that CTE instead of being joined.
  for (auto& [number, probe] : probes) {
    if (placement.filtered_nodes.contains(number)) out.carried.emplace(number, std::move(probe));
  }

  // These three must be set before the value mode and the needs below, which depend on them.
  out.limited_projection = is_limited_projection(segment);
  out.topk = needs_topk_assembly(segment);
  out.final_assembly = needs_final_assembly(segment);

  // Rows that are not grouped build each entity value from its own id, so
  // the read steps row by row: a property-map CTE is a GROUP BY over every
  // owner, computed in full before the first row.
  const bool per_row = out.topk || out.limited_projection || placement.residual || !segment.has_aggregates;
  NeedsSets& needs = out.needs;
  NeedsCollector collect(segment, needs);
  // Property maps are requested only if the values are not built row by row; relationship type
  // names are needed in either case.
  for (const auto& item : segment.items) {
    Status<QueryError> ok = std::visit(
        ql::Overloaded{
            [&](const ReturnItem::Node& n) -> Status<QueryError> {
              if (!per_row) needs.node_props.insert(n.var);
              return {};
            },
            [&](const ReturnItem::Edge& e) -> Status<QueryError> {
              if (!per_row) needs.rel_props.insert(e.var);
              return {};
            },
            [&](const ReturnItem::EdgeType& t) -> Status<QueryError> {
              needs.rel_types.insert(t.var);
              return {};
            },
            [&](const ReturnItem::Path& p) -> Status<QueryError> {
              return per_row ? Status<QueryError>{} : collect.path(p.var, true, true);
            },
            [&](const ReturnItem::PathNodes& p) -> Status<QueryError> {
              return per_row ? Status<QueryError>{} : collect.path(p.var, true, true);
            },
            [&](const ReturnItem::PathRels& p) -> Status<QueryError> {
              return per_row ? Status<QueryError>{} : collect.path(p.var, true, true);
            },
            [&](const ReturnItem::Scalar& s) { return collect.expr(s.expr); },
            [&](const ReturnItem::Agg& a) {
              // Aggregate arguments request their property maps even in row-by-row mode, and of a
              // path only the half that is read: its nodes, its relationships or both.
              return std::visit(
                  ql::Overloaded{
                      [&](const AggArg::Path& p) { return collect.path(p.var, true, true); },
                      [&](const AggArg::PathNodes& p) { return collect.path(p.var, true, false); },
                      [&](const AggArg::PathRels& p) { return collect.path(p.var, false, true); },
                      [&](const AggArg::EdgeType& t) -> Status<QueryError> {
                        needs.rel_types.insert(t.var);
                        return {};
                      },
                      [&](const AggArg::Expr& e) { return collect.expr(e.expr); },
                      [](const auto&) -> Status<QueryError> { return {}; },
                  },
                  a.item.arg.node);
            },
            [](const auto&) -> Status<QueryError> { return {}; },
        },
        item.node);
    if (!ok) return Err(std::move(ok).error());
  }
  // A deferred filter is tested in the main SELECT, so the types it reads must be available there.
  // A filter already placed adds nothing here.
  if (segment.global_filter) filter_type_reads(*segment.global_filter, needs.rel_types);
  for (const auto& node : segment.nodes) {
    if (node.filter && !placement.filtered_nodes.contains(node.number)) filter_type_reads(*node.filter, needs.rel_types);
  }
  for (const auto& rel : segment.rels) {
    if (rel.filter && !placement.filtered_rels.contains(rel.number)) filter_type_reads(*rel.filter, needs.rel_types);
  }

  // The top-k form comes first because it also counts as row by row, yet needs bare ids until its
  // rows are cut.
  out.value_mode = out.topk ? EntityValueMode::IdsOnly
                   : per_row ? EntityValueMode::PerRow
                             : EntityValueMode::FromPropertyMaps;
  // From here on the order is fixed: the lead depends on the endpoint nodes, the per-lead count on
  // the lead, and the last step on both.
  out.push_down = limit_push_down(segment, placement);
  out.endpoint_nodes = endpoint_nodes(segment);
  out.lead_node = lead_node(segment, out);
  out.count_per_lead = counts_per_lead(segment, out);
  // Added last, since lead_node rejects a node that is already in this map. Afterwards both ends
  // of the relationship supply their ids and neither node needs a row.
  if (auto end = edge_led_count(segment, out)) out.endpoint_nodes.emplace(*out.lead_node, *end);
  return out;
}

}  // namespace nuxo::core
