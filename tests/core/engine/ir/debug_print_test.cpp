/*
 * Pins the debug text of lowered expressions, filters, operators, return items and filter
 * placements, down to spacing and quoting. Most tests build values by hand, print them with
 * debug_text and pass the strings with their expected forms to one shared table check. Variables
 * appear in two forms, as names and as slot numbers, and both are printed here. The last tests go
 * beyond printing: placements serve as map keys, and the alias of a return item is read and
 * replaced in place.
 */
#include "core/engine/ir/debug_print.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using E = IRExprT;
using F = IRFilterT;
using O = IROperandT;
using ql::debug_text;

// The helpers build the form that names its variables; trees with slot numbers are written out in
// full where a test needs them.
E var(std::string name) { return E::Var{std::move(name)}; }
// An expression of the analyser, not of the IR: the body of an EXISTS subquery holds analysed
// clauses, so its DELETE needs one of these.
ql::analyzer::ExprE var_e(std::string name) { return ql::analyzer::VarE{std::move(name)}; }
E int_const(std::int64_t v) { return E::Const{IntV{v}}; }
E str_const(std::string v) { return E::Const{StringV{std::move(v)}}; }

// The text is printed before it enters the table, so expressions, filters and return items, which
// have different types, can share one kind of case.
struct Case {
  std::string printed;
  const char* expected;
};

// A mismatch does not stop the loop, so one run reports all the wrong forms of a table. Failures
// point at this line, and the case has to be found by its text.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(c.printed, c.expected);
}

// A whole float keeps its decimal point, so 1.0 cannot be mistaken for the integer 1. In strings
// the double quote and the newline are escaped while the single quote stays as it is. Lists of one
// primitive type print bare elements, but a mixed list prints a full Const around each.
TEST(IRDebugPrint, Literals) {
  expect_cases({
      {debug_text(E(E::Const{NullV{}})), "Const(NullV)"},
      {debug_text(E(E::Const{BoolV{false}})), "Const(BoolV(false))"},
      {debug_text(int_const(-7)), "Const(IntV(-7))"},
      {debug_text(E(E::Const{FloatV{1.0}})), "Const(FloatV(1.0))"},
      {debug_text(E(E::Const{FloatV{0.1}})), "Const(FloatV(0.1))"},
      {debug_text(str_const("it's \"q\"\n")), R"(Const(StringV("it's \"q\"\n")))"},
      {debug_text(E(E::Const{BoolListV{{true, false}}})), "Const(BoolListV([true, false]))"},
      {debug_text(E(E::Const{IntListV{{1, 2}}})), "Const(IntListV([1, 2]))"},
      {debug_text(E(E::Const{FloatListV{{2.0, 0.5}}})), "Const(FloatListV([2.0, 0.5]))"},
      {debug_text(E(E::Const{StringListV{{"a"}}})), R"(Const(StringListV(["a"])))"},
      // A literal list that PrimV cannot hold is a List of Consts.
      {debug_text(E(E::List{{int_const(1), str_const("a")}})), R"(List([Const(IntV(1)), Const(StringV("a"))]))"},
  });
}

// Property values print under their own type names: the integer -3 is Integer(-3) here, where a
// plain constant would be IntV(-3). A missing entry in a list of strings prints as Null, just like
// a null in a generic list. A vector prints its type name alone, so its coordinates, here an
// infinity, do not reach the text.
TEST(IRDebugPrint, PropertyConstants) {
  using types::ListValue;
  using types::PropertyValue;
  // Takes the value by copy so that it can be moved into the node.
  auto print = [](PropertyValue v) { return debug_text(E(E::PropertyConst{std::move(v)})); };
  expect_cases({
      {print(PropertyValue()), "PropertyConst(Null)"},
      {print(PropertyValue(true)), "PropertyConst(Bool(true))"},
      {print(PropertyValue(std::int64_t{-3})), "PropertyConst(Integer(-3))"},
      {print(PropertyValue(2.0)), "PropertyConst(Float(2.0))"},
      {print(PropertyValue(std::string("a\"b"))), R"(PropertyConst(String("a\"b")))"},
      {print(PropertyValue(types::DateValue{types::CivilDate{2020, 1, 31}})), R"(PropertyConst(Date("2020-01-31")))"},
      {print(PropertyValue(ListValue(ListValue::Generic{PropertyValue(std::int64_t{1}), PropertyValue()}))),
       "PropertyConst(List([Integer(1), Null]))"},
      {print(PropertyValue(ListValue(ListValue::Strings{std::string("x"), std::nullopt}))),
       R"(PropertyConst(List([String("x"), Null])))"},
      {print(PropertyValue(types::ByteString{0xAB})), R"(PropertyConst(Bytes("0xAB")))"},
      {print(PropertyValue(types::VectorValue{types::VectorCoordType::F64,
                                              std::vector<double>{std::numeric_limits<double>::infinity()}})),
       "PropertyConst(Vector)"},
  });
}

