/*
 * Lowers hand-built MATCH patterns and checks the resulting ReadShape: which slots names get,
 * where filters land and which inputs are refused. Patterns come from the builder helpers and go
 * through lower or lower_where; slots and filters then turn the result, or its error, into one
 * string to compare. The pattern tests cover slot numbering, hop bounds and inline properties. The
 * WHERE tests cover the choice between a slot's filter and the global one, and the last test adds
 * the projection of a following clause.
 */
#include "core/engine/ir/match_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/debug_print.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/label_filters.h"
#include "core/engine/ir/match_read_state.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using ql::debug_text;

// Built on the first call and then shared by the tests through a const reference, so no test can
// change it for another.
const FunctionRegistry& registry() {
  static const FunctionRegistry r = build_function_registry();
  return r;
}

// The outer map names values that come from earlier rows; the tests give them slot -1, as they
// have no slot in this pattern.
Result<ReadShape, QueryError> lower(std::vector<Pattern> parts, std::optional<ExprE> where = std::nullopt,
                                    const NameMap& outer = {}) {
  return lower_match_pattern_parts(registry(), parts, where, outer);
}

// The slot tables of a lowered shape, or the error.
std::string slots(const Result<ReadShape, QueryError>& r) {
  if (!r) return "error: " + query_error_to_text(r.error());
  return "nodes: " + text_of(r->nodes) + "; edges: " + text_of(r->edges) + "; varlens: " +
         text_of(r->varlens) + "; paths: " + text_of(r->paths);
}

// Every slot filter and the global filter, or the error.
std::string filters(const Result<ReadShape, QueryError>& r) {
  if (!r) return "error: " + query_error_to_text(r.error());
  std::string out;
  for (const NodeSlot& n : r->nodes) {
    // Nodes with neither filter nor labels are left out, so an expected string lists just the
    // nodes that received something.
    if (n.filter || !n.labels.empty()) {
      out += "node " + std::to_string(n.node) + " " + text_of(n.labels) + " " + text_of(n.filter) + "; ";
    }
  }
  // Node and edge slots are walked here; variable-length slots do not appear in this text, and
  // slots() is the helper that shows them.
  for (const EdgeSlot& e : r->edges) {
    if (e.filter) out += "edge " + std::to_string(e.edge) + " " + text_of(e.filter) + "; ";
  }
  // The global filter and outer names are printed even when empty, hence the usual ending "global
  // None outer []".
  out += "global " + text_of(r->filter) + " outer " + text_of(r->outer_vars);
  return out;
}

// rhs is pasted in as it is, so the caller writes the Some(...) around it, or None for an operator
// without a right side such as IsNull.
std::string node_pred(VarSlot slot, const char* key, const char* rhs, const char* op = "Eq") {
  return std::string("Pred(IRPredicateT { lhs: Prop { kind: Node, var: ") + std::to_string(slot) + ", key: \"" + key +
         "\" }, op: " + op + ", rhs: " + rhs + " })";
}

