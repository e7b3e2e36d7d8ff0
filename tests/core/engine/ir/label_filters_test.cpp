/*
 * Checks how label tests inside a filter tree are recognised, taken out and stored on a node slot.
 * Small builders make the trees. filter_to_dnf_branches is asked which labels the branches pin,
 * split_label_conjuncts separates labels from the residual, and attach_var_filter files both on a
 * slot across repeated calls that build on one another. Filters are compared through debug_text,
 * so order and nesting count as well as meaning. The last test pins the debug form of a whole
 * ReadShape.
 */
#include "core/engine/ir/label_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/ir/debug_print.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using FI = IRFilterIdT;
using O = IROperandIdT;
using Labels = std::optional<std::vector<std::string>>;
using ql::debug_text;

// A label test is a predicate comparing a Label operand with a boolean constant. The defaults give
// the form that counts, `= true`; another value or operator builds a lookalike that must not
// count.
FI label(VarSlot slot, std::string name, bool value = true, PropOp op = PropOp::Eq) {
  return FI::Pred{IRPredicateIdT{O::Label{slot, std::move(name)}, op, O(O::Const{BoolV{value}})}};
}
FI prop_eq(VarSlot slot, std::string key, std::int64_t v) {
  return FI::Pred{IRPredicateIdT{O::Prop{VarKind::Node, slot, std::move(key)}, PropOp::Eq, O(O::Const{IntV{v}})}};
}
// Neither all nor any simplifies its list, so all({}) really is an And with no children and
// any({}) an Or with none.
FI all(std::vector<FI> c) { return FI::And{std::move(c)}; }
FI any(std::vector<FI> c) { return FI::Or{std::move(c)}; }
FI neg(FI c) { return FI::Not{std::move(c)}; }

constexpr VarSlot n = 0;
constexpr VarSlot m = 1;

// The answer is the sorted union of the slot's labels over the branches, or nullopt as soon as one
// branch carries none.
TEST(LabelFilters, LabelsEveryBranchPins) {
  struct Case {
    const char* name;
    VarSlot slot;
    FI filter;
    Labels expected;
  };
  std::vector<Case> cases;
  cases.push_back({"single", n, label(n, "Person"), Labels({"Person"})});
  cases.push_back({"other slot", m, label(n, "Person"), std::nullopt});
  cases.push_back({"false is no label test", n, label(n, "Person", false), std::nullopt});
  cases.push_back({"<> is no label test", n, label(n, "Person", true, PropOp::Ne), std::nullopt});
  // Distributing the AND gives the branches [Admin, Person] and [Guest, Person]; their union has
  // Person once.
  cases.push_back({"(Admin OR Guest) AND Person", n,
                   all({any({label(n, "Admin"), label(n, "Guest")}), label(n, "Person")}),
                   Labels({"Admin", "Guest", "Person"})});
  cases.push_back({"(Person AND Admin) OR (Guest AND x = 1)", n,
                   any({all({label(n, "Person"), label(n, "Admin")}), all({label(n, "Guest"), prop_eq(n, "x", 1)})}),
                   Labels({"Admin", "Guest", "Person"})});
  cases.push_back({"Person OR Admin", n, any({label(n, "Person"), label(n, "Admin")}), Labels({"Admin", "Person"})});
  // The branch x = 1 admits nodes with neither label, so listing Person alone would lose rows.
  cases.push_back({"Person OR x = 1", n, any({label(n, "Person"), prop_eq(n, "x", 1)}), std::nullopt});
  // A NOT makes the answer nullopt even though Person is required here.
  cases.push_back({"Person AND NOT x = 1", n, all({label(n, "Person"), neg(prop_eq(n, "x", 1))}), std::nullopt});
  // Labels of another slot are passed over: for n the branches give Person and Guest, while for m,
  // in the next case, the second branch gives nothing.
  cases.push_back({"(n:Person AND m:Admin) OR n:Guest for n", n,
                   any({all({label(n, "Person"), label(m, "Admin")}), label(n, "Guest")}),
                   Labels({"Guest", "Person"})});
  cases.push_back({"(n:Person AND m:Admin) OR n:Guest for m", m,
                   any({all({label(n, "Person"), label(m, "Admin")}), label(n, "Guest")}), std::nullopt});
  // Empty lists answer nullopt, not an empty label list.
  cases.push_back({"And[]", n, all({}), std::nullopt});
  cases.push_back({"Or[]", n, any({}), std::nullopt});
  cases.push_back({"EXISTS", n, all({label(n, "A"), FI(FI::ExistsSubquery{})}), std::nullopt});
  for (const Case& c : cases) EXPECT_EQ(filter_to_dnf_branches(c.slot, c.filter), c.expected) << c.name;
}

TEST(LabelFilters, TooManyBranchesDoNotPinLabels) {
  // 2^20 branches, each of which carries a label: past the cap the answer
  // is none, and the filter stays for the slot to apply.
  std::vector<FI> ors;
  for (int i = 0; i < 20; ++i) {
    ors.push_back(any({label(n, "A" + std::to_string(i)), label(n, "B" + std::to_string(i))}));
  }
  EXPECT_EQ(filter_to_dnf_branches(n, all(std::move(ors))), std::nullopt);
}