// The same node kind prints a quoted name in one form and a bare number in the other: Var("x")
// against Var(3). Nodes without content, such as Rand, print as the name alone with no brackets.
TEST(IRDebugPrint, VariablesInBothForms) {
  expect_cases({
      {debug_text(var("x")), R"(Var("x"))"},
      {debug_text(IRExprIdT(IRExprIdT::Var{3})), "Var(3)"},
      {debug_text(E(E::RowField{"row", std::nullopt})), R"(RowField { alias: "row", field: None })"},
      {debug_text(E(E::Graph{GraphRefT::Prop{VarKind::Node, "n", "name"}})),
       R"(Graph(Prop { kind: Node, var: "n", key: "name" }))"},
      {debug_text(IRExprIdT(IRExprIdT::Graph{GraphRef<VarSlot>::Prop{VarKind::Edge, 2, "w"}})),
       R"(Graph(Prop { kind: Edge, var: 2, key: "w" }))"},
      {debug_text(E(E::Graph{GraphRefT::HasLabel{"n", "Person"}})), R"(Graph(HasLabel { var: "n", label: "Person" }))"},
      {debug_text(E(E::Graph{GraphRefT::KeyValueStrings{VarKind::Edge, "r"}})),
       R"(Graph(KeyValueStrings { kind: Edge, var: "r" }))"},
      {debug_text(E(E::RuntimeNodeRef{"n"})), R"(RuntimeNodeRef("n"))"},
      {debug_text(IRExprIdT(IRExprIdT::RuntimePathRef{0})), "RuntimePathRef(0)"},
      {debug_text(E(E::RuntimeNan{})), "RuntimeNan"},
      {debug_text(E(E::Rand{})), "Rand"},
  });
}

// Operands print either by position in parentheses, as in Binary, or with field names in braces,
// as in ListSlice. An optional part that is present is wrapped in Some, and an absent one is None,
// so a slice without an end differs visibly from one with an end.
TEST(IRDebugPrint, CompoundExpressions) {
  // An arm pairs a value to compare with the result for it: when x equals 1, the result is "one".
  std::vector<std::pair<E, E>> arms;
  arms.emplace_back(int_const(1), str_const("one"));
  expect_cases({
      {debug_text(E(E::Binary{IRBinOp::Lt, var("a"), int_const(1)})), R"(Binary(Lt, Var("a"), Const(IntV(1))))"},
      {debug_text(E(E::Map{{{"k", E(E::Const{BoolV{true}})}}})), R"(Map([("k", Const(BoolV(true)))]))"},
      {debug_text(E(E::Case{var("x"), arms, E(E::Const{NullV{}})})),
       R"(Case { test: Some(Var("x")), arms: [(Const(IntV(1)), Const(StringV("one")))], else_: Const(NullV) })"},
      {debug_text(E(E::ListComprehension{"x", var("xs"), std::nullopt,
                                         E(E::Binary{IRBinOp::Add, E(E::RowField{"x", std::nullopt}), int_const(1)})})),
       R"(ListComprehension { iterator_alias: "x", source: Var("xs"), condition: None, )"
       R"(transform: Some(Binary(Add, RowField { alias: "x", field: None }, Const(IntV(1)))) })"},
      {debug_text(E(E::ListSlice{var("l"), int_const(1), std::nullopt})),
       R"(ListSlice { list: Var("l"), start: Some(Const(IntV(1))), end: None })"},
      {debug_text(E(E::DynamicPropertyAccess{var("m"), "k"})),
       R"(DynamicPropertyAccess { value: Var("m"), key: "k" })"},
      {debug_text(E(E::IfNull{var("a"), int_const(0)})), R"(IfNull(Var("a"), Const(IntV(0))))"},
      {debug_text(E(E::Range{int_const(0), int_const(9), int_const(3)})),
       "Range(Const(IntV(0)), Const(IntV(9)), Const(IntV(3)))"},
      {debug_text(E(E::Round{var("v"), std::nullopt})), R"(Round { value: Var("v"), precision: None })"},
      {debug_text(E(E::Substring{var("s"), int_const(0), int_const(2)})),
       R"(Substring { value: Var("s"), start: Const(IntV(0)), length: Some(Const(IntV(2))) })"},
      {debug_text(E(E::Split{var("s"), str_const(",")})), R"(Split(Var("s"), Const(StringV(","))))"},
      {debug_text(E(E::Single{var("bs")})), R"(Single(Var("bs")))"},
  });
}

