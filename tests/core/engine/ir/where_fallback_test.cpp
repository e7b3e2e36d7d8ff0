/*
 * Runs WHERE expressions through lower_where_fallback and compares the printed outcome with an
 * exact string. One table holds both the accepted expressions, whose expected text is the debug
 * form of the predicate tree, and the refused ones, whose text starts with "error: ". All rows
 * share one scope, in which n and m are nodes 0 and 1 and r is relationship 0. lowered_text brings
 * both outcomes into string form, so a single loop can check the table.
 */
#include "core/engine/ir/where_fallback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/debug_print.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

TEST(WhereFallback, Leaves) {
  const NameMap nodes{{"n", 0}, {"m", 1}};
  const NameMap rels{{"r", 0}};
  // Holds nodes and relationships together. Here n and r both have number 0, so the number alone
  // does not tell the two kinds apart; the separate maps do.
  NameMap names = nodes;
  names.emplace("r", 0);
  const FallbackScope scope{names, nodes, rels};
  struct Case {
    ExprE where;
    const char* expected;
  };
  std::vector<Case> cases;
  cases.push_back({gt(prop("n", "age"), lit(std::int64_t{30})), R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "age" }, op: Gt, rhs: Some(Const(IntV(30))) }))"});
  // A literal on the left is moved to the right and the operator is mirrored: 30 < n.age becomes
  // n.age > 30, the same text as the row above.
  cases.push_back({lt(lit(std::int64_t{30}), prop("n", "age")), R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "age" }, op: Gt, rhs: Some(Const(IntV(30))) }))"});
  // Equality with null turns into a null test without a right side, whichever side the null is on.
  cases.push_back({eq(prop("n", "age"), null()), R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "age" }, op: IsNull, rhs: None }))"});
  cases.push_back({ne(null(), prop("n", "age")), R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "age" }, op: IsNotNull, rhs: None }))"});
  // An ordering comparison with null keeps its operator and just has no right side.
  cases.push_back({lt(prop("n", "age"), null()), R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "age" }, op: Lt, rhs: None }))"});
  // x is not in the scope, so it is lowered to a bound column. Since Eq is symmetric, the row with
  // swapped sides gives the same text.
  cases.push_back({eq(prop("n", "name"), var("x")), R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "name" }, op: Eq, rhs: Some(BindCol("x")) }))"});
  cases.push_back({eq(var("x"), prop("n", "name")), R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "name" }, op: Eq, rhs: Some(BindCol("x")) }))"});
  cases.push_back({eq(prop("n", "a"), prop("m", "b")), R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "a" }, op: Eq, rhs: Some(Prop { kind: Node, var: 1, key: "b" }) }))"});
  // m.b + 1 is neither a property, a literal nor a variable, and it cannot be folded because m.b
  // is unknown.
  cases.push_back({eq(prop("n", "a"), add(prop("m", "b"), lit(std::int64_t{1}))),
                   "error: Invalid query: Comparison must be between a property and a literal/bindcol, or two properties (fallback)"});
  cases.push_back({starts_with(prop("n", "name"), var("x")), "error: Invalid query: STARTS WITH needs literal"});
  cases.push_back({in_(lit("a"), prop("n", "tags")), "error: Invalid query: IN needs prop"});
  // A test for two labels becomes one predicate per label, joined with And, each comparing the
  // label with true.
  cases.push_back({has_labels("n", {"Person", "Admin"}), R"(And([Pred(IRPredicateT { lhs: Label { var: 0, label: "Person" }, op: Eq, rhs: Some(Const(BoolV(true))) }), Pred(IRPredicateT { lhs: Label { var: 0, label: "Admin" }, op: Eq, rhs: Some(Const(BoolV(true))) })]))"});
  // r is a known name but is missing from the node map, which is what the label test requires.
  cases.push_back({has_labels("r", {"KNOWS"}), "error: Invalid query: label predicate must be on a node variable"});
  // A predicate needs a left side, an operator and a right side, so a bare true becomes true =
  // true. A bare property is likewise compared with true, while the integer 1 is refused.
  cases.push_back({lit(true), R"(Pred(IRPredicateT { lhs: Const(BoolV(true)), op: Eq, rhs: Some(Const(BoolV(true))) }))"});
  cases.push_back({lit(std::int64_t{1}), "error: Invalid query: WHERE leaf must be comparison/predicate"});
  cases.push_back({prop("n", "active"), R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "active" }, op: Eq, rhs: Some(Const(BoolV(true))) }))"});
  cases.push_back({not_(or_(eq(prop("n", "x"), lit(std::int64_t{1})), eq(prop("n", "y"), lit(std::int64_t{2})))), R"(Not(Or([Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "x" }, op: Eq, rhs: Some(Const(IntV(1))) }), Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "y" }, op: Eq, rhs: Some(Const(IntV(2))) })])))"});
  cases.push_back({xor_(eq(prop("n", "x"), lit(std::int64_t{1})), eq(prop("n", "y"), lit(std::int64_t{2}))),
                   "error: Invalid query: XOR in WHERE not supported"});
  // n is in scope and gets a correlation with node 0; z is new and gets none. The property value
  // 30 + 1 is folded to 31, which is how it passes as a literal.
  cases.push_back({pattern_predicate({node_el("n"), rel_el(std::nullopt, {"KNOWS"}), node_el("z", {}, Props{{"age", add(lit(std::int64_t{30}), lit(std::int64_t{1}))}})}), "ExistsPattern(IRExistsPatternT { elements: [Node { alias: Some(\"n\"), correlation: Some(IRPatternCorrelationT { alias: \"n\", kind: Node, var: 0 }), labels: [], props: [] }, Edge { alias: None, correlation: None, direction: Right, types: [\"KNOWS\"], range: None, props: [] }, Node { alias: Some(\"z\"), correlation: None, labels: [], props: [(\"age\", IntV(31))] }], where_: None })"});
  // The pattern stops at a relationship, with no node after it.
  cases.push_back({pattern_predicate({node_el("n"), rel_el(std::nullopt)}),
                   "error: Invalid query: pattern predicate must alternate node and relationship elements"});
  // x has no value at this stage, so it cannot stand as a property value inside a pattern; the
  // message quotes the offending entry.
  cases.push_back({pattern_predicate({node_el("n", {}, Props{{"name", var("x")}})}),
                   "error: Invalid query: pattern predicate property {name: x} needs a literal value"});
  for (const Case& c : cases) EXPECT_EQ(lowered_text(lower_where_fallback(c.where, scope)), c.expected);
}

}  // namespace
}  // namespace nuxo::core
