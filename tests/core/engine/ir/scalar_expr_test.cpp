// The read-side expression lowering of staged blocks.
#include "core/engine/ir/scalar_expr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

struct Case {
  ExprE expr;
  std::string expected;
};

// The tests share one scope in which n is a node, r a relationship and both is in the two sets at
// once. Names such as x, xs and m are in neither, so they stand for row values.
class ScalarExpr : public ::testing::Test {
 protected:
  std::string lower(const ExprE& e) const { return lowered_text(lower_scalar_expr(e, scope_)); }

  // The name both fixes the precedence between the sets: it lowers to RuntimeNodeRef("both"), so
  // the node set wins.
  NameSet nodes_{"n", "both"};
  NameSet rels_{"r", "both"};
  // Members are initialised in declaration order, and this initialiser reads nodes_ and rels_, so
  // it has to stay declared after them.
  GraphVarScope scope_{nodes_, rels_};
};

// The base of a property access picks the form. n.name is a graph property read and x.name a field
// of a row value. Only the first step from a row variable is a RowField: x.a.b reads field a and
// then applies a DynamicPropertyAccess for b. A non-string key such as 1 is refused.
TEST_F(ScalarExpr, VariablesAndProperties) {
  // Aliasing hides the graph variable: n aliased as m and then read at k becomes field k of column
  // m, not a node property. startNode(r).since collapses into one StartNodeProp because r is a
  // relationship, while startNode(n) is refused. Indexing follows a similar split, with n[k] going
  // through the node id and xs[0] through ListAccess.
  const std::vector<Case> cases = {
      {var("n"), R"(RuntimeNodeRef("n"))"},
      {var("r"), R"(RuntimeEdgeRef("r"))"},
      {var("both"), R"(RuntimeNodeRef("both"))"},
      {var("x"), R"(Var("x"))"},
      {prop("n", "name"), R"(Graph(Prop { kind: Node, var: "n", key: "name" }))"},
      {prop("r", "w"), R"(Graph(Prop { kind: Edge, var: "r", key: "w" }))"},
      {prop("x", "name"), R"(RowField { alias: "x", field: Some("name") })"},
      {GeneralOpE{PropertyAccess{var("x"), lit("k")}}, R"(RowField { alias: "x", field: Some("k") })"},
      {prop(prop("x", "a"), "b"), R"(DynamicPropertyAccess { value: RowField { alias: "x", field: Some("a") }, key: "b" })"},
      {prop(prop("x", "value"), "b"),
       R"(DynamicPropertyAccess { value: RowField { alias: "x", field: Some("value") }, key: "b" })"},
      {prop(as(var("n"), "m"), "k"), R"(RowField { alias: "m", field: Some("k") })"},
      {prop(call("STARTNODE", {var("r")}), "since"), R"(Graph(StartNodeProp { var: "r", key: "since" }))"},
      {prop(call("endNode", {var("r")}), "since"), R"(Graph(EndNodeProp { var: "r", key: "since" }))"},
      {prop(call("startNode", {var("n")}), "since"),
       R"(error: Invalid query: Unsupported expression in WITH/RETURN projection or WHERE: startNode(n))"},
      {GeneralOpE{PropertyAccess{var("x"), lit(std::int64_t{1})}},
       "error: Invalid query: property access rhs must be Var or String"},
      {at(var("n"), var("k")), R"(DynamicPropertyAccessExpr { value: Graph(NodeId { var: "n" }), key: Var("k") })"},
      {at(var("xs"), lit(std::int64_t{0})), R"(ListAccess(Var("xs"), Const(IntV(0))))"},
      {slice(var("xs"), lit(std::int64_t{1}), std::nullopt),
       R"(ListSlice { list: Var("xs"), start: Some(Const(IntV(1))), end: None })"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.expr), c.expected) << ql::debug_text(c.expr);
}

