/*
 * Turns the lowered state of one MATCH and its projection into a read segment, and answers the
 * questions that pick its compiler. The tests walk expression and filter trees for forms that need
 * the staged pipeline, or look at the pattern's shape to see whether it is a plain product of
 * single nodes. In that case the segment can be cut into one small read per node. The walk-list
 * test works on the read shape, so it has to run before the conversion, which moves the shape's
 * contents out.
 */
#include "core/engine/ir/read_lowering/match_segment.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/runtime/segment_row_cap.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

bool has_list_comprehension(const IRExprT& expr) {
  return ql::guarded_recursion([&] {
    if (std::holds_alternative<IRExprT::ListComprehension>(expr.node)) return true;
    bool found = false;
    // Once found is set, the remaining children are still visited but no longer descended into.
    for_each_child(expr, [&](const IRExprT& child) { found = found || has_list_comprehension(child); });
    return found;
  });
}

bool has_exists_subquery(const IRFilterIdT& filter) {
  return ql::guarded_recursion([&] {
    return std::visit(ql::Overloaded{
                          [](const IRFilterIdT::ExistsSubquery&) { return true; },
                          [](const IRFilterIdT::And& a) { return std::any_of(a.children.begin(), a.children.end(), has_exists_subquery); },
                          [](const IRFilterIdT::Or& o) { return std::any_of(o.children.begin(), o.children.end(), has_exists_subquery); },
                          [](const IRFilterIdT::Not& n) { return has_exists_subquery(*n.child); },
                          [](const auto&) { return false; },
                      },
                      filter.node);
  });
}

// Looks for a row field at any depth of the expression whose alias is in the set.
bool reads_row_alias(const IRExprIdT& expr, const NameSet& aliases) {
  return ql::guarded_recursion([&] {
    if (const auto* row = std::get_if<IRExprIdT::RowField>(&expr.node); row && aliases.contains(row->alias)) return true;
    bool found = false;
    for_each_child(expr, [&](const IRExprIdT& child) { found = found || reads_row_alias(child, aliases); });
    return found;
  });
}

bool filter_reads_row_alias(const IRFilterIdT& filter, const NameSet& aliases) {
  // An operand is either a row field itself or an expression that may hold one deeper down; other
  // operands read no alias.
  const auto operand = [&](const IROperandIdT& o) {
    if (const auto* row = std::get_if<IROperandIdT::RowField>(&o.node)) return aliases.contains(row->alias);
    const auto* e = std::get_if<IROperandIdT::Expr>(&o.node);
    return e != nullptr && reads_row_alias(e->expr, aliases);
  };
  const auto any = [&](const std::vector<IRFilterIdT>& children) {
    return std::any_of(children.begin(), children.end(),
                       [&](const IRFilterIdT& child) { return filter_reads_row_alias(child, aliases); });
  };
  return ql::guarded_recursion([&] {
    return std::visit(ql::Overloaded{
                          [&](const IRFilterIdT::Pred& p) {
                            // The right side is optional, so it is tested before it is read.
                            return operand(p.predicate.lhs) || (p.predicate.rhs && operand(*p.predicate.rhs));
                          },
                          [&](const IRFilterIdT::And& a) { return any(a.children); },
                          [&](const IRFilterIdT::Or& o) { return any(o.children); },
                          [&](const IRFilterIdT::Not& n) { return filter_reads_row_alias(*n.child, aliases); },
                          [](const auto&) { return false; },
                      },
                      filter.node);
  });
}

// An aggregate or scalar item that reads no node, relationship or path.
bool is_anonymous_item(const ReturnItem& item) {
  if (std::holds_alternative<ReturnItem::Scalar>(item.node)) return true;
  const auto* agg = std::get_if<ReturnItem::Agg>(&item.node);
  return agg != nullptr && (std::holds_alternative<AggArg::Expr>(agg->item.arg.node) ||
                            std::holds_alternative<AggArg::Star>(agg->item.arg.node));
}

// Succeeds for two or more distinct node slots with no relationship, walk or path between them, as
// in `MATCH (a), (b)`. Each slot must also have a name of its own, or be unnamed in a read that
// never refers to it.
bool splits_into_node_components(const ReadSegment& segment) {
  std::set<std::int64_t> numbers;
  for (const auto& node : segment.nodes) numbers.insert(node.number);
  for (const auto& rel : segment.rels) numbers.insert({rel.from, rel.to});
  for (const auto& seg : segment.varlen) numbers.insert({seg.from, seg.to});
  // A component holding a relationship or a path is not a single node.
  if (numbers.size() < 2 || !segment.rels.empty() || !segment.varlen.empty() || !segment.paths.empty()) return false;
  std::set<std::string> names;
  for (std::int64_t n : numbers) {
    // The number is used as an index into node_names, so the range test has to come first.
    if (n < 0 || static_cast<std::size_t>(n) >= segment.node_names.size()) return false;
    const std::string& name = segment.node_names[static_cast<std::size_t>(n)];
    if (name.empty()) {
      // An unnamed node is accepted only when there is no global filter and no item reads a node,
      // relationship or path: `MATCH (), (b) RETURN count(*)` passes, `RETURN b` does not.
      const bool anonymous_ok = !segment.global_filter &&
                                std::all_of(segment.items.begin(), segment.items.end(), is_anonymous_item);
      if (!anonymous_ok) return false;
      continue;
    }
    // The same name on two slots is refused, so the names of the components stay distinct.
    if (!names.insert(name).second) return false;
  }
  return true;
}

}  // namespace