// Node names and relationship names behave differently here: a repeated node name returns to its
// slot, while a repeated relationship name opens a new one.
TEST(MatchPattern, SlotsLabelsAndScopes) {
  // (a:B:A:B): labels sorted, once each.
  EXPECT_EQ(text_of(lower({part({node_el("a", {"B", "A", "B"})})})->nodes[0].labels), R"(["A", "B"])");

  // (a)-[r]->(b), (b)-[s]->(c): b shares its slot; both relationships in scope 0.
  auto shared = lower({part({node_el("a"), rel_el("r"), node_el("b")}), part({node_el("b"), rel_el("s"), node_el("c")})});
  // Nodes are numbered by first appearance, a = 0, b = 1, c = 2, so the second relationship starts
  // at 1.
  EXPECT_EQ(text_of(shared->edges),
            "[EdgeSlot { types: [], filter: None, edge: 0, from: 0, to: 1, scope: 0, direction: Right }, "
            "EdgeSlot { types: [], filter: None, edge: 1, from: 1, to: 2, scope: 0, direction: Right }]");
  EXPECT_EQ(text_of(shared->node_vars), R"(["a", "b", "c"])");

  // Two merged MATCH clauses: the separator starts scope 1.
  auto scoped = lower({part({node_el("a"), rel_el("r", {"R"}), node_el("b")}), separator(),
                       part({node_el("b"), rel_el("s", {"S", "T"}, RelDirection::AnyD), node_el("c")})});
  // Types keep their written order here, unlike node labels, which are sorted.
  EXPECT_EQ(debug_text(scoped->edges[1]),
            R"(EdgeSlot { types: ["S", "T"], filter: None, edge: 1, from: 1, to: 2, scope: 1, direction: Any })");

  // ()-->(): anonymous slots, empty indexes.
  auto anonymous = lower({part({node_el(std::nullopt), rel_el(std::nullopt), node_el(std::nullopt)})});
  // Two unnamed nodes take two slots; the empty name does not make them one.
  EXPECT_EQ(text_of(anonymous->node_vars), R"(["", ""])");
  EXPECT_EQ(text_of(anonymous->edge_vars), R"([""])");
  EXPECT_TRUE(anonymous->node_index.empty() && anonymous->edge_index.empty() && anonymous->path_index.empty());

  // (a)-[r]->(b)-[r]->(c): two slots named r, the index keeps the later one.
  auto twice = lower({part({node_el("a"), rel_el("r"), node_el("b"), rel_el("r"), node_el("c")})});
  EXPECT_EQ(twice->edges.size(), 2u);
  // Both relationships keep their slots, so a lookup by name reaches just the second while the
  // first is found by number.
  EXPECT_EQ(twice->edge_index.at("r"), 1);

  // An empty pattern list is an error, not an empty shape.
  EXPECT_EQ(slots(lower({})), "error: Invalid query: MATCH requires one or more patterns");
}

// A missing lower bound means 1 and a missing upper bound means no limit.
TEST(MatchPattern, HopBoundsAndPaths) {
  struct Case {
    std::optional<ExprE> min;
    std::optional<ExprE> max;
    const char* bounds;
  };
  std::vector<Case> cases;
  cases.push_back({std::nullopt, std::nullopt, "min: 1, max: None"});    // *
  cases.push_back({std::nullopt, lit(std::int64_t{3}), "min: 1, max: Some(3)"});  // *..3
  cases.push_back({lit(std::int64_t{2}), std::nullopt, "min: 2, max: None"});     // *2..
  cases.push_back({lit(std::int64_t{2}), lit(std::int64_t{5}), "min: 2, max: Some(5)"});  // *2..5
  for (Case& c : cases) {
    auto shape = lower({part({node_el("a"), varlen_el("rs", c.min, c.max, {"KNOWS"}), node_el("b")})});
    ASSERT_TRUE(shape);
    EXPECT_EQ(text_of(shape->varlens),
              std::string("[VarLenSlot { ") + c.bounds +
                  R"(, types: ["KNOWS"], var: Some("rs"), filter: None, id: 0, from: 0, to: 1, scope: 0, direction: Right }])");
    // A variable-length relationship lives in varlens alone. It takes no edge slot, and its name
    // rs is absent from edge_index.
    EXPECT_TRUE(shape->edges.empty() && shape->edge_index.empty());
  }

  // A bound that is no integer literal counts as absent and says so.
  ::testing::internal::CaptureStderr();
  auto loose = lower({part({node_el("a"), varlen_el(std::nullopt, var("k"), std::nullopt), node_el("b")})});
  // Reading the captured text also ends the capture, so it must follow the lowering directly. The
  // message names the rejected bound, k, and lowering still succeeds.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Range bound must be an integer literal; got k\n");
  EXPECT_EQ(loose->varlens[0].min, 1);

  // p = (a)-[r]->(b)-[*1..3]->(c): three nodes, one single-hop relationship.
  auto path = lower({part({node_el("a"), rel_el("r"), node_el("b"),
                           varlen_el(std::nullopt, lit(std::int64_t{1}), lit(std::int64_t{3})), node_el("c")},
                          "p")});
  // The variable-length hop between nodes 1 and 2 is not listed in the path slot, whose edges hold
  // just r; the check on varlens below shows that it was still lowered.
  EXPECT_EQ(text_of(path->paths), "[PathSlot { nodes: [0, 1, 2], edges: [0], id: 0 }]");
  EXPECT_EQ(path->path_index.at("p"), 0);
  EXPECT_EQ(path->varlens.size(), 1u);
}

