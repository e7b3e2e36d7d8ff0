// Reference checks, name-to-slot resolution and renaming of IR expressions.
#include "core/engine/ir/var_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/ir/expr_rewrite.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using E = IRExprT;
using G = GraphRefT;

E var(std::string name) { return E::Var{std::move(name)}; }
// Takes the kind separately from the name so that a test can build a property whose kind disagrees
// with the scope holding that name.
E prop(VarKind kind, std::string v, std::string key) { return E::Graph{G::Prop{kind, std::move(v), std::move(key)}}; }

// One name table per kind, with no name in two of them. Slots are counted per table, so n, r, p
// and x all have slot 0 and a resolved reference is told apart by its kind as well as its number.
class VarResolution : public ::testing::Test {
 protected:
  NameMap nodes_{{"n", 0}, {"m", 1}};
  NameMap rels_{{"r", 0}};
  NameMap paths_{{"p", 0}};
  NameMap scalars_{{"x", 0}, {"q", 1}};
  // Declared last because members are initialised in declaration order and this one is built from
  // the four maps above.
  VarScopes scopes_{nodes_, rels_, paths_, scalars_};
};

// The scopes decide the final form, not the form the expression was built in: a path name under
// PathNodes becomes the Graph form, and a scalar under the Graph form becomes PathNodes over a
// Var. RowField names, such as the iterator v, stay as text since they have no slot. Failures here
// read as internal errors.
TEST_F(VarResolution, ResolvesEveryReferenceToItsSlot) {
  const std::vector<std::pair<E, std::string>> cases = {
      {var("q"), "Var(1)"},
      {E::RuntimeEdgeRef{"r"}, "RuntimeEdgeRef(0)"},
      // A property built for the other kind takes the kind of the scope
      // that holds the name; one of a scalar reads its row field.
      {prop(VarKind::Node, "r", "age"), R"(Graph(Prop { kind: Edge, var: 0, key: "age" }))"},
      {prop(VarKind::Node, "x", "age"), R"(RowField { alias: "x", field: Some("age") })"},
      {E::Graph{G::Keys{VarKind::Edge, "m"}}, "Graph(Keys { kind: Node, var: 1 })"},
      {E::PathNodes{var("p")}, "Graph(PathNodes { var: 0 })"},
      {E::PathRels{var("q")}, "PathRels(Var(1))"},
      {E::Graph{G::PathNodes{"x"}}, "PathNodes(Var(0))"},
      {E::Binary{IRBinOp::Add, var("x"), E(E::Graph{G::NodeId{"m"}})}, "Binary(Add, Var(0), Graph(NodeId { var: 1 }))"},
      {E::ListComprehension{"v", var("x"), std::nullopt, E(E::RowField{"v", std::nullopt})},
       R"(ListComprehension { iterator_alias: "v", source: Var(0), condition: None, transform: Some(RowField { alias: "v", field: None }) })"},
      {var("zz"), "error: Internal error: Unknown scalar var 'zz' in WHERE expression"},
      {E::Graph{G::StartNodeProp{"n", "k"}}, "error: Internal error: Unknown edge var 'n' in startNode().k"},
      // length() of a scalar reads the path it holds, checked when it runs.
      {E::Graph{G::PathLength{"x"}}, "PathLength(Var(0))"},
      {E::PathLength{var("p")}, "Graph(PathLength { var: 0 })"},
      {E::Graph{G::PathLength{"zz"}}, "error: Internal error: Unknown path var 'zz' in length()"},
  };
  // lowered_text prints either the resolved tree or the error, so both kinds of case share one
  // table.
  for (const auto& [expr, expected] : cases) EXPECT_EQ(lowered_text(resolve_vars(expr, scopes_)), expected);
}

// The check returns no tree, just ok or an error worded for the query's author. Operands are
// visited left to right, so zz + yy reports zz. In the third case the iterator v is accepted in
// both the condition and the transform.
TEST_F(VarResolution, ChecksReportTheFirstUnknownName) {
  const std::vector<std::pair<E, std::string>> cases = {
      {prop(VarKind::Node, "x", "a"), "ok"},
      {E::PathNodes{var("q")}, "ok"},
      {E::ListComprehension{"v", var("x"), E(E::RowField{"v", std::nullopt}), var("v")}, "ok"},
      {E::Binary{IRBinOp::Add, var("zz"), var("yy")}, "error: Invalid query: Unknown scalar var 'zz' in expression"},
      {prop(VarKind::Node, "zz", "a"), "error: Invalid query: Unknown var 'zz' in graph property expression"},
      {E::RowField{"zz", "a"}, "error: Invalid query: Unknown row var 'zz' in expression"},
      {E::Graph{G::EdgeType{"n"}}, "error: Invalid query: Unknown edge var 'n' in graph expression"},
      {E::PathRels{var("zz")}, "error: Invalid query: Unknown path var 'zz' in relationships()"},
      {E::Graph{G::PathLength{"q"}}, "ok"},
      {E::Graph{G::PathLength{"zz"}}, "error: Invalid query: Unknown path var 'zz' in length()"},
      // The iterator is known in the condition only, not in the source.
      {E::ListComprehension{"v", var("v"), std::nullopt, std::nullopt},
       "error: Invalid query: Unknown scalar var 'v' in expression"},
  };
  for (const auto& [expr, expected] : cases) EXPECT_EQ(lowered_text(check_expr_vars(expr, scopes_)), expected);
}