// The kind says which temporal value is built, and the argument form is printed separately from
// it. A single argument stands in parentheses, the current time carries its clock and an optional
// timezone, a duration between two values carries its unit, and a map prints as key and value
// pairs.
TEST(IRDebugPrint, TemporalConstructors) {
  using A = IRTemporalArgsT;
  expect_cases({
      {debug_text(E(E::TemporalConstructor{{types::TemporalKind::Date, A::Single{str_const("2020-01-01")}}})),
       R"(TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Single(Const(StringV("2020-01-01"))) }))"},
      {debug_text(E(E::TemporalConstructor{{types::TemporalKind::DateTime, A::Current{TemporalClock::Statement,
                                                                                      std::nullopt}}})),
       "TemporalConstructor(IRTemporalConstructorT { kind: DateTime, args: Current { clock: Statement, "
       "timezone: None } })"},
      {debug_text(E(E::TemporalConstructor{{types::TemporalKind::Duration,
                                            A::DurationBetween{types::DurationBetweenUnit::Months, var("a"), var("b")}}})),
       R"(TemporalConstructor(IRTemporalConstructorT { kind: Duration, args: DurationBetween { unit: Months, )"
       R"(lhs: Var("a"), rhs: Var("b") } }))"},
      {debug_text(E(E::TemporalConstructor{{types::TemporalKind::LocalTime, A::Map{{{"hour", int_const(12)}}}}})),
       R"(TemporalConstructor(IRTemporalConstructorT { kind: LocalTime, args: Map([("hour", Const(IntV(12)))]) }))"},
  });
}