TEST(MatchPattern, InlinePropertiesAndTheirReferences) {
  // (a {x: 1})-->(b {y: a.x}): b's value is a's property.
  auto refs = lower({part({node_el("a", {}, Props{{"x", lit(std::int64_t{1})}}), rel_el(std::nullopt),
                           node_el("b", {}, Props{{"y", prop("a", "x")}})})});
  // An inline property becomes an Eq predicate on the slot of the node it is written on. For {y:
  // a.x} the filter sits on b, slot 1, although its right side reads slot 0.
  EXPECT_EQ(filters(refs), "node 0 [] Some(" + node_pred(0, "x", "Some(Const(IntV(1)))") + "); node 1 [] Some(" +
                               node_pred(1, "y", R"(Some(Prop { kind: Node, var: 0, key: "x" }))") +
                               "); global None outer []");

  // (a {x: 1}), (a {y: 2}): one slot, And of the two filters in order.
  auto twice = lower({part({node_el("a", {}, Props{{"x", lit(std::int64_t{1})}})}),
                      part({node_el("a", {}, Props{{"y", lit(std::int64_t{2})}})})});
  EXPECT_EQ(text_of(twice->nodes[0].filter),
            "Some(And([" + node_pred(0, "x", "Some(Const(IntV(1)))") + ", " + node_pred(0, "y", "Some(Const(IntV(2)))") +
                "]))");

  // A relationship, an outer row value and a bind column.
  NameMap outer{{"row", -1}};
  // Three kinds of value are told apart: row is in the outer map, so row.key reads a row field; v
  // is a bare name known nowhere, so it becomes a bind column; a.k, written on the relationship,
  // reads node slot 0.
  auto mixed = lower({part({node_el("a", {}, Props{{"k", prop("row", "key")}, {"m", var("v")}}),
                            rel_el("r", {}, RelDirection::RightD, Props{{"w", prop("a", "k")}}), node_el("b")})},
                     std::nullopt, outer);
  EXPECT_EQ(text_of(mixed->nodes[0].filter),
            "Some(And([" + node_pred(0, "k", R"(Some(RowField { alias: "row", field: Some("key") }))") + ", " +
                node_pred(0, "m", R"(Some(BindCol("v")))") + "]))");
  EXPECT_EQ(text_of(mixed->edges[0].filter),
            R"(Some(Pred(IRPredicateT { lhs: Prop { kind: Edge, var: 0, key: "w" }, op: Eq, rhs: Some(Prop { kind: Node, var: 0, key: "k" }) })))");

  struct Refused {
    ExprE value;
    const char* message;
  };
  std::vector<Refused> refused;
  // x + 1 depends on a variable and cannot be folded to a constant, unlike 2 * 3 at the end of
  // this test.
  refused.push_back({add(var("x"), lit(std::int64_t{1})),
                     "an inline property value here must be a constant: "});
  // The property is read from the result of a call, so there is no variable whose slot could be
  // named.
  refused.push_back({prop(call("f", {var("m")}), "b"), "an inline property value must read a variable's property"});
  refused.push_back({call("toUpper", {prop("m", "name")}), "unsupported inline property value: "});
  for (Refused& c : refused) {
    auto r = lower({part({node_el("n", {}, Props{{"a", c.value}})})});
    ASSERT_FALSE(r);
    // Just the start is compared, so whatever the message says about the particular expression
    // stays out of the table.
    EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << r.error().message;
  }
  // The product is folded before the predicate is stored, so the filter holds 6 and not a
  // multiplication.
  EXPECT_EQ(text_of(lower({part({node_el("n", {}, Props{{"a", mul(lit(std::int64_t{2}), lit(std::int64_t{3}))}})})})
                           ->nodes[0]
                           .filter),
            "Some(" + node_pred(0, "a", "Some(Const(IntV(6)))") + ")");
}

