/*
 * Lowers analysed WHERE expressions and compares the printed result with exact text. A condition
 * is split at its top-level ANDs into filters that belong to one graph variable and a global
 * filter over the whole row; pattern predicates and EXISTS subqueries end up in the global one.
 * The lowering asks a classify callback what each name is, and that answer decides between
 * property, row field and scalar forms. Because the expectations are full debug text, a change to
 * the printer or to the order of fields shows up here as well as a change in lowering.
 */
#include "core/engine/ir/where_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/debug_print.h"
#include "core/engine/ir/pattern_predicates.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using ql::debug_text;

// a, b, n, m are nodes, r is a relationship; anything else is a scalar.
std::optional<VarKind> classify(std::string_view name) {
  // An empty answer is not a failure: the lowering takes such a name as a scalar or map alias, so
  // v prints as BindCol and w.k as a RowField.
  if (name == "a" || name == "b" || name == "n" || name == "m") return VarKind::Node;
  if (name == "r") return VarKind::Edge;
  return std::nullopt;
}

// "per-var {name: filter, ...} global <filter>", or the error.
std::string split_text(const ExprE& where) {
  // The whole split is printed, including an empty per-variable part, so a filter that lands on
  // the wrong side fails the test even if its own form is right.
  auto split = lower_where_to_filter(where, classify);
  if (!split) return "error: " + split.error().message;
  std::string out = "per-var {";
  bool first = true;
  for (const auto& [name, filter] : split->per_var) {
    out += (first ? "" : ", ") + name + ": " + debug_text(filter);
    first = false;
  }
  return out + "} global " + text_of(split->global);
}

std::string scalar_text(const ExprE& e) {
  // The scalar lowering gives no reason when it declines, hence the single word "nothing" for
  // every refusal.
  auto lowered = lower_where_scalar_expr(e, classify);
  if (!lowered) return "nothing";
  // The names after the expression are the graph variables it reads. Scalars and comprehension
  // iterators are not among them, so size(x) prints an empty list.
  return debug_text(lowered->expr) + " " + text_of(std::vector<std::string>(lowered->vars.begin(), lowered->vars.end()));
}