TEST(LabelFilters, SplitTakesLabelTestsOutOfTheTopConjunction) {
  LabelSplit one = split_label_conjuncts(all({label(n, "Person"), label(n, "Admin"), prop_eq(n, "x", 1)}), n);
  // The split keeps the written order, Person before Admin; sorting is seen only once the labels
  // are attached to a slot.
  EXPECT_EQ(one.labels, (std::vector<std::string>{"Person", "Admin"}));
  ASSERT_TRUE(one.residual);
  EXPECT_EQ(debug_text(*one.residual), debug_text(prop_eq(n, "x", 1)));

  LabelSplit two = split_label_conjuncts(all({prop_eq(n, "x", 1), label(n, "A"), prop_eq(n, "y", 2)}), n);
  EXPECT_EQ(two.labels, (std::vector<std::string>{"A"}));
  // Two leftovers come back in order under an And, while the single leftover above stands bare.
  EXPECT_EQ(debug_text(*two.residual), debug_text(all({prop_eq(n, "x", 1), prop_eq(n, "y", 2)})));

  // A nested And counts as part of the top conjunction, and with nothing left over the residual is
  // absent rather than an empty And.
  LabelSplit only = split_label_conjuncts(all({label(n, "A"), all({label(n, "B")})}), n);
  EXPECT_EQ(only.labels, (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(only.residual);

  // Inside Or and Not a label test stays in the residual.
  FI inside = any({label(n, "A"), label(n, "B")});
  LabelSplit kept = split_label_conjuncts(inside, n);
  EXPECT_TRUE(kept.labels.empty());
  EXPECT_EQ(debug_text(*kept.residual), debug_text(inside));
}

TEST(LabelFilters, AttachFilesOnTheSlot) {
  std::vector<NodeSlot> nodes;
  std::vector<EdgeSlot> edges;
  attach_var_filter(n, all({label(n, "Person"), label(n, "Admin"), prop_eq(n, "x", 1)}), nodes, edges, true);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].labels, (std::vector<std::string>{"Admin", "Person"}));
  EXPECT_EQ(debug_text(*nodes[0].filter), debug_text(prop_eq(n, "x", 1)));

  // Filters that hold nothing but labels leave the stored filter alone; Person stays single and
  // Guest lands in sorted place.
  attach_var_filter(n, label(n, "Person"), nodes, edges, true);
  attach_var_filter(n, all({label(n, "Person"), label(n, "Guest")}), nodes, edges, true);
  EXPECT_EQ(nodes[0].labels, (std::vector<std::string>{"Admin", "Guest", "Person"}));
  EXPECT_EQ(debug_text(*nodes[0].filter), debug_text(prop_eq(n, "x", 1)));

  // The Or cannot become labels, so it is joined to the stored filter by And and the labels stay
  // at three.
  attach_var_filter(n, any({label(n, "A"), label(n, "B")}), nodes, edges, true);
  EXPECT_EQ(nodes[0].labels.size(), 3u);
  EXPECT_EQ(debug_text(*nodes[0].filter),
            debug_text(all({prop_eq(n, "x", 1), any({label(n, "A"), label(n, "B")})})));

  FI rel = FI::Pred{IRPredicateIdT{O::Prop{VarKind::Edge, 4, "w"}, PropOp::Gt, O(O::Const{IntV{2}})}};
  // With false the filter goes to the edges. Slot 4 is stored at index 0, so the position in the
  // vector is not the slot number, and the ends stay -1.
  attach_var_filter(4, rel, nodes, edges, false);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(debug_text(edges[0]),
            "EdgeSlot { types: [], filter: Some(" + debug_text(rel) +
                "), edge: 4, from: -1, to: -1, scope: 0, direction: Any }");
  // Attaching the same predicate again repeats it under And; duplicates are merged for labels, not
  // for filters.
  attach_var_filter(4, rel, nodes, edges, false);
  EXPECT_EQ(debug_text(*edges[0].filter), debug_text(all({rel, rel})));
  EXPECT_EQ(nodes.size(), 1u);
}

TEST(ReadShapeDebug, AnonymousPatternHasEmptyIndexes) {
  ReadShape shape;
  shape.node_vars = {"", ""};
  shape.nodes = {NodeSlot{{}, std::nullopt, 0}, NodeSlot{{"B"}, std::nullopt, 1}};
  // Filled with z first, yet printed with a first, so the debug text does not depend on the order
  // of insertion.
  shape.node_index = {{"z", 1}, {"a", 0}};
  EXPECT_EQ(debug_text(shape),
            R"(ReadShape { node_vars: ["", ""], edge_vars: [], nodes: [NodeSlot { labels: [], filter: None, )"
            R"(node: 0 }, NodeSlot { labels: ["B"], filter: None, node: 1 }], edges: [], varlens: [], paths: [], )"
            R"(outer_vars: [], filter: None, node_index: [("a", 0), ("z", 1)], edge_index: [], path_index: [] })");
}

}  // namespace
}  // namespace nuxo::core