// Inline references are settled each on its own and never touch the WHERE.
TEST(MatchPatternFaults, InlineReferencesKeepTheirOwnVariable) {
  // (a {x: b.y, x: c.z}), (b), (c) WHERE a.x = c.y: each inline comparison
  // reads its own variable, and the WHERE's comparison keeps c.
  auto r = lower({part({node_el("a", {}, Props{{"x", prop("b", "y")}, {"x", prop("c", "z")}})}), part({node_el("b")}),
                  part({node_el("c")})},
                 eq(prop("a", "x"), prop("c", "y")));
  ASSERT_TRUE(r) << r.error().message;
  // The comparison reads slots 0 and 2, so it belongs to no single node and becomes the global
  // filter.
  EXPECT_EQ(text_of(r->filter),
            "Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"x\" }, op: Eq, rhs: Some(Prop { kind: "
            "Node, var: 2, key: \"y\" }) }))");
  // Both entries for x survive, as b.y and c.z. Their nodes, slots 1 and 2, are declared in later
  // parts, so the references can be resolved only once the whole pattern has its slots.
  EXPECT_EQ(text_of(r->nodes[0].filter),
            "Some(And([" + node_pred(0, "x", R"(Some(Prop { kind: Node, var: 1, key: "y" }))") + ", " +
                node_pred(0, "x", R"(Some(Prop { kind: Node, var: 2, key: "z" }))") + "]))");

  // A name that is no outer value, no node and no single-hop relationship
  // is refused rather than compared with slot 0.
  EXPECT_EQ(slots(lower({part({node_el("a", {}, Props{{"x", prop("q", "y")}})})})),
            "error: Invalid query: unresolved property reference q.y in an inline property value");
  // rs is bound, but to a variable-length relationship, so it is refused just like the unknown q
  // above.
  EXPECT_EQ(slots(lower({part({node_el("a"), varlen_el("rs", std::nullopt, std::nullopt), node_el("b", {}, Props{{"x", prop("rs", "w")}})})})),
            "error: Invalid query: unresolved property reference rs.w in an inline property value");
}


// MATCH (n), (m)-[r]->(o) with the WHERE of each case.
Result<ReadShape, QueryError> lower_where(ExprE where, const NameMap& outer = {}) {
  // Fixes the numbers used in the expected strings: n = 0, m = 1, o = 2 for nodes, and r = 0 among
  // the edges.
  return lower({part({node_el("n")}), part({node_el("m"), rel_el("r", {"R"}), node_el("o")})}, std::move(where), outer);
}

struct WhereCase {
  const char* name;
  ExprE where;
  std::string expected;
};

void expect_where_cases(std::vector<WhereCase>& cases) {
  // The condition is copied from the case, so the table stays intact, and no outer names are in
  // play.
  for (WhereCase& c : cases) EXPECT_EQ(filters(lower_where(c.where)), c.expected) << c.name;
}

const std::string kNX1 = node_pred(0, "x", "Some(Const(IntV(1)))");