// A filter may go under a variable only if it can be decided from that variable alone and every
// row must pass it. Some conditions on one variable stay global all the same, such as the size of
// its labels or a comparison of two of its own properties with CONTAINS.
TEST(WhereBuilder, PerVariableAndGlobal) {
  struct Case {
    const char* name;
    ExprE where;
    const char* expected;
  };
  std::vector<Case> cases;
  cases.push_back({"two variables", and_(eq(prop("a", "x"), lit(std::int64_t{1})), eq(prop("b", "y"), lit(std::int64_t{2}))), "per-var {a: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"a\", key: \"x\" }, op: Eq, rhs: Some(Const(IntV(1))) }), b: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"b\", key: \"y\" }, op: Eq, rhs: Some(Const(IntV(2))) })} global None"});
  // Both branches test a, so the OR can move under a as a whole.
  cases.push_back({"or of one", or_(eq(prop("a", "x"), lit(std::int64_t{1})), eq(prop("a", "y"), lit(std::int64_t{2}))), "per-var {a: Or([Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"a\", key: \"x\" }, op: Eq, rhs: Some(Const(IntV(1))) }), Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"a\", key: \"y\" }, op: Eq, rhs: Some(Const(IntV(2))) })])} global None"});
  // The OR has to stay in one piece. Moving a.x = 1 out as a filter on a would drop rows that
  // qualify through the other branch.
  cases.push_back({"or across", or_(eq(prop("a", "x"), lit(std::int64_t{1})), and_(eq(prop("a", "y"), lit(std::int64_t{2})), eq(prop("b", "z"), lit(std::int64_t{3})))), "per-var {} global Some(Or([Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"a\", key: \"x\" }, op: Eq, rhs: Some(Const(IntV(1))) }), And([Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"a\", key: \"y\" }, op: Eq, rhs: Some(Const(IntV(2))) }), Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"b\", key: \"z\" }, op: Eq, rhs: Some(Const(IntV(3))) })])]))"});
  // The sides are swapped to put the property on the left, and the operator turns with them: 5 <
  // a.x becomes a.x > 5.
  cases.push_back({"5 < a.x", lt(lit(std::int64_t{5}), prop("a", "x")), "per-var {a: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"a\", key: \"x\" }, op: Gt, rhs: Some(Const(IntV(5))) })} global None"});
  cases.push_back({"a.x < b.y", lt(prop("a", "x"), prop("b", "y")), "per-var {} global Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"a\", key: \"x\" }, op: Lt, rhs: Some(Prop { kind: Node, var: \"b\", key: \"y\" }) }))"});
  // NOT over an AND can't be split into two filters. With a.x = 1 and b.y = 3 the condition holds,
  // yet a separate "not a.x = 1" would reject the row.
  cases.push_back({"not of two", not_(and_(eq(prop("a", "x"), lit(std::int64_t{1})), eq(prop("b", "y"), lit(std::int64_t{2})))), "per-var {} global Some(Not(And([Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"a\", key: \"x\" }, op: Eq, rhs: Some(Const(IntV(1))) }), Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"b\", key: \"y\" }, op: Eq, rhs: Some(Const(IntV(2))) })])))"});
  cases.push_back({"starts with literal", starts_with(prop("a", "name"), lit("x")), "per-var {a: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"a\", key: \"name\" }, op: StartsWith, rhs: Some(Const(StringV(\"x\"))) })} global None"});
  // Both properties belong to a, but the right side is not a constant, so the test goes to the
  // global filter.
  cases.push_back({"contains property", contains(prop("a", "name"), prop("a", "other")), "per-var {} global Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"a\", key: \"name\" }, op: Contains, rhs: Some(Prop { kind: Node, var: \"a\", key: \"other\" }) }))"});
  // Nodes are compared by their ids.
  cases.push_back({"n = m", eq(var("n"), var("m")), "per-var {} global Some(Pred(IRPredicateT { lhs: Expr(Graph(NodeId { var: \"n\" })), op: Eq, rhs: Some(Expr(Graph(NodeId { var: \"m\" }))) }))"});
  cases.push_back({"type(r)", eq(call("type", {var("r")}), lit("KNOWS")), "per-var {r: Pred(IRPredicateT { lhs: Expr(Graph(EdgeType { var: \"r\" })), op: Eq, rhs: Some(Const(StringV(\"KNOWS\"))) })} global None"});
  cases.push_back({"size(labels(n))", gt(call("size", {call("labels", {var("n")})}), lit(std::int64_t{1})), "per-var {} global Some(Pred(IRPredicateT { lhs: Expr(Size(Graph(Labels { var: \"n\" }))), op: Gt, rhs: Some(Const(IntV(1))) }))"});
  cases.push_back({"map alias", eq(prop("w", "k"), lit(std::int64_t{1})), "per-var {} global Some(Pred(IRPredicateT { lhs: Expr(RowField { alias: \"w\", field: Some(\"k\") }), op: Eq, rhs: Some(Const(IntV(1))) }))"});
  cases.push_back({"scalar", eq(var("v"), lit(std::int64_t{1})), "per-var {} global Some(Pred(IRPredicateT { lhs: BindCol(\"v\"), op: Eq, rhs: Some(Const(IntV(1))) }))"});
  // Membership of a literal in labels(n) turns into a direct label test on n, compared with true,
  // and can therefore sit under n.
  cases.push_back({"label membership", in_(lit("Admin"), call("labels", {var("n")})), "per-var {n: Pred(IRPredicateT { lhs: Label { var: \"n\", label: \"Admin\" }, op: Eq, rhs: Some(Const(BoolV(true))) })} global None"});
  // The list of integer literals collapses into one IntListV constant, which keeps this an In
  // predicate on n alone.
  cases.push_back({"id in list", in_(call("id", {var("n")}), ints({1, 2})), "per-var {n: Pred(IRPredicateT { lhs: Expr(Graph(NodeId { var: \"n\" })), op: In, rhs: Some(Const(IntListV([1, 2]))) })} global None"});
  // The list is known only per row, so IN is computed as a value and that value is tested for
  // true.
  cases.push_back({"in property", in_(prop("n", "s"), prop("m", "list")), "per-var {} global Some(Pred(IRPredicateT { lhs: Expr(Binary(In, Graph(Prop { kind: Node, var: \"n\", key: \"s\" }), Graph(Prop { kind: Node, var: \"m\", key: \"list\" }))), op: Eq, rhs: Some(Const(BoolV(true))) }))"});
  // The comprehension has a condition and no transform. Its iterator x lowers to a RowField,
  // unlike a scalar from outside, which would be a Var.
  cases.push_back({"any", call("__nuxo_any", {comprehension("x", prop("n", "l"), gt(var("x"), lit(std::int64_t{1})), std::nullopt)}), "per-var {} global Some(Pred(IRPredicateT { lhs: Expr(Any(ListComprehension { iterator_alias: \"x\", source: Graph(Prop { kind: Node, var: \"n\", key: \"l\" }), condition: Some(Binary(Gt, RowField { alias: \"x\", field: None }, Const(IntV(1)))), transform: None })), op: Eq, rhs: Some(Const(BoolV(true))) }))"});
  // XOR is a value of the whole row, tested for true.
  cases.push_back({"xor", xor_(eq(prop("n", "x"), lit(std::int64_t{1})), eq(prop("m", "y"), lit(std::int64_t{2}))), "per-var {} global Some(Pred(IRPredicateT { lhs: Expr(Binary(Xor, Binary(Eq, Graph(Prop { kind: Node, var: \"n\", key: \"x\" }), Const(IntV(1))), Binary(Eq, Graph(Prop { kind: Node, var: \"m\", key: \"y\" }), Const(IntV(2))))), op: Eq, rhs: Some(Const(BoolV(true))) }))"});
  // A property alone holds when it is true, and stays the node's own test.
  cases.push_back({"property alone", prop("n", "active"), "per-var {n: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"active\" }, op: Eq, rhs: Some(Const(BoolV(true))) })} global None"});
  for (const Case& c : cases) EXPECT_EQ(split_text(c.where), c.expected) << c.name;
}