// NOT a is lowered as a Xor true, which turns true into false and false into true. Several labels
// on one variable are joined by And from the left, so n:A:B:C nests as (A and B) and C.
TEST_F(ScalarExpr, OperatorsAndCompoundForms) {
  // k + "->" + n[k] over keys(n) is recognised as a whole and becomes KeyValueStrings because n is
  // a node. The same shape over m, which is no graph variable, stays a general ListComprehension
  // with ListAccess on m. In the ordinary form the iterator x is a RowField without a field, while
  // y from outside stays a Var.
  const std::vector<Case> cases = {
      {not_(var("a")), R"(Binary(Xor, Var("a"), Const(BoolV(true))))"},
      {neg(var("x")), R"(Negate(Var("x")))"},
      {is_null(var("x")), R"(IsNull(Var("x")))"},
      {concat(var("a"), lit("b")), R"(Binary(Concat, Var("a"), Const(StringV("b"))))"},
      {has_labels("n", {"A", "B", "C"}),
       R"(Binary(And, Binary(And, Graph(HasLabel { var: "n", label: "A" }), Graph(HasLabel { var: "n", label: "B" })), Graph(HasLabel { var: "n", label: "C" })))"},
      {has_labels("r", {"T"}), "error: Invalid query: label predicate requires a node variable, got relationship 'r'"},
      // A value may hold a node: its labels are read at run time.
      {has_labels("x", {"T"}), R"(Binary(In, Const(StringV("T")), Labels(Var("x"))))"},
      {GeneralOpE{AddLabels{prop("n", "v"), {"T"}}},
       "error: Invalid query: label predicate lhs must be a variable, got n.v"},
      {has_labels("n", {}), "error: Invalid query: label predicate requires at least one label"},
      {CaseE{SCase{var("x"), {When{lit(std::int64_t{1}), lit("a")}}, null()}},
       R"(Case { test: Some(Var("x")), arms: [(Const(IntV(1)), Const(StringV("a")))], else_: Const(NullV) })"},
      // The iterator reads the current element; a nested comprehension over
      // the same name keeps its own references.
      {comprehension("x", var("xs"), gt(var("x"), lit(std::int64_t{0})), mul(var("x"), var("y"))),
       R"(ListComprehension { iterator_alias: "x", source: Var("xs"), condition: Some(Binary(Gt, RowField { alias: "x", field: None }, Const(IntV(0)))), transform: Some(Binary(Mul, RowField { alias: "x", field: None }, Var("y"))) })"},
      {comprehension("k", call("keys", {var("n")}), std::nullopt,
                     add(add(var("k"), lit("->")), at(var("n"), var("k")))),
       R"(Graph(KeyValueStrings { kind: Node, var: "n" }))"},
      {comprehension("k", call("keys", {var("m")}), std::nullopt,
                     add(add(var("k"), lit("->")), at(var("m"), var("k")))),
       R"(ListComprehension { iterator_alias: "k", source: Keys(Var("m")), condition: None, transform: Some(Binary(Add, Binary(Add, RowField { alias: "k", field: None }, Const(StringV("->"))), ListAccess(Var("m"), RowField { alias: "k", field: None }))) })"},
      {ParameterE{"p"}, R"(error: Invalid query: Unsupported expression in WITH/RETURN projection or WHERE: $p)"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.expr), c.expected) << ql::debug_text(c.expr);
}

