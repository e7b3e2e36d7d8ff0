/*
 * Checks how variable names inside IR expressions, operands and filters are replaced by numeric
 * slots. With a single name map, a lenient and a strict resolver are compared to show where a
 * missing name falls back and where it is an error. With one map per kind of variable, a reference
 * check words the complaint and the filter resolver returns the same words as a query error. The
 * rest covers the strict filter conversion and the gathering of the names a filter uses.
 */
#include "core/engine/ir/symbol_resolution.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/ir/debug_print.h"
#include "core/engine/ir/filter_conversion.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::lowered_text;
using E = IRExprT;
using G = GraphRefT;
using O = IROperandT;
using F = IRFilterT;

F pred(O lhs, PropOp op, O rhs) { return F::Pred{IRPredicateT{std::move(lhs), op, std::move(rhs)}}; }

TEST(SymbolResolution, OneMapLenientAndStrict) {
  const NameMap names{{"n", 0}, {"r", 1}};
  // A property of a name the map lacks reads an outer row's field, in both modes.
  E outer_prop = E::Graph{G::Prop{VarKind::Node, "u", "name"}};
  EXPECT_EQ(lowered_text(resolve_filter_sym(outer_prop, names)), R"(RowField { alias: "u", field: Some("name") })");
  EXPECT_EQ(lowered_text(resolve_expr_strict(outer_prop, names)), R"(RowField { alias: "u", field: Some("name") })");
  // A missing scalar is slot 0 on the lenient side and an internal error on the strict one.
  EXPECT_EQ(lowered_text(resolve_filter_sym(E::Var{"x"}, names)), "Var(0)");
  EXPECT_EQ(lowered_text(resolve_expr_strict(E::Var{"x"}, names)),
            "error: Internal error: missing scalar var id in resolve_expr_strict: 'x'");
  // A start-node property is looked up through its relationship, so q is reported as a missing
  // edge. It has no row-field fallback, unlike a plain property.
  EXPECT_EQ(lowered_text(resolve_expr_strict(E::Graph{G::StartNodeProp{"q", "name"}}, names)),
            "error: Internal error: missing edge var id in resolve_graph_strict: 'q'");
  EXPECT_EQ(lowered_text(resolve_expr_strict(E::Graph{G::NodeId{"q"}}, names)),
            "error: Internal error: missing node var id in resolve_graph_strict: 'q'");
  EXPECT_EQ(lowered_text(resolve_filter_sym(E::Graph{G::PathLength{"p"}}, names)),
            "error: Internal error: path graph expressions are not supported in resolve_filter_sym");
  // A comprehension keeps its iterator; its parts are converted.
  E comp = E::ListComprehension{"x", E(E::Graph{G::Prop{VarKind::Node, "n", "tags"}}),
                                E(E::Binary{IRBinOp::Gt, E(E::RowField{"x", std::nullopt}), E(E::Const{IntV{1}})}), std::nullopt};
  // Only n becomes a slot. The iterator x is not in the map, yet the strict resolver accepts it
  // because it stays a name.
  EXPECT_EQ(lowered_text(resolve_expr_strict(comp, names)),
            R"(ListComprehension { iterator_alias: "x", source: Graph(Prop { kind: Node, var: 0, key: "tags" }), )"
            R"(condition: Some(Binary(Gt, RowField { alias: "x", field: None }, Const(IntV(1)))), transform: None })");
}

TEST(SymbolResolution, GlobalOperandsAndReferenceCheck) {
  // Each non-empty map starts at 0, so a slot means something only together with its kind.
  const NameMap nodes{{"n", 0}};
  const NameMap rels{{"r", 0}};
  const NameMap paths;
  const NameMap scalars{{"u", 0}};
  const VarScopes scopes{nodes, rels, paths, scalars};
  EXPECT_EQ(lowered_text(resolve_filter_sym_global_with_unwind(O::Prop{VarKind::Edge, "r", "w"}, scopes)),
            R"(Prop { kind: Edge, var: 0, key: "w" })");
  // u is a scalar, so the property is read as a field of a row value even though the operand says
  // Node.
  EXPECT_EQ(lowered_text(resolve_filter_sym_global_with_unwind(O::Prop{VarKind::Node, "u", "w"}, scopes)),
            R"(RowField { alias: "u", field: Some("w") })");
  // r exists only as a relationship, so asking for it as a node is an error.
  EXPECT_EQ(lowered_text(resolve_filter_sym_global_with_unwind(O::Prop{VarKind::Node, "r", "w"}, scopes)),
            "error: Internal error: resolve_filter_sym_global_with_unwind: unknown var 'r' (kind=Node)");

  F unknown = F::And{{pred(O::Prop{VarKind::Node, "n", "x"}, PropOp::Eq, O::Const{IntV{1}}),
                      pred(O::Prop{VarKind::Node, "m", "w"}, PropOp::Eq, O::Const{IntV{1}})}};
  // The first conjunct is valid, so the message proves that the walk reaches the second.
  EXPECT_EQ(check_global_filter_refs(unknown, scopes), "Unknown variable 'm' in WHERE expression");
  EXPECT_EQ(lowered_text(resolve_global_filter(unknown, scopes)), "error: Invalid query: Unknown variable 'm' in WHERE expression");
  // u is known, but only as a scalar, and a label test needs a node.
  EXPECT_EQ(check_global_filter_refs(pred(O::Label{"u", "L"}, PropOp::Eq, O::Const{BoolV{true}}), scopes),
            "Unknown node var 'u' in WHERE label predicate");
  EXPECT_EQ(check_global_filter_refs(pred(O::RowField{"v", "k"}, PropOp::Eq, O::Const{BoolV{true}}), scopes),
            "Unknown row var 'v' in WHERE expression");
  // No value means no complaint. The BindCol name z is in none of the maps and is still not
  // reported.
  EXPECT_EQ(check_global_filter_refs(pred(O::Prop{VarKind::Node, "u", "k"}, PropOp::Eq, O::BindCol{"z"}), scopes),
            std::nullopt);
}

TEST(FilterConversion, AccStrictAndNames) {
  const NameMap names{{"n", 0}};
  F f = pred(O::Prop{VarKind::Node, "n", "x"}, PropOp::Eq, O::Prop{VarKind::Node, "m", "y"});
  EXPECT_EQ(lowered_text(acc_strict(f, names)),
            R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "x" }, op: Eq, rhs: Some(RowField { alias: "m", field: Some("y") }) }))");
  // A label has no row-field form to fall back on, unlike the property of m above.
  EXPECT_EQ(lowered_text(acc_strict(pred(O::Label{"q", "L"}, PropOp::Eq, O::Const{BoolV{true}}), names)),
            "error: Internal error: missing var id in acc_strict (Label): q");
  // a occurs in both conjuncts but is listed once.
  F both = F::And{{pred(O::Prop{VarKind::Node, "a", "x"}, PropOp::Eq, O::Prop{VarKind::Node, "b", "y"}),
                   pred(O::Label{"a", "L"}, PropOp::Eq, O::Const{BoolV{true}})}};
  EXPECT_EQ(collect_filter_var_names(both), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace nuxo::core