// A top-level AND is split into its conjuncts. One that reads a single slot is filed on that slot;
// one that reads several goes to the global filter.
TEST(MatchWhere, SplitsIntoSlotAndGlobalFilters) {
  std::vector<WhereCase> cases;
  cases.push_back({"local", eq(prop("n", "x"), lit(std::int64_t{1})), "node 0 [] Some(" + kNX1 + "); global None outer []"});
  // With the constant on the left the sides are swapped, so 1 = n.x is stored exactly like n.x =
  // 1.
  cases.push_back({"flipped", eq(lit(std::int64_t{1}), prop("n", "x")), "node 0 [] Some(" + kNX1 + "); global None outer []"});
  cases.push_back({"per slot", and_(eq(prop("n", "x"), lit(std::int64_t{1})), gt(prop("r", "w"), lit(std::int64_t{2}))),
                   "node 0 [] Some(" + kNX1 +
                       R"(); edge 0 Some(Pred(IRPredicateT { lhs: Prop { kind: Edge, var: 0, key: "w" }, op: Gt, rhs: Some(Const(IntV(2))) })); global None outer [])"});
  // n.x < m.y needs both rows at once, so neither node could apply it alone.
  cases.push_back({"global", lt(prop("n", "x"), prop("m", "y")),
                   "global Some(" + node_pred(0, "x", R"(Some(Prop { kind: Node, var: 1, key: "y" }))", "Lt") +
                       ") outer []"});
  // id(n) is not a property, so the left side is an expression over the node, but it still reads
  // one slot and stays with it.
  cases.push_back({"id", eq(call("id", {var("n")}), lit(std::int64_t{3})),
                   R"(node 0 [] Some(Pred(IRPredicateT { lhs: Expr(Graph(NodeId { var: 0 })), op: Eq, rhs: Some(Const(IntV(3))) })); global None outer [])"});
  cases.push_back({"is null", is_null(prop("n", "x")), "node 0 [] Some(" + node_pred(0, "x", "None", "IsNull") + "); global None outer []"});
  cases.push_back({"in list", in_(prop("n", "x"), ints({1, 2})),
                   "node 0 [] Some(" + node_pred(0, "x", "Some(Const(IntListV([1, 2])))", "In") + "); global None outer []"});
  cases.push_back({"not", not_(eq(prop("n", "x"), lit(std::int64_t{1}))), "node 0 [] Some(Not(" + kNX1 + ")); global None outer []"});
  // An OR cannot be split, so it moves as a whole: to the slot when both sides read n, to the
  // global filter in the two-variable case below.
  cases.push_back({"or of one variable", or_(eq(prop("n", "x"), lit(std::int64_t{1})), eq(prop("n", "x"), lit(std::int64_t{2}))),
                   "node 0 [] Some(Or([" + kNX1 + ", " + node_pred(0, "x", "Some(Const(IntV(2)))") + "])); global None outer []"});
  cases.push_back({"or of two variables", or_(eq(prop("n", "x"), lit(std::int64_t{1})), eq(prop("m", "x"), lit(std::int64_t{1}))),
                   "global Some(Or([" + kNX1 + ", " + node_pred(1, "x", "Some(Const(IntV(1)))") + "])) outer []"});
  expect_where_cases(cases);
}

TEST(MatchWhere, PatternPredicatesAndExistsAreGlobal) {
  auto pattern = filters(lower_where(pattern_predicate({node_el("n"), rel_el(std::nullopt, {"R"}), node_el(std::nullopt)})));
  // n exists in the outer pattern, so its element carries a correlation to slot 0, while the
  // unnamed node has none. The predicate is global even though it touches one outer node.
  EXPECT_EQ(pattern, "global Some(ExistsPattern(IRExistsPatternT { elements: [Node { alias: Some(\"n\"), correlation: Some(IRPatternCorrelationT { alias: \"n\", kind: Node, var: 0 }), labels: [], props: [] }, Edge { alias: None, correlation: None, direction: Right, types: [\"R\"], range: None, props: [] }, Node { alias: None, correlation: None, labels: [], props: [] }], where_: None })) outer []");
  auto exists = filters(lower_where(exists_pattern({node_el("n"), rel_el(std::nullopt), node_el("b")},
                                                   eq(prop("b", "x"), lit(std::int64_t{1})))));
  // b is new inside the subquery and has no correlation, so the inner condition names it as \"b\"
  // instead of giving a slot number.
  EXPECT_EQ(exists, "global Some(ExistsPattern(IRExistsPatternT { elements: [Node { alias: Some(\"n\"), correlation: Some(IRPatternCorrelationT { alias: \"n\", kind: Node, var: 0 }), labels: [], props: [] }, Edge { alias: None, correlation: None, direction: Right, types: [], range: None, props: [] }, Node { alias: Some(\"b\"), correlation: None, labels: [], props: [] }], where_: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"b\", key: \"x\" }, op: Eq, rhs: Some(Const(IntV(1))) })) })) outer []");
}

