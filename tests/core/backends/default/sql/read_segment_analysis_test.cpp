// The analysis of hand-built read segments: where each filter is placed,
// which entities the projection reads whole, how entity values are built,
// and when the LIMIT may cut the candidates of a single-node read.
#include "core/backends/default/sql/read_segment_analysis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using F = IRFilterIdT;
using O = IROperandIdT;
using E = IRExprT;
using Nums = std::set<std::int64_t>;

// The comparison builders below end here. `rhs` may be left out for operators without a right
// side.
F pred(O lhs, PropOp op, std::optional<O> rhs = std::nullopt) {
  return F(F::Pred{IRPredicateIdT{std::move(lhs), op, std::move(rhs)}});
}
F prop_cmp(VarKind kind, VarSlot var, std::string key, PropOp op, PrimV value) {
  return pred(O::Prop{kind, var, std::move(key)}, op, O::Const{std::move(value)});
}
F node_cmp(VarSlot var, std::string key, PropOp op, PrimV value) {
  return prop_cmp(VarKind::Node, var, std::move(key), op, std::move(value));
}
F rel_cmp(VarSlot var, std::string key, PropOp op, PrimV value) {
  return prop_cmp(VarKind::Edge, var, std::move(key), op, std::move(value));
}
// A label test takes the form "label operand = true" and can anchor a node, as the OR case with
// label A shows.
F has_label(VarSlot var, std::string label) {
  return pred(O::Label{var, std::move(label)}, PropOp::Eq, O::Const{ql::analyzer::BoolV{true}});
}
// Compares the type as a graph expression and not as a property, so a type test left in WHERE
// makes the type name needed.
F type_is(VarSlot rel, std::string type) {
  return pred(O::Expr{IRExprIdT(IRExprIdT::Graph{GraphRef<VarSlot>::EdgeType{rel}})}, PropOp::Eq,
              O::Const{ql::analyzer::StringV{std::move(type)}});
}
F any(std::vector<F> children) { return F(F::Or{std::move(children)}); }
// The tests use NOT to force a filter into WHERE, since a negated filter is never an anchor
// candidate.
F negate(F child) { return F(F::Not{std::move(child)}); }

PrimV i(std::int64_t v) { return ql::analyzer::IntV{v}; }
E int_expr(std::int64_t v) { return E(E::Const{ql::analyzer::IntV{v}}); }

// The tests number nodes from 0 in list order, so a number is also the index into nodes and
// node_names.
SegmentNode node(std::int64_t number, std::optional<F> filter = std::nullopt, std::vector<std::string> labels = {}) {
  return SegmentNode{std::move(labels), std::move(filter), number};
}
// `from` and `to` are node numbers. The direction is Right here; tests that need another one
// change the finished value.
SegmentRel rel(std::int64_t number, std::int64_t from, std::int64_t to, std::optional<F> filter = std::nullopt) {
  return SegmentRel{{"KNOWS"}, std::move(filter), number, from, to, 0, EdgeDirection::Right};
}

// Nodes named "n0", "n1", ... and relationships "r0", ...; no items.
ReadSegment segment(std::vector<SegmentNode> nodes, std::vector<SegmentRel> rels = {}) {
  // The names are taken from the numbers before both lists are moved into the segment.
  ReadSegment s;
  for (const auto& n : nodes) s.node_names.push_back("n" + std::to_string(n.number));
  for (const auto& r : rels) s.rel_names.push_back("r" + std::to_string(r.number));
  s.nodes = std::move(nodes);
  s.rels = std::move(rels);
  return s;
}

// After a failure the caller goes on with a default value, so its own comparisons still run.
PreparedSegment prepared(const ReadSegment& s) {
  auto out = prepare_read_segment(s);
  EXPECT_TRUE(out.ok()) << (out ? "" : query_error_to_text(out.error()));
  return out ? std::move(*out) : PreparedSegment{};
}