// Takes the state by value and moves its parts out, so a caller that moves its state in must first
// finish every question it has about the shape.
ReadSegment read_segment_of(MatchReadState state) {
  ReadShape& shape = state.match;
  StagedProjection& projection = state.projection;
  ReadSegment segment;
  segment.projection_mode = kPlainReturnProjection;
  segment.skip = std::move(projection.skip);
  segment.limit = std::move(projection.limit);
  segment.items = std::move(projection.items);
  for (auto& key : projection.order_by) {
    // The sort order becomes a flag that is true for descending.
    segment.order_by.push_back(SortKey{std::move(key.name), key.order == ql::analyzer::SortOrder::Desc});
  }
  segment.distinct = projection.distinct;
  segment.has_aggregates = projection.has_aggregation;
  segment.path_names = std::move(shape.path_index);
  segment.node_names = std::move(shape.node_vars);
  segment.rel_names = std::move(shape.edge_vars);
  for (auto& node : shape.nodes) segment.nodes.push_back(SegmentNode{std::move(node.labels), std::move(node.filter), node.node});
  for (auto& edge : shape.edges) {
    segment.rels.push_back(SegmentRel{std::move(edge.types), std::move(edge.filter), edge.edge, edge.from, edge.to,
                                      edge.scope, edge.direction});
  }
  for (auto& v : shape.varlens) {
    // The walk's own variable is not carried over. After this step the segment alone cannot tell
    // which names are walk lists, which is why where_reads_walk_list takes the shape.
    VarLenSegment seg;
    seg.range = RangeSpec{v.min, v.max};
    seg.types = std::move(v.types);
    seg.hop_predicate = std::move(v.filter);
    seg.index = v.id;
    seg.from = v.from;
    seg.to = v.to;
    seg.clause = v.scope;
    seg.direction = v.direction;
    segment.varlen.push_back(std::move(seg));
  }
  for (auto& p : shape.paths) segment.paths.push_back(PathBinding{std::move(p.nodes), std::move(p.edges), p.id});
  segment.global_filter = std::move(shape.filter);
  return segment;
}

std::vector<std::int64_t> node_components(const ReadSegment& segment) {
  std::set<std::int64_t> numbers;
  for (const auto& node : segment.nodes) numbers.insert(node.number);
  // Only node patterns are collected above. That is enough, since a segment that passes this test
  // has no relationships or walks to add numbers. The ordered set removes duplicates and gives the
  // ascending order.
  if (!splits_into_node_components(segment)) return {};
  return {numbers.begin(), numbers.end()};
}

// The global filter, ordering and paging of the whole segment are not copied: they span
// components, and the caller hands the full segment to the outer SELECT. Labels and the node's own
// filter come along with its pattern.
ReadSegment component_segment(const ReadSegment& segment, std::int64_t node, bool with_value) {
  ReadSegment part;
  part.projection_mode = kPlainReturnProjection;
  // Blank names at full length keep the original slot number a valid index: for node 2 of three,
  // the part still has three entries.
  part.node_names.assign(segment.node_names.size(), std::string());
  for (const auto& n : segment.nodes) {
    if (n.number == node) part.nodes.push_back(n);
  }
  // The value comes before the id: node 3 gives the columns n3, n3_id with a value, and n3_id
  // alone without.
  if (with_value) part.items.emplace_back(ReturnItem::Node{node, fmt::format("n{}", node)});
  part.items.emplace_back(ReturnItem::NodeId{node, fmt::format("n{}_id", node)});
  return part;
}

bool where_reads_walk_list(const ReadShape& shape) {
  NameSet lists;
  for (const VarLenSlot& walk : shape.varlens) {
    // A walk without a variable cannot be named in the WHERE, so it adds nothing.
    if (walk.var) lists.insert(*walk.var);
  }
  // With no named walk or no filter the answer is no, and the filter tree is not walked.
  return !lists.empty() && shape.filter && filter_reads_row_alias(*shape.filter, lists);
}

bool needs_staged_pipeline(const ReadSegment& segment) {
  // Returns a pointer into the segment's own item, or null when the item holds no expression. The
  // item must be passed by reference, or the pointer would outlive it.
  const auto expr_of = [](const ReturnItem& item) -> const IRExprT* {
    if (const auto* s = std::get_if<ReturnItem::Scalar>(&item.node)) return &s->expr;
    if (const auto* a = std::get_if<ReturnItem::Agg>(&item.node)) {
      if (const auto* e = std::get_if<AggArg::Expr>(&a->item.arg.node)) return &e->expr;
    }
    return nullptr;
  };
  for (const auto& item : segment.items) {
    const IRExprT* expr = expr_of(item);
    if (expr != nullptr && has_list_comprehension(*expr)) return true;
  }
  // EXISTS can sit in the global filter or in the filter of a single node or relationship, so all
  // three places are searched.
  if (segment.global_filter && has_exists_subquery(*segment.global_filter)) return true;
  return std::any_of(segment.nodes.begin(), segment.nodes.end(),
                     [](const SegmentNode& n) { return n.filter && has_exists_subquery(*n.filter); }) ||
         std::any_of(segment.rels.begin(), segment.rels.end(),
                     [](const SegmentRel& r) { return r.filter && has_exists_subquery(*r.filter); });
}

// An absent clause passes. SKIP is tested first, so it is the one reported when both are bad.
// single_match_read calls this only after the staged pipeline has been ruled out.
Status<QueryError> check_paging(const std::optional<IRExprT>& skip, const std::optional<IRExprT>& limit) {
  if (skip && !literal_nonneg_int(*skip)) return Err(QueryError::invalid_query(msg::paging_not_nonneg_integer("SKIP")));
  if (limit && !literal_nonneg_int(*limit)) {
    return Err(QueryError::invalid_query(msg::paging_not_nonneg_integer("LIMIT")));
  }
  return {};
}

}  // namespace nuxo::core