TEST(MatchWhere, RefusalsName) {
  // XOR is no refusal: the whole value is tested for true.
  EXPECT_EQ(filters(lower_where(xor_(eq(prop("n", "x"), lit(std::int64_t{1})), eq(prop("m", "y"), lit(std::int64_t{2}))))),
            "global Some(Pred(IRPredicateT { lhs: Expr(Binary(Xor, Binary(Eq, Graph(Prop { kind: Node, var: 0, key: "
            "\"x\" }), Const(IntV(1))), Binary(Eq, Graph(Prop { kind: Node, var: 1, key: \"y\" }), Const(IntV(2))))), "
            "op: Eq, rhs: Some(Const(BoolV(true))) })) outer []");
  // An aggregate in a MATCH's WHERE is refused, not ignored.
  EXPECT_EQ(filters(lower_where(gt(call("count", {var("n")}), lit(std::int64_t{1})))),
            "error: Invalid query: Aggregates are not allowed in WHERE (use HAVING)");
  // The aggregate is found although it is nested inside abs and written in upper case.
  EXPECT_EQ(filters(lower_where(gt(call("abs", {call("SUM", {prop("n", "v")})}), lit(std::int64_t{0})))),
            "error: Invalid query: Aggregates are not allowed in WHERE (use HAVING)");
  // MATCH (n) WHERE n.x < m.y with m bound nowhere is refused, never read as a
  // row value; an outer m is one.
  const std::vector<Pattern> n_only{part({node_el("n")})};
  EXPECT_EQ(filters(lower(n_only, lt(prop("n", "x"), prop("m", "y")))),
            "error: Invalid query: Unknown row var 'm' in expression");
  // As an outer value m.y takes no slot, so the comparison reads n alone and is filed on node 0
  // instead of globally.
  EXPECT_EQ(filters(lower(n_only, lt(prop("n", "x"), prop("m", "y")), NameMap{{"m", -1}})),
            "node 0 [] Some(" + node_pred(0, "x", R"(Some(Expr(RowField { alias: "m", field: Some("y") })))", "Lt") +
                "); global None outer []");
}

TEST(MatchWhere, LabelTestsFilterTheirNode) {
  // (n:Admin OR n:Guest) AND n:Person: label tests of one node filter that
  // node: Person joins its labels, the OR stays its filter, whose normal
  // form has the branches [Admin] and [Guest].
  auto r = lower_where(and_(or_(has_labels("n", {"Admin"}), has_labels("n", {"Guest"})), has_labels("n", {"Person"})));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->nodes[0].filter);
  EXPECT_EQ(r->nodes[0].labels, (std::vector<std::string>{"Person"}));
  // Person has already left the filter for the labels, so the branches give just Admin and Guest.
  // Asked about slot 1, the same filter pins nothing.
  EXPECT_EQ(filter_to_dnf_branches(0, *r->nodes[0].filter), (std::vector<std::string>{"Admin", "Guest"}));
  EXPECT_EQ(filter_to_dnf_branches(1, *r->nodes[0].filter), std::nullopt);
  auto dnf = to_dnf(*r->nodes[0].filter);
  ASSERT_TRUE(dnf);
  std::vector<std::vector<std::string>> branches;
  for (const DnfConjunction& c : *dnf) {
    branches.emplace_back();
    for (const IRFilterIdT& p : c) {
      // std::get and the dereference hold because each conjunct of this filter is a plain label
      // test of slot 0; another kind of conjunct would break the loop.
      branches.back().push_back(*label_test_of_var(std::get<IRFilterIdT::Pred>(p.node).predicate, 0));
    }
  }
  EXPECT_EQ(branches, (std::vector<std::vector<std::string>>{{"Admin"}, {"Guest"}}));
  // An OR with a property test pins nothing; neither does any NOT.
  auto mixed = lower_where(or_(has_labels("n", {"Admin"}), eq(prop("n", "x"), lit(std::int64_t{1}))));
  EXPECT_EQ(filter_to_dnf_branches(0, *mixed->nodes[0].filter), std::nullopt);
  // Admin moves to the node's labels, so what is left in the filter is the NOT, and that yields no
  // labels.
  auto negated = lower_where(and_(has_labels("n", {"Admin"}), not_(has_labels("n", {"Guest"}))));
  EXPECT_EQ(filter_to_dnf_branches(0, *negated->nodes[0].filter), std::nullopt);
}