// Defaults and rewrites show up in the text: range(1, 10) gains the step 1, tail(l) is a slice
// from index 1 with no end, and coalesce(a, b, c) nests to the right as IfNull(a, IfNull(b, c)),
// with a single argument returned unwrapped.
TEST_F(ScalarExpr, FunctionTable) {
  // A supported function can still be refused for its argument: type(n) fails because n is a node,
  // and head(DISTINCT l) because of the DISTINCT flag. In the last size row, the pattern's n
  // carries a correlation to the outer node, whereas m, which is not in scope, carries none.
  const std::vector<Case> cases = {
      {call("ID", {var("n")}), R"(Graph(NodeId { var: "n" }))"},
      {call("id", {var("x")}), R"(EntityId(Var("x")))"},
      {call("id", {lit(std::int64_t{1})}), R"(EntityId(Const(IntV(1))))"},
      {call("id", {}), "error: Invalid query: id() expects exactly 1 argument"},
      {call("type", {var("r")}), R"(Graph(EdgeType { var: "r" }))"},
      {call("type", {var("x")}), R"(Type(Var("x")))"},
      {call("type", {var("n")}), "error: Invalid query: type() requires a relationship variable, got node 'n'"},
      {call("labels", {var("r")}), "error: Invalid query: labels() requires a node variable, got relationship 'r'"},
      {call("keys", {var("m")}), R"(Keys(Var("m")))"},
      {call("properties", {null()}), "Const(NullV)"},
      {call("properties", {map({{"a", lit(std::int64_t{1})}})}), R"(Map([("a", Const(IntV(1)))]))"},
      {call("properties", {var("x")}), R"(Properties(Var("x")))"},
      {call("properties", {lit(std::int64_t{1})}),
       "error: Invalid query: properties() expects a graph variable, map, or null, got 1"},
      {call("toString", {var("n")}), R"(ToString(RuntimeNodeRef("n")))"},
      {call("toLower", {var("s")}), R"(Lower(Var("s")))"},
      {call("lower", {}), "error: Invalid query: toLower()/lower() expects exactly 1 argument"},
      {call("round", {var("v"), lit(std::int64_t{2}), lit(std::int64_t{3})}),
       "error: Invalid query: round() expects 1 or 2 arguments"},
      {call("rand", {var("v")}), "error: Invalid query: rand() expects exactly 0 arguments"},
      {call("range", {lit(std::int64_t{1}), lit(std::int64_t{10})}),
       "Range(Const(IntV(1)), Const(IntV(10)), Const(IntV(1)))"},
      {call("range", {lit(std::int64_t{1})}), "error: Invalid query: range() expects 2 or 3 args, got 1"},
      {call("coalesce", {var("a")}), R"(Var("a"))"},
      {call("coalesce", {var("a"), var("b"), var("c")}), R"(IfNull(Var("a"), IfNull(Var("b"), Var("c"))))"},
      {call("tail", {var("l")}), R"(ListSlice { list: Var("l"), start: Some(Const(IntV(1))), end: None })"},
      {call("__nuxo_any", {var("l")}), R"(Any(Var("l")))"},
      {call("toUpper", {var("s")}),
       R"(error: Invalid query: Unsupported expression in WITH/RETURN projection or WHERE: toUpper(s))"},
      {call("head", {var("l")}, true),
       R"(error: Invalid query: Unsupported expression in WITH/RETURN projection or WHERE: head(DISTINCT l))"},
      {call("size", {PatternComprehensionE{PatternComprehension{std::nullopt, {}, std::nullopt, var("x")}}}),
       "error: Invalid query: pattern predicate must not be empty"},
      {call("size", {PatternComprehensionE{PatternComprehension{
                        std::nullopt, {node_el("n"), rel_el(std::nullopt, {"R"}), node_el("m")}, std::nullopt, var("m")}}}),
       "PatternCount(IRExistsPatternT { elements: [Node { alias: Some(\"n\"), correlation: Some(IRPatternCorrelationT { alias: \"n\", kind: Node, var: \"n\" }), labels: [], props: [] }, Edge { alias: None, correlation: None, direction: Right, types: [\"R\"], range: None, props: [] }, Node { alias: Some(\"m\"), correlation: None, labels: [], props: [] }], where_: None })"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.expr), c.expected) << ql::debug_text(c.expr);
}

// A literal argument is folded into a constant while lowering. A variable or property leaves a
// constructor to run later, with its argument lowered by the usual rules, so n.d arrives as a node
// property read.
TEST_F(ScalarExpr, TemporalCallsFoldOrLower) {
  EXPECT_EQ(lower(call("date", {lit("2020-01-15")})), R"(PropertyConst(Date("2020-01-15")))");
  EXPECT_EQ(lower(call("date", {var("x")})), R"(TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Single(Var("x")) }))");
  EXPECT_EQ(lower(call("date", {prop("n", "d")})),
            R"(TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Single(Graph(Prop { kind: Node, var: "n", key: "d" })) }))");
}

}  // namespace
}  // namespace nuxo::core