TEST(ReadSegmentAnalysis, FilterPlacement) {
  struct Case {
    const char* what;
    ReadSegment segment;
    // Nodes whose own filter is used to pick the candidates and so need not be repeated in WHERE.
    Nums filtered_nodes;
    // Differs from filtered_nodes where a label alone decides the start, as in the case with
    // labels B and A.
    Nums anchor_nodes;
    Nums filtered_rels;
    // True when at least one filter has to be tested in WHERE after the joins.
    bool residual;
  };
  const std::vector<Case> cases = [] {
    std::vector<Case> c;
    c.push_back({"an equality on the one node", segment({node(0, node_cmp(0, "name", PropOp::Eq, ql::analyzer::StringV{"a"}))}),
                 {0}, {0}, {}, false});
    // The relationship puts both nodes in one component, which gets a single anchor.
    c.push_back({"the equality beats the range; the range stays in WHERE",
                 segment({node(0, node_cmp(0, "age", PropOp::Gt, i(30))), node(1, node_cmp(1, "id", PropOp::Eq, i(5)))},
                         {rel(0, 0, 1)}),
                 {1}, {1}, {}, true});
    c.push_back({"of two equal classes the lower number", segment({node(0, node_cmp(0, "id", PropOp::Eq, i(1))),
                                                                   node(1, node_cmp(1, "id", PropOp::Eq, i(2)))},
                                                                  {rel(0, 0, 1)}),
                 {0}, {0}, {}, true});
    // Without a relationship the nodes form two components. Each takes its own equality, so
    // nothing is left for WHERE.
    c.push_back({"one candidate per component", segment({node(0, node_cmp(0, "id", PropOp::Eq, i(1))),
                                                         node(1, node_cmp(1, "id", PropOp::Eq, i(2)))}),
                 {0, 1}, {0, 1}, {}, false});
    c.push_back({"NOT is never a candidate", segment({node(0, negate(node_cmp(0, "id", PropOp::Eq, i(1))))}), {}, {}, {},
                 true});
    // An OR is usable only if each of its terms can anchor. Here x = 1 could, but y <> 2 cannot,
    // so the whole filter stays behind.
    c.push_back({"a term without an anchoring comparison", segment({node(0, any({node_cmp(0, "x", PropOp::Eq, i(1)),
                                                                                   node_cmp(0, "y", PropOp::Ne, i(2))}))}),
                 {}, {}, {}, true});
    c.push_back({"every term anchored: labels, ids and properties",
                 segment({node(0, any({has_label(0, "A"), node_cmp(0, "x", PropOp::StartsWith, ql::analyzer::StringV{"a"})}))}),
                 {0}, {0}, {}, false});
    c.push_back({"a relationship filter when no node has one",
                 segment({node(0), node(1)}, {rel(0, 0, 1, rel_cmp(0, "w", PropOp::Eq, i(1)))}), {}, {}, {0}, false});
    // The passed-over filter on w is what makes residual true.
    c.push_back({"a node candidate wins over a relationship filter",
                 segment({node(0), node(1, node_cmp(1, "id", PropOp::Eq, i(2)))}, {rel(0, 0, 1, rel_cmp(0, "w", PropOp::Eq, i(1)))}),
                 {1}, {1}, {}, true});
    // Node 0 has a label, so the OR on relationship 0 is passed over and the plain range on
    // relationship 1 is used. The OR is then tested in WHERE.
    c.push_back({"beside labelled nodes the relationship filter without OR",
                 segment({node(0, std::nullopt, {"A"}), node(1), node(2)},
                         {rel(0, 0, 1, any({rel_cmp(0, "w", PropOp::Eq, i(1)), rel_cmp(0, "w", PropOp::Eq, i(2))})),
                          rel(1, 1, 2, rel_cmp(1, "w", PropOp::Gt, i(1)))}),
                 {}, {}, {1}, true});
    // Node 1 wins by its number, although node 2 has the label that sorts first. It is an anchor
    // but not a filtered node, because it has no filter of its own.
    c.push_back({"only OR relationship filters beside labels: the lowest labelled node anchors",
                 segment({node(0), node(1, std::nullopt, {"B"}), node(2, std::nullopt, {"A"})},
                         {rel(0, 0, 1, any({rel_cmp(0, "w", PropOp::Eq, i(1)), type_is(0, "KNOWS")})), rel(1, 1, 2)}),
                 {}, {1}, {}, true});
    c.push_back({"a relationship filter with NOT stays in WHERE",
                 segment({node(0), node(1)}, {rel(0, 0, 1, negate(rel_cmp(0, "w", PropOp::Eq, i(1))))}), {}, {}, {}, true});
    return c;
  }();
  for (const Case& c : cases) {
    const PreparedSegment p = prepared(c.segment);
    EXPECT_EQ(p.placement.filtered_nodes, c.filtered_nodes) << c.what;
    EXPECT_EQ(p.placement.anchor_nodes, c.anchor_nodes) << c.what;
    EXPECT_EQ(p.placement.filtered_rels, c.filtered_rels) << c.what;
    EXPECT_EQ(p.placement.residual, c.residual) << c.what;
  }
}