// Covers a bare variable, graph forms and a row field in one list. Property keys and field names
// are not variables and stay as they are; c has no entry in the map and is kept too.
TEST(VarRenaming, RenamesEveryNameCarryingForm) {
  const RenameMap renames{{"a", "b"}};
  const E renamed = rewrite_filter_expr_vars(
      E::List{{var("a"), prop(VarKind::Node, "a", "x"), E(E::Graph{G::NodeId{"a"}}), E(E::Graph{G::Labels{"a"}}),
               E(E::RowField{"a", "f"}), var("c")}},
      renames);
  EXPECT_EQ(ql::debug_text(renamed),
            R"(List([Var("b"), Graph(Prop { kind: Node, var: "b", key: "x" }), Graph(NodeId { var: "b" }), )"
            R"(Graph(Labels { var: "b" }), RowField { alias: "b", field: Some("f") }, Var("c")]))");
}

// Rebasing puts a key onto an access to a whole row value. If the access already names a field,
// the key has to apply to that field's value, so it is wrapped in a dynamic access; a field called
// "value" gets no special treatment.
TEST(VarRenaming, RebaseAndNameTests) {
  EXPECT_EQ(ql::debug_text(rebase_self_value_access(E::RowField{"m", std::nullopt}, "k")),
            R"(RowField { alias: "m", field: Some("k") })");
  EXPECT_EQ(ql::debug_text(rebase_self_value_access(E::RowField{"m", "x"}, "k")),
            R"(DynamicPropertyAccess { value: RowField { alias: "m", field: Some("x") }, key: "k" })");
  EXPECT_EQ(ql::debug_text(rebase_self_value_access(E::RowField{"m", "value"}, "k")),
            R"(DynamicPropertyAccess { value: RowField { alias: "m", field: Some("value") }, key: "k" })");
  // The result is true when the expression names no variable: 1 + 2 gives true, x or the id of n
  // gives false. Read it that way round in a condition.
  EXPECT_TRUE(referenced_vars(E::Binary{IRBinOp::Add, E(E::Const{IntV{1}}), E(E::Const{IntV{2}})}));
  EXPECT_FALSE(referenced_vars(var("x")));
  EXPECT_FALSE(referenced_vars(E::Graph{G::NodeId{"n"}}));
  const std::vector<std::string> only_l{"l"};
  const E comp = E::ListComprehension{
      "x", var("l"), std::nullopt, E(E::Binary{IRBinOp::Add, var("x"), E(E::Const{IntV{1}})})};
  // The iterator x is bound by the comprehension itself and does not count, which leaves l as the
  // one outside name.
  EXPECT_TRUE(expr_uses_only_names(comp, only_l));
}

// A free Var of the given name becomes a whole-value RowField. The nested comprehension binds x
// again: its source is evaluated outside that binding and is rewritten, its transform is inside
// and keeps Var x. The RuntimeNodeRef of the same name is left alone.
TEST(IteratorRewrite, RebindsOnlyTheFreeIterator) {
  const E inner = E::ListComprehension{"x", var("x"), std::nullopt, var("x")};
  const E rewritten = rewrite_expr_tree(E::List{{E(E::Binary{IRBinOp::Add, var("x"), var("y")}), inner,
                                                 E(E::RuntimeNodeRef{"x"})}},
                                        "x");
  EXPECT_EQ(ql::debug_text(rewritten),
            R"(List([Binary(Add, RowField { alias: "x", field: None }, Var("y")), )"
            R"(ListComprehension { iterator_alias: "x", source: RowField { alias: "x", field: None }, )"
            R"(condition: None, transform: Some(Var("x")) }, RuntimeNodeRef("x")]))");
}

}  // namespace
}  // namespace nuxo::core
