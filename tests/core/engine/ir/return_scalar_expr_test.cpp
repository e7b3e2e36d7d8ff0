// The scalar lowering of RETURN/WITH items: where it differs from the
// staged one (unary minus, path variables, its own messages).
#include "core/engine/ir/return_scalar_expr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// expected is either the full debug text of the lowered expression or "error: " followed by the
// query error, so accepted and refused inputs share one table and one comparison.
struct Case {
  ExprE expr;
  std::string expected;
};

// How a name is declared decides the form. For length, the path p gives a graph read, the node n
// is refused at lowering, and the undeclared x passes through as Var("x") under a run-time
// operator. A bare p stays Var("p"), but as an argument of toString it becomes
// RuntimePathRef("p").
TEST(ReturnScalarExpr, Cases) {
  const NameSet nodes{"n"};
  const NameSet rels{"r"};
  const NameSet paths{"p"};
  // Names left out of all three sets, such as x, q and xs, are lowered as plain Var references.
  const ReturnScope scope{nodes, rels, paths};
  // TOLOWER is matched despite its capitals, and the arity message uses a fixed spelling,
  // toLower()/lower(). An empty argument list is not always an error, since coalesce() is the null
  // constant while head() is refused. id(null) likewise becomes the null constant, whereas id(1)
  // keeps an EntityId over the constant 1.
  const std::vector<Case> cases = {
      {neg(var("x")), R"(Negate(Var("x")))"},
      {var("p"), R"(Var("p"))"},
      {call("toString", {var("p")}), R"(ToString(RuntimePathRef("p")))"},
      {call("toInteger", {var("r")}), R"(ToInteger(RuntimeEdgeRef("r")))"},
      {call("nodes", {var("p")}), R"(Graph(PathNodes { var: "p" }))"},
      {call("relationships", {var("q")}), R"(PathRels(Var("q")))"},
      {call("length", {var("p")}), R"(Graph(PathLength { var: "p" }))"},
      {call("length", {var("n")}), "error: Invalid query: length() requires a path variable, got 'n'"},
      // Of a computed value: checked to be a path when it runs.
      {call("length", {var("x")}), R"(PathLength(Var("x")))"},
      {call("type", {var("p")}), "error: Invalid query: type() requires a relationship variable, got path 'p'"},
      {call("labels", {var("p")}), "error: Invalid query: labels() requires a node variable, got path 'p'"},
      {call("labels", {var("x")}), R"(Labels(Var("x")))"},
      {call("id", {var("p")}), "error: Invalid query: id() requires a graph variable, got 'p'"},
      {call("id", {var("x")}), R"(EntityId(Var("x")))"},
      {call("id", {lit(std::int64_t{1})}), R"(EntityId(Const(IntV(1))))"},
      {call("id", {ValueE{NullV{}}}), "Const(NullV)"},
      {call("coalesce", {}), "Const(NullV)"},
      {call("head", {}), "error: Invalid query: head() expects 1 arg, got 0"},
      {call("substring", {var("s")}), "error: Invalid query: substring() expects 2 or 3 args, got 1"},
      {call("rand", {var("s")}), "error: Invalid query: rand() expects 0 args, got 1"},
      {call("TOLOWER", {var("s"), var("t")}), "error: Invalid query: toLower()/lower() expects 1 arg, got 2"},
      {call("ifnull", {var("a"), var("b")}),
       R"(error: Invalid query: Unsupported builtin scalar expression in RETURN/WITH: ifnull(a, b))"},
      {has_labels("r", {"T"}), "error: Invalid query: label predicate requires a node variable, got 'r'"},
      {has_labels("p", {"A"}), "error: Invalid query: label predicate requires a graph variable, got 'p'"},
      {GeneralOpE{PropertyAccess{var("x"), lit(std::int64_t{1})}},
       "error: Invalid query: property access rhs must be Var or String, got 1"},
      {prop(call("startNode", {var("r")}), "since"), R"(Graph(StartNodeProp { var: "r", key: "since" }))"},
      {prop(call("startNode", {var("n")}), "since"),
       R"(error: Invalid query: Unsupported builtin scalar expression in RETURN/WITH: startNode(n))"},
      // A comprehension iterator named like a graph variable hides it: the
      // body reads the element.
      {comprehension("n", var("xs"), std::nullopt, var("n")),
       R"(ListComprehension { iterator_alias: "n", source: Var("xs"), condition: None, transform: Some(RowField { alias: "n", field: None }) })"},
  };
  // EXPECT_EQ does not stop the loop, so the source expression is streamed to tell which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(lowered_text(lower_return_scalar_expr(c.expr, scope)), c.expected) << ql::debug_text(c.expr);
}

}  // namespace
}  // namespace nuxo::core