TEST(ReadSegmentAnalysis, ComponentRootsAreTheSmallestNodeNumbers) {
  // The edges 3-1 and 2-0 give the components {1, 3} and {0, 2}. Entry n of the result is the root
  // of node n, whichever way the relationship points.
  const ReadSegment s = segment({node(0), node(1), node(2), node(3)}, {rel(0, 3, 1), rel(1, 2, 0)});
  EXPECT_EQ(prepared(s).roots, (std::vector<std::int64_t>{0, 1, 0, 1}));
}

TEST(ReadSegmentAnalysis, NeedsAndValueMode) {
  // RETURN n0, r0, type(r0), n1.name + ... reading n1 whole.
  const auto two_nodes = [] {
    // The cases start from this segment and change how its rows are treated: grouping, a filter in
    // WHERE, a LIMIT or an ordering decides how the same entities are built.
    ReadSegment s = segment({node(0), node(1)}, {rel(0, 0, 1)});
    s.items.push_back(ReturnItem::Node{0, "n0"});
    s.items.push_back(ReturnItem::Edge{0, "r0"});
    s.items.push_back(ReturnItem::EdgeType{0, "t"});
    // The name n1 is bound by the segment, but an expression that reads it whole asks for no
    // property map. That is why node_props is just {0} even when the rows are grouped.
    s.items.push_back(ReturnItem::Scalar{E(E::Var{"n1"}), "whole", ScalarPhase::PreAgg});
    return s;
  };
  {
    // Rows not grouped build values per row, which then stream: no maps are
    // joined (an expression reads n1 whole by id).
    const PreparedSegment p = prepared(two_nodes());
    EXPECT_EQ(p.value_mode, EntityValueMode::PerRow);
    EXPECT_EQ(p.needs.node_props, Nums{});
    EXPECT_EQ(p.needs.rel_props, Nums{});
    EXPECT_EQ(p.needs.rel_types, (Nums{0}));
    EXPECT_FALSE(p.final_assembly);
  }
  {
    // Grouped rows join the property maps of the entities they return.
    ReadSegment s = two_nodes();
    // One flag is enough to switch the mode; the items are unchanged.
    s.has_aggregates = true;
    const PreparedSegment p = prepared(s);
    EXPECT_EQ(p.value_mode, EntityValueMode::FromPropertyMaps);
    EXPECT_EQ(p.needs.node_props, (Nums{0}));
    EXPECT_EQ(p.needs.rel_props, (Nums{0}));
    EXPECT_EQ(p.needs.rel_types, (Nums{0}));
  }
  {
    // A filter left in WHERE builds values per row, grouped or not.
    ReadSegment s = two_nodes();
    s.has_aggregates = true;
    // Both filters are negated, so neither can anchor. The filter left in WHERE then takes
    // precedence over the grouping, and no property maps are joined.
    s.nodes[0].filter = negate(node_cmp(0, "x", PropOp::Eq, i(1)));
    s.rels[0].filter = negate(type_is(0, "LIKES"));
    const PreparedSegment p = prepared(s);
    EXPECT_EQ(p.value_mode, EntityValueMode::PerRow);
    EXPECT_EQ(p.needs.node_props, Nums{});
    EXPECT_EQ(p.needs.rel_props, Nums{});
    EXPECT_EQ(p.needs.rel_types, (Nums{0}));
  }
  {
    // A deferred type test alone makes the type name needed.
    ReadSegment s = segment({node(0), node(1)}, {rel(0, 0, 1, negate(type_is(0, "LIKES")))});
    // The item reads only the id of n0, so the need for the type name comes from the filter alone.
    s.items.push_back(ReturnItem::NodeId{0, "id"});
    EXPECT_EQ(prepared(s).needs.rel_types, (Nums{0}));
  }
  {
    // LIMIT alone: the projection is limited, values per row.
    ReadSegment s = two_nodes();
    s.limit = int_expr(3);
    const PreparedSegment p = prepared(s);
    EXPECT_TRUE(p.limited_projection);
    EXPECT_FALSE(p.topk);
    EXPECT_EQ(p.value_mode, EntityValueMode::PerRow);
  }
  {
    // ORDER BY a scalar with LIMIT over entity items: ids only, built after
    // the cut by the final assembly.
    ReadSegment s = two_nodes();
    s.limit = int_expr(3);
    // The key refers to the output name of the scalar item, so sorting needs no entity value and
    // the entities can be built for the three remaining rows.
    s.order_by.push_back(SortKey{"whole", false});
    const PreparedSegment p = prepared(s);
    EXPECT_TRUE(p.topk);
    EXPECT_FALSE(p.limited_projection);
    EXPECT_TRUE(p.final_assembly);
    EXPECT_EQ(p.value_mode, EntityValueMode::IdsOnly);
  }
  {
    // ORDER BY the entity item itself needs its value to sort: no top-k.
    ReadSegment s = two_nodes();
    s.limit = int_expr(3);
    // "n0" is the output name of the node item, so this differs from the previous case in the sort
    // key alone.
    s.order_by.push_back(SortKey{"n0", false});
    EXPECT_FALSE(prepared(s).topk);
  }
  {
    // A name the segment does not bind reads nothing and is no error.
    ReadSegment s = segment({node(0)});
    s.items.push_back(ReturnItem::Scalar{E(E::Var{"elsewhere"}), "x", ScalarPhase::PreAgg});
    const PreparedSegment p = prepared(s);
    EXPECT_EQ(p.needs.node_props, Nums{});
    EXPECT_EQ(p.needs.rel_props, Nums{});
  }
}