TEST(MatchWhereFaults, PathLengthIsALiteralOnlyForFixedPaths) {
  // p = (a)-[r]->(b) WHERE length(p) = 1 compares two literals.
  auto fixed = lower({part({node_el("a"), rel_el("r"), node_el("b")}, "p")}, eq(call("length", {var("p")}), lit(std::int64_t{1})));
  // One single-hop relationship fixes the length at 1, so the call becomes a constant. The
  // comparison 1 = 1 is not folded further, and as it reads no slot it is global.
  EXPECT_EQ(filters(fixed),
            "global Some(Pred(IRPredicateT { lhs: Const(IntV(1)), op: Eq, rhs: Some(Const(IntV(1))) })) outer []");
  // p = (a)-[*1..3]->(b): the length is each row's own.
  auto varying = lower({part({node_el("a"), varlen_el(std::nullopt, lit(std::int64_t{1}), lit(std::int64_t{3})), node_el("b")}, "p")},
                       eq(call("length", {var("p")}), lit(std::int64_t{2})));
  // Here var: 0 is the number of the path slot, not of a node.
  EXPECT_EQ(filters(varying),
            "global Some(Pred(IRPredicateT { lhs: Expr(Graph(PathLength { var: 0 })), op: Eq, rhs: Some(Const(IntV(2))) })) "
            "outer []");
}


TEST(MatchReadState, PatternsThenProjection) {
  const std::vector<Pattern> none;
  // The same empty input gives an error here but an empty state from lower_match_clause below, so
  // a caller that needs the reason must use this one.
  auto failed = lower_match_patterns(registry(), none, std::nullopt, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(query_error_to_text(failed.error()), "Invalid query: MATCH requires one or more patterns");
  MatchReadState empty = lower_match_clause(registry(), none, std::nullopt, std::nullopt);
  EXPECT_TRUE(empty.match.nodes.empty() && empty.projection.items.empty() && !empty.match.filter);

  const std::vector<Pattern> pattern{part({node_el("n"), rel_el("r"), node_el("m")})};
  auto with_return = lower_match_patterns(registry(), pattern, std::nullopt,
                                          Clause{return_({prop("n", "name"), prop("r", "w")})});
  ASSERT_TRUE(with_return) << with_return.error().message;
  // The RETURN that follows is lowered against the pattern's slots: n and r are both number 0, one
  // among nodes and one among edges, so the item's kind tells them apart.
  EXPECT_EQ(text_of(with_return->projection.items),
            R"([NodeProperty { var: 0, key: "name", alias: "n.name" }, EdgeProperty { var: 0, key: "w", alias: "r.w" }])");
  // The name indexes are empty in the read state although n, r and m are named, so later code must
  // go by slot numbers.
  EXPECT_TRUE(with_return->match.node_index.empty() && with_return->match.edge_index.empty());
  // A following clause that is not a RETURN adds no projection, but the pattern is lowered all the
  // same.
  auto unwind_clause = lower_match_patterns(registry(), pattern, std::nullopt, unwind(var("l"), "x"));
  ASSERT_TRUE(unwind_clause);
  EXPECT_TRUE(unwind_clause->projection.items.empty());
  EXPECT_EQ(unwind_clause->match.nodes.size(), 2u);

  // A constant passes the check, while an expression that reads a node is refused. The text passed
  // in becomes the subject of the message.
  EXPECT_EQ(lowered_text(require_variable_free(IRExprT::Const{IntV{1}}, "RETURN aggregate expression")), "ok");
  EXPECT_EQ(lowered_text(require_variable_free(IRExprT::Graph{GraphRefT::NodeId{"n"}}, "RETURN aggregate expression")),
            "error: Invalid query: RETURN aggregate expression cannot reference a variable without MATCH, OPTIONAL "
            "MATCH, or UNWIND");
}

}  // namespace
}  // namespace nuxo::core