// A refused WHERE returns an error and no partial split.
TEST(WhereBuilder, Refusals) {
  struct Case {
    ExprE where;
    const char* expected;
  };
  std::vector<Case> cases;
  // A node alone is no truth value.
  cases.push_back({var("n"), "error: WHERE leaf must be a comparison"});
  // Other operands are lowered as a WITH item is, and refused as there.
  cases.push_back(
      {in_(lit("Admin"), call("labels", {var("r")})), "error: labels() requires a node variable, got relationship 'r'"});
  // The message names the inner call floor(v), not the comparison around it.
  cases.push_back({eq(prop("n", "x"), call("floor", {var("v")})),
                   "error: Unsupported expression in WITH/RETURN projection or WHERE: floor(v)"});
  for (const Case& c : cases) EXPECT_EQ(split_text(c.where), c.expected);
  // Checks just that the single-filter entry point accepts a plain comparison; the filter it
  // returns is not examined.
  auto none = lower_where_clause(eq(prop("a", "x"), lit(std::int64_t{1})), classify);
  ASSERT_TRUE(none);
}

// Each case gives the lowered expression followed by the graph variables it reads. Unsupported
// functions, wrong argument counts and wrong variable kinds all come back as "nothing", so a
// caller can't tell them apart.
TEST(WhereBuilder, ScalarExpressions) {
  struct Case {
    ExprE e;
    const char* expected;
  };
  std::vector<Case> cases;
  // With no arguments there is no value to fall back on, so the result is the null constant.
  cases.push_back({call("coalesce"), "Const(NullV) []"});
  // The arguments nest from the right: a, else (b, else 0). Two properties of n still list n once.
  cases.push_back({call("coalesce", {prop("n", "a"), prop("n", "b"), lit(std::int64_t{0})}),
                   R"(IfNull(Graph(Prop { kind: Node, var: "n", key: "a" }), IfNull(Graph(Prop { kind: Node, var: "n", key: "b" }), Const(IntV(0)))) ["n"])"});
  cases.push_back({call("SIZE", {var("x")}), R"(Size(Var("x")) [])"});
  cases.push_back({call("floor", {var("x")}), "nothing"});
  cases.push_back({call("size", {var("x")}, true), "nothing"});
  cases.push_back({call("round", {var("x"), lit(std::int64_t{2}), lit(std::int64_t{3})}), "nothing"});
  cases.push_back({call("substring", {var("s")}), "nothing"});
  // Two arguments are enough, and the missing length stays None; the one-argument call above is
  // refused.
  cases.push_back({call("substring", {var("s"), lit(std::int64_t{1})}), "Substring { value: Var(\"s\"), start: Const(IntV(1)), length: None } []"});
  cases.push_back({call("type", {var("n")}), "nothing"});
  cases.push_back({call("labels", {var("r")}), "nothing"});
  // w is not a known graph variable, so its id is taken from whatever value the row holds, through
  // EntityId.
  cases.push_back({call("id", {var("w")}), R"(EntityId(Var("w")) [])"});
  cases.push_back({call("keys", {var("n")}), R"(Graph(Keys { kind: Node, var: "n" }) ["n"])"});
  cases.push_back({call("keys", {map({{"a", lit(std::int64_t{1})}})}), "Keys(Map([(\"a\", Const(IntV(1)))])) []"});
  // The node is passed as a runtime reference and not as its id, and it still counts as a variable
  // that is read.
  cases.push_back({call("toString", {var("n")}), R"(ToString(RuntimeNodeRef("n")) ["n"])"});
  // The key is itself a variable, so the property name is known only at run time. The scalar k is
  // not listed with n.
  cases.push_back({at(var("n"), var("k")), "DynamicPropertyAccessExpr { value: Graph(NodeId { var: \"n\" }), key: Var(\"k\") } [\"n\"]"});
  cases.push_back({at(var("list"), lit(std::int64_t{0})), "ListAccess(Var(\"list\"), Const(IntV(0))) []"});
  // NOT is expressed as XOR with true: true XOR true is false, and false XOR true is true.
  cases.push_back({not_(var("x")), R"(Binary(Xor, Var("x"), Const(BoolV(true))) [])"});
  cases.push_back({neg(var("x")), R"(Negate(Var("x")) [])"});
  // The source is lowered outside the iterator's scope and the condition and transform inside it,
  // so n is listed and x is not.
  cases.push_back({comprehension("x", prop("n", "l"), gt(var("x"), lit(std::int64_t{1})), mul(var("x"), lit(std::int64_t{2}))), "ListComprehension { iterator_alias: \"x\", source: Graph(Prop { kind: Node, var: \"n\", key: \"l\" }), condition: Some(Binary(Gt, RowField { alias: \"x\", field: None }, Const(IntV(1)))), transform: Some(Binary(Mul, RowField { alias: \"x\", field: None }, Const(IntV(2)))) } [\"n\"]"});
  // The iterator hides the node n of the same name.
  cases.push_back({comprehension("n", var("list"), std::nullopt, var("n")),
                   R"(ListComprehension { iterator_alias: "n", source: Var("list"), condition: None, transform: Some(RowField { alias: "n", field: None }) } [])"});
  cases.push_back({ExprE(ParameterE{"p"}), "nothing"});
  for (const Case& c : cases) EXPECT_EQ(scalar_text(c.e), c.expected);
}