// Filters contain expressions and expressions contain filters, so the printers call into each
// other: a pattern count is an expression whose pattern carries a WHERE filter, and a predicate
// can hold an expression as its operand.
TEST(IRDebugPrint, PatternsAndFilters) {
  using P = IRPatternElemT;
  // Read as Cypher this is (a:Person {age: 3})-[:KNOWS*1..]->() WHERE a.x IS NULL, with a tied to
  // the outer node n. The last node and the edge have no alias, and the range has a minimum of 1
  // but no maximum, so None appears at several depths.
  IRExistsPatternT pattern{
      {P::Node{"a", IRPatternCorrelationT{"a", VarKind::Node, "n"}, {"Person"}, {{"age", IntV{3}}}},
       P::Edge{std::nullopt, std::nullopt, EdgeDirection::Right, {"KNOWS"}, RangeSpec{1, std::nullopt}, {}},
       P::Node{std::nullopt, std::nullopt, {}, {}}},
      F(F::Pred{IRPredicateT{O::RowField{"a", "x"}, PropOp::IsNull, std::nullopt}})};
  // The right side of a predicate is optional, so this constant prints inside Some, while IS NULL
  // above prints None.
  F gt = F::Pred{IRPredicateT{O::Prop{VarKind::Node, "n", "age"}, PropOp::Gt, O::Const{IntV{1}}}};
  // A label test has no operator of its own: it is a label operand compared with true.
  F label = F::Pred{IRPredicateT{O::Label{"n", "A"}, PropOp::Eq, O::Const{BoolV{true}}}};
  F bind = F::Pred{IRPredicateT{O::BindCol{"c0"}, PropOp::In, O::Expr{var("xs")}}};
  // An OR without children prints an empty list and stays an OR. The subquery body prints with the
  // analyser's type names, hence VarE. The last case uses slot numbers yet prints the same type
  // name, IRPredicateT, as the named form.
  expect_cases({
      {debug_text(E(E::PatternCount{pattern})),
       R"(PatternCount(IRExistsPatternT { elements: [Node { alias: Some("a"), correlation: )"
       R"(Some(IRPatternCorrelationT { alias: "a", kind: Node, var: "n" }), labels: ["Person"], )"
       R"(props: [("age", IntV(3))] }, Edge { alias: None, correlation: None, direction: Right, types: ["KNOWS"], )"
       R"(range: Some(RangeSpec { min: Some(1), max: None }), props: [] }, Node { alias: None, correlation: None, )"
       R"(labels: [], props: [] }], where_: Some(Pred(IRPredicateT { lhs: RowField { alias: "a", field: Some("x") }, )"
       R"(op: IsNull, rhs: None })) }))"},
      {debug_text(gt),
       R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: "n", key: "age" }, op: Gt, rhs: Some(Const(IntV(1))) }))"},
      {debug_text(F(F::And{{label, F(F::Not{bind})}})),
       R"(And([Pred(IRPredicateT { lhs: Label { var: "n", label: "A" }, op: Eq, rhs: Some(Const(BoolV(true))) }), )"
       R"(Not(Pred(IRPredicateT { lhs: BindCol("c0"), op: In, rhs: Some(Expr(Var("xs"))) }))]))"},
      {debug_text(F(F::Or{{}})), "Or([])"},
      {debug_text(F(F::ExistsSubquery{IRExistsSubqueryT{{ql::analyzer::Clause{ql::analyzer::Delete{{var_e("m")}}}},
                                                        {IRPatternCorrelationT{"m", VarKind::Edge, "r"}}}})),
       R"(ExistsSubquery(IRExistsSubqueryT { body: [Delete([VarE("m")])], correlations: [IRPatternCorrelationT { )"
       R"(alias: "m", kind: Edge, var: "r" }] }))"},
      {debug_text(IRFilterIdT(IRFilterIdT::Pred{
           IRPredicateIdT{IROperandIdT::Label{0, "A"}, PropOp::Ne, IROperandIdT::Const{BoolV{false}}}})),
       R"(Pred(IRPredicateT { lhs: Label { var: 0, label: "A" }, op: Ne, rhs: Some(Const(BoolV(false))) }))"},
  });
}

// Enumerators print as bare names without their type, so they can be appended to an error message
// as they are.
TEST(IRDebugPrint, OperatorsInMessages) {
  EXPECT_EQ("unsupported IRBinOp in outer_global_pred_sql: " + debug_text(IRBinOp::Lt),
            "unsupported IRBinOp in outer_global_pred_sql: Lt");
  EXPECT_EQ(debug_text(PropOp::NotExists), "NotExists");
  EXPECT_EQ(debug_text(VarKind::Edge), "Edge");
  EXPECT_EQ(debug_text(EdgeDirection::Any), "Any");
}

