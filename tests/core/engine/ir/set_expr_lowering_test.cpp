// The SET-position expression lowering under its classifiers.
#include "core/engine/ir/set_expr_lowering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/helpers.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// Each expression is lowered twice, so a row shows what changes when only the classifier does.
struct Case {
  ExprE expr;
  std::string never;    // under classify_never
  std::string scoped;   // with n a node and r a relationship
};

// Knowing a variable's kind cuts both ways. type(n) passes under classify_never as a run-time
// Type(Var("n")) but is refused once n is known to be a node. properties(r) goes the other way,
// since it needs a known graph variable and is refused without one. The nested aliases in the
// first row are dropped, leaving the read of n.name.
TEST(SetExprLowering, ClassifierDecidesGraphForms) {
  const NameSet nodes{"n"};
  const NameSet rels{"r"};
  const NameSet none;
  // Captures the local sets by reference, so it can be used only while they are alive. With none
  // as the third set, n and r are the only names it can classify.
  auto scoped = [&](std::string_view name) { return classify_graph_or_path_var(nodes, rels, none, VarName(name)); };
  const std::vector<Case> cases = {
      {as(as(prop("n", "name"), "a"), "b"), R"(RowField { alias: "n", field: Some("name") })",
       R"(Graph(Prop { kind: Node, var: "n", key: "name" }))"},
      {at(var("n"), lit("name")), R"(ListAccess(Var("n"), Const(StringV("name"))))",
       R"(DynamicPropertyAccessExpr { value: Graph(NodeId { var: "n" }), key: Const(StringV("name")) })"},
      {call("toString", {var("n")}), R"(ToString(Var("n")))", R"(ToString(RuntimeNodeRef("n")))"},
      {call("id", {var("n")}), R"(EntityId(Var("n")))", R"(Graph(NodeId { var: "n" }))"},
      {call("type", {var("n")}), R"(Type(Var("n")))", "error: Invalid query: type() expects a relationship variable"},
      {call("labels", {var("r")}), R"(Labels(Var("r")))", "error: Invalid query: labels() expects a node variable"},
      {call("properties", {var("r")}), "error: Invalid query: properties() expects a graph variable, got 'r'",
       R"(Graph(Properties { kind: Edge, var: "r" }))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lowered_text(lower_set_function_call(c.expr, classify_never)), c.never) << ql::debug_text(c.expr);
    EXPECT_EQ(lowered_text(lower_set_function_call(c.expr, scoped)), c.scoped) << ql::debug_text(c.expr);
  }
}

// All rows use classify_never, so variables are plain values and the results depend on form alone.
// coalesce(a, b, c) is built from the right: c is wrapped with b, then with a, giving IfNull(a,
// IfNull(b, c)). A single argument needs no wrapper.
TEST(SetExprLowering, FormsAndRefusals) {
  // One unsupported map value fails the entire map. Unsupported functions are reported as written,
  // so TOUPPER keeps its capitals, while IFNULL is accepted in capitals and, like coalesce,
  // returns a lone argument unchanged.
  const std::vector<std::pair<ExprE, std::string>> cases = {
      {neg(var("x")), R"(Negate(Var("x")))"},
      {not_(var("x")), R"(Binary(Xor, Var("x"), Const(BoolV(true))))"},
      {call("IFNULL", {var("a")}), R"(Var("a"))"},
      {call("coalesce", {var("a"), var("b"), var("c")}), R"(IfNull(Var("a"), IfNull(Var("b"), Var("c"))))"},
      {call("round", {var("v"), lit(std::int64_t{2})}), R"(Round { value: Var("v"), precision: Some(Const(IntV(2))) })"},
      {call("range", {lit(std::int64_t{1})}), "error: Invalid query: range() expects 2 or 3 args, got 1"},
      {call("TOUPPER", {var("s")}), "error: Invalid query: Unsupported function in SET expression: TOUPPER"},
      {call("count", {var("s")}), "error: Invalid query: Unsupported function in SET expression: count"},
      {call("date", {lit("2020-01-01")}), R"(PropertyConst(Date("2020-01-01")))"},
      {call("properties", {lit("a")}),
       R"(error: Invalid query: properties() expects a graph variable, map, or null, got 'a')"},
      {prop(map({{"k", lit(std::int64_t{1})}}), "k"),
       R"(DynamicPropertyAccess { value: Map([("k", Const(IntV(1)))]), key: "k" })"},
      {map({{"a", lit(std::int64_t{1})}, {"b", PatternPredicateE{}}}),
       "error: Invalid query: Unsupported expression in SET: "},
      {call("head", {var("l")}, true),
       R"(error: Invalid query: Unsupported expression in SET: head(DISTINCT l))"},
      // The count is checked before an argument is looked at; coalesce
      // lowers its last argument first.
      {call("head", {ParameterE{"a"}, ParameterE{"b"}}), "error: Invalid query: head() expects exactly 1 argument"},
      {call("coalesce", {ParameterE{"a"}, ParameterE{"b"}}), R"(error: Invalid query: Unsupported expression in SET: $b)"},
  };
  for (const auto& [expr, expected] : cases) {
    EXPECT_EQ(lowered_text(lower_set_function_call(expr, classify_never)), expected) << ql::debug_text(expr);
  }
}

}  // namespace
}  // namespace nuxo::core