// Covers the three ways to write a pattern test: a bare pattern, EXISTS with a pattern, and EXISTS
// with a full query. An alias the outer scope knows as a node or relationship is correlated with
// it; other aliases are local to the pattern.
TEST(PatternPredicates, ElementsCorrelationsAndRefusals) {
  // Taking an ExprE lets pattern predicates and ExistentialSubqueryE values go through the same
  // conversion.
  auto text = [](const ExprE& where) { return split_text(where); };
  // classify knows a, so the first node carries a correlation to the outer a. It does not know c,
  // so c matches freely.
  EXPECT_EQ(text(pattern_predicate({node_el("a"), rel_el(std::nullopt, {"R"}), node_el("c")})), "per-var {} global Some(ExistsPattern(IRExistsPatternT { elements: [Node { alias: Some(\"a\"), correlation: Some(IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }), labels: [], props: [] }, Edge { alias: None, correlation: None, direction: Right, types: [\"R\"], range: None, props: [] }, Node { alias: Some(\"c\"), correlation: None, labels: [], props: [] }], where_: None }))");
  EXPECT_EQ(text(pattern_predicate({node_el("a")})), "per-var {} global Some(ExistsPattern(IRExistsPatternT { elements: [Node { alias: Some(\"a\"), correlation: Some(IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }), labels: [], props: [] }], where_: None }))");
  // The elements must start and end with a node; here the relationship has nothing on its far
  // side.
  EXPECT_EQ(text(pattern_predicate({node_el("a"), rel_el(std::nullopt)})),
            "error: pattern predicate must alternate node and relationship elements");
  EXPECT_EQ(text(pattern_predicate({})), "error: pattern predicate must not be empty");
  // The outer scope has r as a relationship, so using the alias for a node is an error and not a
  // new local name.
  EXPECT_EQ(text(pattern_predicate({node_el("r"), rel_el(std::nullopt), node_el("b")})),
            "error: pattern predicate alias 'r' is a Edge, expected Node");
  // Property values have to be constant, but need not be literals as written: 1 + 1 is folded to
  // 2.
  EXPECT_EQ(text(pattern_predicate({node_el("a", {}, Props{{"x", add(lit(std::int64_t{1}), lit(std::int64_t{1}))}})})), "per-var {} global Some(ExistsPattern(IRExistsPatternT { elements: [Node { alias: Some(\"a\"), correlation: Some(IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }), labels: [], props: [(\"x\", IntV(2))] }], where_: None }))");
  EXPECT_EQ(text(pattern_predicate({node_el("a", {}, Props{{"x", prop("b", "y")}})})),
            "error: pattern predicate property {x: b.y} needs a literal value");
  // A missing lower bound becomes 1 and a missing upper bound stays open. No bounds give 1 to
  // None, a lower bound of 2 gives 2 to None, and an upper bound of 3 gives 1 to 3.
  EXPECT_EQ(text(pattern_predicate({node_el("a"), varlen_el(std::nullopt, std::nullopt, std::nullopt), node_el("c"),
                                    varlen_el(std::nullopt, lit(std::int64_t{2}), std::nullopt), node_el("d"),
                                    varlen_el(std::nullopt, std::nullopt, lit(std::int64_t{3})), node_el("e")})),
            "per-var {} global Some(ExistsPattern(IRExistsPatternT { elements: [Node { alias: Some(\"a\"), correlation: Some(IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }), labels: [], props: [] }, Edge { alias: None, correlation: None, direction: Right, types: [], range: Some(RangeSpec { min: Some(1), max: None }), props: [] }, Node { alias: Some(\"c\"), correlation: None, labels: [], props: [] }, Edge { alias: None, correlation: None, direction: Right, types: [], range: Some(RangeSpec { min: Some(2), max: None }), props: [] }, Node { alias: Some(\"d\"), correlation: None, labels: [], props: [] }, Edge { alias: None, correlation: None, direction: Right, types: [], range: Some(RangeSpec { min: Some(1), max: Some(3) }), props: [] }, Node { alias: Some(\"e\"), correlation: None, labels: [], props: [] }], where_: None }))");

  ExistentialPatternWhere two{{Pattern{std::nullopt, {node_el("a")}}, Pattern{std::nullopt, {node_el("b")}}}, std::nullopt};
  EXPECT_EQ(text(ExistentialSubqueryE{ExistentialSubquery{two}}),
            "error: existential subquery pattern form currently supports exactly one pattern part");
  ExistentialPatternWhere with_path{{Pattern{"p", {node_el("a")}}}, std::nullopt};
  EXPECT_EQ(text(ExistentialSubqueryE{ExistentialSubquery{with_path}}),
            "error: existential subquery path variables are not supported yet");
  // x is unknown outside, so this clash is found between the pattern's own elements, node first
  // and relationship second.
  EXPECT_EQ(text(exists_pattern({node_el("x"), rel_el("x"), node_el(std::nullopt)})),
            "error: existential subquery alias 'x' is used as both Node and Edge");
  // The inner WHERE is lowered with the pattern's aliases in scope: c.age becomes a node property
  // even though classify does not know c. Without that it would read a row field named c. The
  // outer a is visible there too.
  EXPECT_EQ(text(exists_pattern({node_el("a"), rel_el(std::nullopt), node_el("c")}, gt(prop("c", "age"), prop("a", "age")))), "per-var {} global Some(ExistsPattern(IRExistsPatternT { elements: [Node { alias: Some(\"a\"), correlation: Some(IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }), labels: [], props: [] }, Edge { alias: None, correlation: None, direction: Right, types: [], range: None, props: [] }, Node { alias: Some(\"c\"), correlation: None, labels: [], props: [] }], where_: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"c\", key: \"age\" }, op: Gt, rhs: Some(Prop { kind: Node, var: \"a\", key: \"age\" }) })) }))");
  // The query form keeps its clauses as analysed, with Match and Return still in syntax form, and
  // adds the correlations beside them. Just a is correlated, once, although two pattern parts
  // mention it.
  EXPECT_EQ(text(exists_query({Clause{Match{{node_pattern("a"), part({node_el("a"), rel_el(std::nullopt), node_el("c")})}, std::nullopt}},
                               Clause{return_({var("c")})}})),
            "per-var {} global Some(ExistsSubquery(IRExistsSubqueryT { body: [Match { pattern: [Pattern { var: None, pattern: [NodePattern { var: Some(\"a\"), labels: [], properties: [] }] }, Pattern { var: None, pattern: [NodePattern { var: Some(\"a\"), labels: [], properties: [] }, RelationPattern { direction: RightD, var: None, type_: [], range: None, properties: [] }, NodePattern { var: Some(\"c\"), labels: [], properties: [] }] }], where_: None }, Return { exprs: [VarE(\"c\")], distinct: false, order_by: [], skip: None, limit: None }], correlations: [IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }] }))");

  PatternComprehension comp{"p", {node_el("a")}, std::nullopt, var("a")};
  // Called directly because a comprehension has its own overload; the named path p is refused
  // before a predicate is returned.
  EXPECT_EQ(lowered_text(lower_match_pattern_predicate(comp, classify)),
            "error: Invalid query: pattern comprehension path variables are not supported yet");
}

}  // namespace
}  // namespace nuxo::core