// These items refer to graph variables by slot, while a scalar item holds an expression with named
// variables. Counting rows prints Star with no brackets. The percentile is None for a count and
// Some for percentileCont, here with the fraction 0.5.
TEST(IRDebugPrint, ReturnItems) {
  expect_cases({
      {debug_text(ReturnItem(ReturnItem::NodeProperty{0, "name", "n.name"})),
       R"(NodeProperty { var: 0, key: "name", alias: "n.name" })"},
      {debug_text(ReturnItem(ReturnItem::PathLength{1, "length"})), R"(PathLength { var: 1, alias: "length" })"},
      {debug_text(ReturnItem(ReturnItem::Scalar{var("x"), "x", ScalarPhase::PostAgg})),
       R"(Scalar { expr: Var("x"), alias: "x", phase: PostAgg })"},
      {debug_text(ReturnItem(ReturnItem::Agg{AggItem{AggKind::Count, AggArg::Star{}, std::nullopt, false, "count"}})),
       R"(Agg(AggItem { kind: Count, arg: Star, percentile: None, distinct: false, alias: "count" }))"},
      {debug_text(ReturnItem(ReturnItem::Agg{AggItem{AggKind::PercentileCont, AggArg::NodeProp{1, "age"},
                                                     E(E::Const{FloatV{0.5}}), false, "percentileCont_age"}})),
       R"(Agg(AggItem { kind: PercentileCont, arg: NodeProp { var: 1, key: "age" }, )"
       R"(percentile: Some(Const(FloatV(0.5))), distinct: false, alias: "percentileCont_age" }))"},
      {debug_text(AggArg(AggArg::Expr{var("x")})), R"(Expr(Var("x")))"},
  });
}

// The payload differs by placement: a clause number, a variable name, or nothing at all for the
// global WHERE.
TEST(IRDebugPrint, FilterPlacementsPrintAndKeyMaps) {
  expect_cases({
      {debug_text(FilterPlacement(FilterPlacement::GlobalWhere{})), "GlobalWhere"},
      {debug_text(FilterPlacement(FilterPlacement::OptionalWhere{2})), "OptionalWhere(2)"},
      {debug_text(FilterPlacement(FilterPlacement::PerNodeFilter{"n"})), R"(PerNodeFilter("n"))"},
      {debug_text(FilterPlacement(FilterPlacement::VarLenHopPredicate{0})), "VarLenHopPredicate(0)"},
  });
  // An ordered map needs a consistent less-than over placements of different kinds, with and
  // without a payload.
  std::map<FilterPlacement, int> deferred;
  deferred.emplace(FilterPlacement::PerNodeFilter{"a"}, 1);
  // Same name as the node filter before it, but another kind. If the order looked at the name
  // alone, this insert would be dropped as a duplicate.
  deferred.emplace(FilterPlacement::PerEdgeFilter{"a"}, 2);
  deferred.emplace(FilterPlacement::GlobalWhere{}, 3);
  // Finding 2 and not 1 shows that the kind is part of the key.
  EXPECT_EQ(deferred.at(FilterPlacement::PerEdgeFilter{"a"}), 2);
  // The name is part of the key as well: the node filter stored for a does not answer for b.
  EXPECT_EQ(deferred.count(FilterPlacement::PerNodeFilter{"b"}), 0u);
}

// An aggregate keeps its alias inside the nested AggItem, whereas other items hold it directly,
// and one accessor has to reach both.
TEST(ReturnItemAlias, RenamingChangesOnlyTheAlias) {
  ReturnItem agg = ReturnItem::Agg{AggItem{AggKind::Sum, AggArg::NodeProp{0, "x"}, std::nullopt, false, "sum_x"}};
  EXPECT_EQ(return_item_alias(agg), "sum_x");
  // For an item that can be modified the accessor returns a reference, so the assignment writes
  // into the item itself.
  return_item_alias(agg) = "total";
  // The whole item is compared, so a change to the kind, the argument or the flags during renaming
  // would show up too.
  EXPECT_EQ(debug_text(agg),
            R"(Agg(AggItem { kind: Sum, arg: NodeProp { var: 0, key: "x" }, percentile: None, distinct: false, )"
            R"(alias: "total" }))");
  EXPECT_EQ(return_item_alias(ReturnItem(ReturnItem::EdgeType{2, "type"})), "type");
}

}  // namespace
}  // namespace nuxo::core