TEST(ReadSegmentAnalysis, LimitPushDown) {
  // One node with an equality candidate, RETURN n0.name; the case edits it.
  const auto base = [] {
    // This segment qualifies for the push-down: its one filter is used up by the anchor and its
    // items read just a property and the id. The edits show what changes the cut or prevents it.
    ReadSegment s = segment({node(0, node_cmp(0, "id", PropOp::Eq, i(1)))});
    s.items.push_back(ReturnItem::NodeProperty{0, "name", "n0.name"});
    s.items.push_back(ReturnItem::NodeId{0, "id"});
    s.limit = int_expr(5);
    return s;
  };
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each one edits a
    // fresh segment.
    void (*edit)(ReadSegment&);
    std::optional<std::int64_t> cut;  // none: no push-down
  };
  const Case cases[] = {
      {"LIMIT alone", [](ReadSegment&) {}, 5},
      {"SKIP is added", [](ReadSegment& s) { s.skip = int_expr(2); }, 7},
      {"never with DISTINCT", [](ReadSegment& s) { s.distinct = true; }, std::nullopt},
      {"DISTINCT with SKIP", [](ReadSegment& s) { s.distinct = true; s.skip = int_expr(2); }, std::nullopt},
      {"a SKIP that is no literal", [](ReadSegment& s) { s.skip = E(E::Var{"x"}); }, std::nullopt},
      {"a negative SKIP", [](ReadSegment& s) { s.skip = int_expr(-1); }, std::nullopt},
      {"LIMIT + SKIP overflows", [](ReadSegment& s) { s.skip = int_expr(std::numeric_limits<std::int64_t>::max()); },
       std::nullopt},
      {"no LIMIT", [](ReadSegment& s) { s.limit.reset(); }, std::nullopt},
      {"ORDER BY", [](ReadSegment& s) { s.order_by.push_back(SortKey{"id", false}); }, std::nullopt},
      {"aggregates", [](ReadSegment& s) { s.has_aggregates = true; }, std::nullopt},
      {"a filter left in WHERE",
       [](ReadSegment& s) { s.nodes[0].filter = negate(node_cmp(0, "id", PropOp::Eq, i(1))); }, std::nullopt},
      {"a global filter", [](ReadSegment& s) { s.global_filter = node_cmp(0, "id", PropOp::Eq, i(1)); }, std::nullopt},
      {"a scalar item", [](ReadSegment& s) { s.items.push_back(ReturnItem::Scalar{int_expr(1), "one", ScalarPhase::PreAgg}); },
       std::nullopt},
      {"a relationship", [](ReadSegment& s) {
         // The name lists run parallel to the nodes and relationships, so an added pattern needs
         // an entry in both.
         s.nodes.push_back(node(1));
         s.node_names.push_back("n1");
         s.rels.push_back(rel(0, 0, 1));
         s.rel_names.push_back("r0");
       },
       std::nullopt},
      {"two node patterns", [](ReadSegment& s) {
         // With no relationship the two nodes would form a cross product, so cutting one node's
         // candidates is not the same as cutting the rows.
         s.nodes.push_back(node(1));
         s.node_names.push_back("n1");
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    ReadSegment s = base();
    c.edit(s);
    const PreparedSegment p = prepared(s);
    // The presence must match before the value is read below.
    ASSERT_EQ(p.push_down.has_value(), c.cut.has_value()) << c.what;
    if (!c.cut) continue;
    // The skipped rows are among the candidates, so LIMIT 5 with SKIP 2 has to keep 5 + 2 = 7.
    EXPECT_EQ(p.push_down->limit, *c.cut) << c.what;
    EXPECT_EQ(p.push_down->node, std::optional<std::int64_t>{0}) << c.what;
  }
}

TEST(ReadSegmentAnalysis, EndpointNodes) {
  using Ends = std::map<std::int64_t, EndpointNode>;
  // The equality on the id makes the node an anchor, so it keeps its own row and the far end is
  // the one in question.
  const auto anchored = [](std::int64_t n = 0) { return node(n, node_cmp(n, "id", PropOp::Eq, i(1))); };
  // Works on a copy, since rel() builds directed relationships only.
  const auto directed = [](SegmentRel r, EdgeDirection d) {
    r.direction = d;
    return r;
  };
  struct Case {
    const char* what;
    ReadSegment segment;
    // Maps a node number to the relationship whose edge row supplies its id. The flag is true when
    // the id is in the start column and false when it is in the end column; nodes that are not
    // listed keep their own row.
    Ends expected;
  };
  const std::vector<Case> cases = [&] {
    std::vector<Case> c;
    c.push_back({"the far end of an anchored hop", segment({anchored(), node(1)}, {rel(0, 0, 1)}), {{1, {0, false}}}});
    c.push_back({"a chain: each end from the hop reaching it",
                 segment({anchored(), node(1), node(2)}, {rel(0, 0, 1), rel(1, 1, 2)}),
                 {{1, {0, false}}, {2, {1, false}}}});
    // Reversing the arrow makes node 1 the start of the stored edge, which turns the flag to true.
    c.push_back({"against the arrow: the start column",
                 segment({anchored(), node(1)}, {directed(rel(0, 0, 1), EdgeDirection::Left)}), {{1, {0, true}}}});
    // Node 1 is the anchor here, so the hop is walked from its end and node 0 is read from the
    // start column.
    c.push_back({"the near end of a hop that comes later", segment({node(0), anchored(1)}, {rel(0, 0, 1)}),
                 {{0, {0, true}}}});
    // Nothing anchors, so node 0 gets a row and node 1 comes from the edge.
    c.push_back({"two bare ends: the first is joined", segment({node(0), node(1)}, {rel(0, 0, 1)}), {{1, {0, false}}}});
    c.push_back({"an undirected hop gives no id",
                 segment({anchored(), node(1)}, {directed(rel(0, 0, 1), EdgeDirection::Any)}), {}});
    c.push_back({"labels keep the row", segment({anchored(), node(1, std::nullopt, {"A"})}, {rel(0, 0, 1)}), {}});
    // The loop on node 1 is relationship 0 and comes before the hop that would reach the node. The
    // next case swaps the two, and the id can then be taken from the hop.
    c.push_back({"a self-loop first keeps the row", segment({anchored(), node(1)}, {rel(0, 1, 1), rel(1, 0, 1)}), {}});
    c.push_back({"a self-loop after the hop", segment({anchored(), node(1)}, {rel(0, 0, 1), rel(1, 1, 1)}),
                 {{1, {0, false}}}});
    {
      ReadSegment s = segment({anchored(), node(1), node(2)}, {rel(0, 0, 1), rel(1, 0, 2)});
      // Nodes 1 and 2 now share a name, so neither can be replaced by an edge column.
      s.node_names = {"n0", "y", "y"};
      c.push_back({"a name on two patterns keeps the rows", std::move(s), {}});
    }
    {
      ReadSegment s = segment({anchored(), node(1), node(2)}, {rel(0, 0, 1)});
      // The walk runs from node 1 to node 2. Node 1 would otherwise be read from relationship 0,
      // as in the first case.
      s.varlen.push_back(
          VarLenSegment{RangeSpec{1, 2}, {"KNOWS"}, std::nullopt, std::nullopt, 0, 1, 2, 0, EdgeDirection::Right});
      c.push_back({"the ends of a walk keep the rows", std::move(s), {}});
    }
    {
      ReadSegment s = segment({anchored(), node(1), node(2)}, {rel(0, 0, 1), rel(1, 0, 2)});
      // The path covers nodes 0 and 1 and relationship 0. Node 2 lies outside it and is still read
      // from relationship 1.
      s.paths.push_back(PathBinding{{0, 1}, {0}, 0});
      c.push_back({"a path's nodes keep the rows", std::move(s), {{2, {1, false}}}});
    }
    return c;
  }();
  for (const Case& c : cases) EXPECT_EQ(prepared(c.segment).endpoint_nodes, c.expected) << c.what;
}

// The aggregate of the LeadNode segment (its second item).
void set_aggregate(ReadSegment& s, AggKind kind, AggArg arg, bool distinct) {
  // Overwrites the item at index 1, so it must run while the count of the base segment is still
  // there.
  s.items[1] = ReturnItem::Agg{AggItem{kind, std::move(arg), std::nullopt, distinct, "c"}};
}

TEST(ReadSegmentAnalysis, LeadNode) {
  // (n0:A)-[r0]->(n1:A) RETURN n1.name, count(*); the case edits it.
  const auto base = [] {
    // Both nodes have a label, so neither is read from an edge row, and no filter anchors the
    // segment. The start is therefore open, and the grouping keys can decide it.
    ReadSegment s = segment({node(0, std::nullopt, {"A"}), node(1, std::nullopt, {"A"})}, {rel(0, 0, 1)});
    s.has_aggregates = true;
    s.items.push_back(ReturnItem::NodeProperty{1, "name", "n1.name"});
    s.items.push_back(ReturnItem::Agg{AggItem{AggKind::Count, AggArg::Star{}, std::nullopt, false, "c"}});
    return s;
  };
  struct Case {
    const char* what;
    void (*edit)(ReadSegment&);
    // The node that the grouping keys belong to; none when the keys involve two nodes or an
    // expression, or when something else settles the start.
    std::optional<std::int64_t> lead;
    // In these cases it holds only for count(*) grouped by properties or the id of the lead node;
    // a lead node alone does not imply it.
    bool counted;  // counted per lead node first
  };
  const Case cases[] = {
      {"the node of the grouping keys", [](ReadSegment&) {}, 1, true},
      {"its id as a second key", [](ReadSegment& s) { s.items.push_back(ReturnItem::NodeId{1, "i"}); }, 1, true},
      {"its whole value as a key", [](ReadSegment& s) { s.items.push_back(ReturnItem::Node{1, "n"}); }, 1, false},
      {"count(DISTINCT ...)", [](ReadSegment& s) { set_aggregate(s, AggKind::Count, AggArg::NodeId{0}, true); }, 1, false},
      {"a sum", [](ReadSegment& s) { set_aggregate(s, AggKind::Sum, AggArg::NodeProp{0, "w"}, false); }, 1, false},
      {"RETURN DISTINCT", [](ReadSegment& s) { s.distinct = true; }, 1, false},
      {"keys of two nodes", [](ReadSegment& s) { s.items.push_back(ReturnItem::NodeId{0, "i"}); }, std::nullopt, false},
      {"an expression key",
       [](ReadSegment& s) { s.items.push_back(ReturnItem::Scalar{int_expr(1), "one", ScalarPhase::PreAgg}); },
       std::nullopt, false},
      {"no aggregates", [](ReadSegment& s) { s.has_aggregates = false; }, std::nullopt, false},
      {"an anchor decides the start", [](ReadSegment& s) { s.nodes[0].filter = node_cmp(0, "id", PropOp::Eq, i(1)); },
       std::nullopt, false},
      {"no relationship",
       [](ReadSegment& s) {
         // Node 1 goes together with its relationship and both names. The first item then has to
         // read node 0, because it would otherwise refer to a removed node.
         s.rels.clear();
         s.rel_names.clear();
         s.nodes.pop_back();
         s.node_names.pop_back();
         s.items[0] = ReturnItem::NodeProperty{0, "name", "n0.name"};
       },
       std::nullopt, false},
      {"an end read from the edge row", [](ReadSegment& s) { s.nodes[1].labels.clear(); }, std::nullopt, false},
  };
  for (const Case& c : cases) {
    ReadSegment s = base();
    c.edit(s);
    const PreparedSegment p = prepared(s);
    // The two results are checked apart, since a segment may have a lead node without being
    // counted per node.
    EXPECT_EQ(p.lead_node, c.lead) << c.what;
    EXPECT_EQ(p.count_per_lead, c.counted) << c.what;
  }
}

}  // namespace
}  // namespace nuxo::core
