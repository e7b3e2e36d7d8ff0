#include "ql/analyzer/expression_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/analysis_fixture.h"

namespace nuxo::ql::analyzer {
namespace {

using namespace syntax::builders;
using syntax::Expression;
using syntax::InfixOperator;
using syntax::PrefixOperator;
using testing::analyse;

constexpr std::uint64_t kTwoTo63 = std::uint64_t{1} << 63;

Expression op(InfixOperator o, Expression a, Expression b) { return infix(o, std::move(a), std::move(b)); }
Expression neg(Expression e) { return prefix(PrefixOperator::Minus, std::move(e)); }
Expression i(std::uint64_t v) { return int_lit(v); }
Expression f(double v) { return float_lit(v); }
Expression s(std::string v) { return str_lit(std::move(v)); }

struct Case {
  const char* written;
  Expression expression;
  std::string expr;  // the debug form; empty: not checked
  std::string kind;
  std::vector<std::string> findings = {};
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    auto got = analyse(c.expression);
    if (!c.expr.empty()) {
      EXPECT_EQ(got.expr, c.expr);
    }
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.findings, c.findings);
  }
}

const std::string kIntNone = "Atomic(Integer(None))";
const std::string kBoolNone = "Atomic(Bool(None))";
const std::string kTrue = "Atomic(Bool(Some(true)))";
const std::string kFalse = "Atomic(Bool(Some(false)))";
const std::string kIntOverflow = "Integer numeric overflow";

TEST(ExpressionAnalysis, LiteralsListsMapsAndAtoms) {
  std::vector<Case> cases;
  cases.push_back({"[1, 2, 3]", list_of(vec<Expression>(i(1), i(2), i(3))), "ValueE(IntListV([1, 2, 3]))", "List"});
  cases.push_back({"[1, -2, 3]", list_of(vec<Expression>(i(1), neg(i(2)), i(3))), "ValueE(IntListV([1, -2, 3]))",
                   "List"});
  cases.push_back({"[]", list_of({}), "ListE(ListV([]))", "List"});
  cases.push_back({"[1, 2.5]", list_of(vec<Expression>(i(1), f(2.5))),
                   "ListE(ListV([ValueE(IntV(1)), ValueE(FloatV(2.5))]))", "List"});
  cases.push_back({"[null, 1]", list_of(vec<Expression>(null_lit(), i(1))),
                   "ListE(ListV([ValueE(NullV), ValueE(IntV(1))]))", "List"});
  cases.push_back({"['a', 'b']", list_of(vec<Expression>(s("a"), s("b"))), R"(ValueE(StringListV(["a", "b"])))",
                   "List"});
  cases.push_back({"[true, false]", list_of(vec<Expression>(bool_lit(true), bool_lit(false))),
                   "ValueE(BoolListV([true, false]))", "List"});
  cases.push_back({"[0.5, -1.0]", list_of(vec<Expression>(f(0.5), neg(f(1.0)))),
                   "ValueE(FloatListV([0.5, -1.0]))", "List"});
  cases.push_back({"{a: 1, b: 2, a: 3}", map_of(vec<syntax::MapEntry>(entry("a", i(1)), entry("b", i(2)), entry("a", i(3)))),
                   R"(MapE([("a", ValueE(IntV(1))), ("b", ValueE(IntV(2))), ("a", ValueE(IntV(3)))]))", "Map",
                   {"Duplicate map key"}});
  cases.push_back({"$p", param("p"), R"(ParameterE("p"))", "Dyn"});
  cases.push_back({"((1))", paren(paren(i(1))), "ValueE(IntV(1))", "Atomic(Integer(Some(1)))"});
  cases.push_back({"x", var("x"), R"(VarE("x"))", "Dyn", {"No such variable: 'x'"}});
  cases.push_back({"'it''s'", s("it's"), R"(ValueE(StringV("it's")))", R"(Atomic(String(Some("it's"))))"});
  cases.push_back({"null", null_lit(), "ValueE(NullV)", "Atomic(Null)"});
  cases.push_back({"9223372036854775807", i(9223372036854775807u), "ValueE(IntV(9223372036854775807))",
                   "Atomic(Integer(Some(9223372036854775807)))"});
  cases.push_back({"9223372036854775808", i(kTwoTo63), "fatal: IntegerOverflow: Integer is larger than i64::MAX", ""});
  cases.push_back({"[1, 18446744073709551615]", list_of(vec<Expression>(i(1), i(18446744073709551615u))),
                   "fatal: IntegerOverflow: Integer is larger than i64::MAX", ""});
  check(cases);
}

TEST(ExpressionAnalysis, IntegerFolding) {
  std::vector<Case> cases;
  auto fold = [&](const char* written, Expression e, std::string kind, std::vector<std::string> findings = {}) {
    cases.push_back({written, std::move(e), "", std::move(kind), std::move(findings)});
  };
  fold("1 + 2", op(InfixOperator::Add, i(1), i(2)), "Atomic(Integer(Some(3)))");
  fold("1 / 0", op(InfixOperator::Divide, i(1), i(0)), kIntNone, {"Integer division by zero"});
  fold("7 % 0", op(InfixOperator::Modulo, i(7), i(0)), kIntNone, {"Integer modulo by zero"});
  fold("9223372036854775807 + 1", op(InfixOperator::Add, i(9223372036854775807u), i(1)), kIntNone, {kIntOverflow});
  fold("-9223372036854775808 - 1", op(InfixOperator::Subtract, neg(i(kTwoTo63)), i(1)), kIntNone, {kIntOverflow});
  fold("4294967296 * 4294967296", op(InfixOperator::Multiply, i(4294967296u), i(4294967296u)), kIntNone,
       {kIntOverflow});
  fold("2 ^ 63", op(InfixOperator::Power, i(2), i(63)), kIntNone, {kIntOverflow});
  fold("2 ^ 62", op(InfixOperator::Power, i(2), i(62)), "Atomic(Integer(Some(4611686018427387904)))");
  fold("-2 ^ 63", op(InfixOperator::Power, neg(i(2)), i(63)), "Atomic(Integer(Some(-9223372036854775808)))");
  fold("2 ^ -1", op(InfixOperator::Power, i(2), neg(i(1))), kIntNone, {kIntOverflow});
  fold("1 ^ 4294967296", op(InfixOperator::Power, i(1), i(4294967296u)), kIntNone, {kIntOverflow});
  fold("1 ^ 4294967295", op(InfixOperator::Power, i(1), i(4294967295u)), "Atomic(Integer(Some(1)))");
  fold("0 ^ 0", op(InfixOperator::Power, i(0), i(0)), "Atomic(Integer(Some(1)))");
  fold("-9223372036854775808 / -1", op(InfixOperator::Divide, neg(i(kTwoTo63)), neg(i(1))), kIntNone,
       {kIntOverflow});
  fold("-9223372036854775808 % -1", op(InfixOperator::Modulo, neg(i(kTwoTo63)), neg(i(1))), kIntNone,
       {kIntOverflow});
  fold("-7 / 2", op(InfixOperator::Divide, neg(i(7)), i(2)), "Atomic(Integer(Some(-3)))");
  fold("-7 % 2", op(InfixOperator::Modulo, neg(i(7)), i(2)), "Atomic(Integer(Some(-1)))");
  fold("x / 0 (x unknown)", op(InfixOperator::Divide, param("x"), i(0)), kIntNone);
  check(cases);
}

TEST(ExpressionAnalysis, RealFoldingOnlyWarns) {
  std::vector<Case> cases;
  cases.push_back({"1.0 / 0.0", op(InfixOperator::Divide, f(1.0), f(0.0)), "", "Atomic(Real(Some(NaN)))",
                   {"Real divide by zero"}});
  cases.push_back({"1.0 % 0.0", op(InfixOperator::Modulo, f(1.0), f(0.0)), "", "Atomic(Real(Some(NaN)))",
                   {"Real modulo by zero"}});
  cases.push_back({"0.0 / 2.0", op(InfixOperator::Divide, f(0.0), f(2.0)), "", "Atomic(Real(Some(0.0)))"});
  cases.push_back({"1e308 * 10.0", op(InfixOperator::Multiply, f(1e308), f(10.0)), "", "Atomic(Real(Some(inf)))",
                   {"Real numeric overflow"}});
  cases.push_back({"-7.5 % 2.0", op(InfixOperator::Modulo, neg(f(7.5)), f(2.0)), "", "Atomic(Real(Some(-1.5)))"});
  check(cases);
}

TEST(ExpressionAnalysis, UnaryMinus) {
  std::vector<Case> cases;
  cases.push_back({"-9223372036854775808", neg(i(kTwoTo63)), "ValueE(IntV(-9223372036854775808))",
                   "Atomic(Integer(Some(-9223372036854775808)))"});
  cases.push_back({"-(9223372036854775808)", neg(paren(i(kTwoTo63))),
                   "fatal: IntegerOverflow: Integer is larger than i64::MAX", ""});
  // The negation of the smallest integer does not exist: refused, never
  // wrapped to itself.
  cases.push_back({"-(-9223372036854775808)", neg(paren(neg(i(kTwoTo63)))),
                   "ArithmeticE(Neg(ValueE(IntV(-9223372036854775808))))", kIntNone, {kIntOverflow}});
  cases.push_back({"-1.5", neg(f(1.5)), "ValueE(FloatV(-1.5))", "Atomic(Real(Some(-1.5)))"});
  cases.push_back({"-(2)", neg(paren(i(2))), "ValueE(IntV(-2))", "Atomic(Integer(Some(-2)))"});
  cases.push_back({"-x", neg(var("x")), R"(ArithmeticE(Neg(VarE("x"))))", "Dyn", {"No such variable: 'x'"}});
  cases.push_back({"+5", prefix(PrefixOperator::Plus, i(5)), "ValueE(IntV(5))", "Atomic(Integer(Some(5)))"});
  cases.push_back({"-'a'", neg(s("a")), "", "Dyn",
                   {R"(expected: [Atomic(Real(None)), Atomic(Integer(None))], got: Atomic(String(Some("a"))))"}});
  cases.push_back({"NOT true", prefix(PrefixOperator::Not, bool_lit(true)), "BooleanOpE(Not(ValueE(BoolV(true))))",
                   kFalse});
  cases.push_back({"NOT 1", prefix(PrefixOperator::Not, i(1)), "", kBoolNone,
                   {"expected: [Atomic(Bool(None))], got: Atomic(Integer(Some(1)))"}});
  check(cases);
}

TEST(ExpressionAnalysis, KindMismatchesAreWarnings) {
  std::vector<Case> cases;
  cases.push_back({"1 + 2.0", op(InfixOperator::Add, i(1), f(2.0)), "", kIntNone,
                   {"expected: [Atomic(Integer(None))], got: Atomic(Real(Some(2.0)))"}});
  cases.push_back({"'a' + 'b'", op(InfixOperator::Add, s("a"), s("b")),
                   R"(ArithmeticE(Plus(ValueE(StringV("a")), ValueE(StringV("b")))))", "Dyn",
                   {R"(expected: [Atomic(Real(None)), Atomic(Integer(None))], got: Atomic(String(Some("a"))))",
                    R"(expected: [Atomic(Real(None)), Atomic(Integer(None))], got: Atomic(String(Some("b"))))"}});
  cases.push_back({"1 = 1.0", op(InfixOperator::Equal, i(1), f(1.0)), "", kBoolNone,
                   {"expected: [Atomic(Integer(None))], got: Atomic(Real(Some(1.0)))"}});
  cases.push_back({"true AND null", op(InfixOperator::And, bool_lit(true), null_lit()), "", kBoolNone,
                   {"expected: [Atomic(Bool(None))], got: Atomic(Null)"}});
  cases.push_back({"1 OR true (rhs not examined)", op(InfixOperator::Or, i(1), i(2)), "", kBoolNone,
                   {"expected: [Atomic(Bool(None))], got: Atomic(Integer(Some(1)))"}});
  cases.push_back({"[1] = 1", op(InfixOperator::Equal, list_of(vec<Expression>(i(1))), i(1)), "", kBoolNone,
                   {"expected: [Node, Edge, Atomic(Integer(None)), Atomic(Real(None)), Atomic(String(None)), "
                    "Atomic(Bool(None))], got: List"}});
  cases.push_back({"$p = [1]", op(InfixOperator::Equal, param("p"), list_of(vec<Expression>(i(1)))), "", kBoolNone,
                   {"expected: [Node, Edge, Atomic(Integer(None)), Atomic(Real(None)), Atomic(String(None)), "
                    "Atomic(Bool(None))], got: List"}});
  cases.push_back({"true < 1", op(InfixOperator::LessThan, bool_lit(true), i(1)), "", kBoolNone,
                   {"expected: [Atomic(Integer(None)), Atomic(Real(None)), Atomic(String(None))], "
                    "got: Atomic(Bool(Some(true)))"}});
  cases.push_back({"1 STARTS WITH 'a'", op(InfixOperator::StartsWith, i(1), s("a")), "", kBoolNone,
                   {"expected: [Atomic(String(None))], got: Atomic(Integer(Some(1)))"}});
  cases.push_back({"[1,2]['a']", index_of(list_of(vec<Expression>(i(1), i(2))), s("a")), "", "Dyn",
                   {R"(expected: [Atomic(Integer(None))], got: Atomic(String(Some("a"))))"}});
  cases.push_back({"{a: 1}['a']", index_of(map_of(vec<syntax::MapEntry>(entry("a", i(1)))), s("a")), "", "Dyn",
                   {R"(expected: [Atomic(Integer(None))], got: Atomic(String(Some("a"))))",
                    "expected: [List], got: Map"}});
  cases.push_back({"1.x", prop(i(1), "x"), "", "Dyn", {"expected: [Node, Map], got: Atomic(Integer(Some(1)))"}});
  check(cases);
}

TEST(ExpressionAnalysis, ComparisonsAndPredicatesFold) {
  std::vector<Case> cases;
  cases.push_back({"1 < 2 < 3", op(InfixOperator::LessThan, op(InfixOperator::LessThan, i(1), i(2)), i(3)),
                   "BooleanOpE(And(ComparisonOpE(LessThan(ValueE(IntV(1)), ValueE(IntV(2)))), "
                   "ComparisonOpE(LessThan(ValueE(IntV(2)), ValueE(IntV(3))))))",
                   kTrue});
  cases.push_back({"1 < 3 > 2", op(InfixOperator::GreaterThan, op(InfixOperator::LessThan, i(1), i(3)), i(2)), "",
                   kTrue});
  cases.push_back({"3 > 2 > 1", op(InfixOperator::GreaterThan, op(InfixOperator::GreaterThan, i(3), i(2)), i(1)), "",
                   kTrue});
  cases.push_back({"1 = 1 = 1", op(InfixOperator::Equal, op(InfixOperator::Equal, i(1), i(1)), i(1)), "", kTrue});
  cases.push_back({"1 < 2 > 5", op(InfixOperator::GreaterThan, op(InfixOperator::LessThan, i(1), i(2)), i(5)), "",
                   kFalse});
  cases.push_back({"1 > 2 < x", op(InfixOperator::LessThan, op(InfixOperator::GreaterThan, i(1), i(2)), param("x")),
                   "", kBoolNone});
  cases.push_back({"a < b <= c <> d",
                   op(InfixOperator::NotEqual,
                      op(InfixOperator::LessOrEqual, op(InfixOperator::LessThan, param("a"), param("b")), param("c")),
                      param("d")),
                   R"(BooleanOpE(And(BooleanOpE(And(ComparisonOpE(LessThan(ParameterE("a"), ParameterE("b"))), )"
                   R"(ComparisonOpE(LessThanOrEqual(ParameterE("b"), ParameterE("c"))))), )"
                   R"(ComparisonOpE(NotEquals(ParameterE("c"), ParameterE("d"))))))",
                   kBoolNone});
  cases.push_back({"(1 < 2) < 3", op(InfixOperator::LessThan, paren(op(InfixOperator::LessThan, i(1), i(2))), i(3)),
                   "ComparisonOpE(LessThan(ComparisonOpE(LessThan(ValueE(IntV(1)), ValueE(IntV(2)))), "
                   "ValueE(IntV(3))))",
                   kBoolNone,
                   {"expected: [Atomic(Integer(None)), Atomic(Real(None)), Atomic(String(None))], "
                    "got: Atomic(Bool(Some(true)))"}});
  cases.push_back({"null = null", op(InfixOperator::Equal, null_lit(), null_lit()), "", kTrue});
  cases.push_back({"1 = null", op(InfixOperator::Equal, i(1), null_lit()), "", kFalse});
  cases.push_back({"null <> 'a'", op(InfixOperator::NotEqual, null_lit(), s("a")), "", kTrue});
  cases.push_back({"'b' > 'abc'", op(InfixOperator::GreaterThan, s("b"), s("abc")), "", kTrue});
  cases.push_back({"'ab' < 'abc'", op(InfixOperator::LessThan, s("ab"), s("abc")), "", kTrue});
  cases.push_back({"null IS NULL", null_test(null_lit(), false), "ComparisonOpE(IsNull(ValueE(NullV)))", kTrue});
  cases.push_back({"5 IS NOT NULL", null_test(i(5), true), "", kTrue});
  cases.push_back({"$p IS NULL", null_test(param("p"), false), "", kBoolNone});
  cases.push_back({"'abc' STARTS WITH ''", op(InfixOperator::StartsWith, s("abc"), s("")), "", kTrue});
  cases.push_back({"'abc' ENDS WITH 'bc'", op(InfixOperator::EndsWith, s("abc"), s("bc")), "", kTrue});
  cases.push_back({"'abc' CONTAINS 'bd'", op(InfixOperator::Contains, s("abc"), s("bd")), "", kFalse});
  cases.push_back({"true XOR false", op(InfixOperator::Xor, bool_lit(true), bool_lit(false)), "", kTrue});
  cases.push_back({"false AND $p (unknown stays unknown)", op(InfixOperator::And, bool_lit(false), param("p")), "",
                   kBoolNone});
  cases.push_back({"1 IN 'x'", op(InfixOperator::In, i(1), s("x")),
                   R"(BooleanOpE(In(ValueE(IntV(1)), ValueE(StringV("x")))))", kBoolNone});
  check(cases);
}

TEST(ExpressionAnalysis, PostfixAndLabelTests) {
  AnalysisContext nodes = testing::with_variables({"n"}, {InferredType::Node{}});
  auto r = analyse(prop(var("n"), "name"), nodes);
  EXPECT_EQ(r.expr, R"(GeneralOpE(PropertyAccess(VarE("n"), VarE("name"))))");
  EXPECT_EQ(r.kind, "Dyn");
  EXPECT_TRUE(r.findings.empty());

  r = analyse(label_test(var("n"), {"Person", "Admin"}), nodes);
  EXPECT_EQ(r.expr, R"(GeneralOpE(AddLabels(VarE("n"), ["Person", "Admin"])))");
  EXPECT_EQ(r.kind, "Void");

  // A label test under a logical operator: a warning only.
  r = analyse(op(InfixOperator::And, label_test(var("n"), {"A"}), bool_lit(true)), nodes);
  EXPECT_EQ(r.findings, std::vector<std::string>{"expected: [Atomic(Bool(None))], got: Void"});

  r = analyse(slice_of(list_of(vec<Expression>(i(1), i(2))), i(1), std::nullopt));
  EXPECT_EQ(r.expr,
            "GeneralOpE(ListSlice(ValueE(IntListV([1, 2])), Range { start: Bound(ValueE(IntV(1))), end: Unbound }))");
  EXPECT_EQ(r.kind, "Dyn");

  r = analyse(index_of(list_of(vec<Expression>(i(1), i(2))), i(0)));
  EXPECT_EQ(r.expr, "GeneralOpE(ListAccess(ValueE(IntListV([1, 2])), ValueE(IntV(0))))");
  EXPECT_TRUE(r.findings.empty());
}

// Known values travel through the scope: an alias keeps its expression's kind.
TEST(ExpressionAnalysis, KnownValuesTravelThroughVariables) {
  auto zero = testing::with_variables({"z"}, InferredType::integer(0));
  EXPECT_EQ(analyse(op(InfixOperator::Divide, i(1), var("z")), zero).findings,
            std::vector<std::string>{"Integer division by zero"});
  auto unknown = testing::with_variables({"z"});
  EXPECT_TRUE(analyse(op(InfixOperator::Divide, i(1), var("z")), unknown).findings.empty());
}

TEST(ExpressionAnalysis, CompoundExpressions) {
  std::vector<Case> cases;
  cases.push_back({"count(*)", count_star(), R"(FunctionE { name: "COUNT", args: [VarE("*")], distinct: false })",
                   kIntNone});
  cases.push_back({"count(DISTINCT $x)", call("count", vec<Expression>(param("x")), true),
                   R"(FunctionE { name: "count", args: [ParameterE("x")], distinct: true })", "Dyn"});
  cases.push_back({"foo(1, 'a')", call("foo", vec<Expression>(i(1), s("a"))), "", "Dyn"});
  cases.push_back({"vector.similarity.cosine($a, $b)",
                   call("vector.similarity.cosine", vec<Expression>(param("a"), param("b"))),
                   R"(FunctionE { name: "vector.similarity.cosine", args: [ParameterE("a"), ParameterE("b")], )"
                   R"(distinct: false })",
                   "Dyn"});
  cases.push_back({"any(x IN [1, 2, 3] WHERE x > 2)",
                   quantifier(syntax::QuantifierKind::Any,
                              filter("x", list_of(vec<Expression>(i(1), i(2), i(3))),
                                     op(InfixOperator::GreaterThan, var("x"), i(2)))),
                   R"(FunctionE { name: "__nuxo_any", args: [ListComprehensionE(ListComprehension { iterator: )"
                   R"(Iterator { var: "x", expression: ValueE(IntListV([1, 2, 3])) }, condition: None, transform: )"
                   R"(Some(ComparisonOpE(GreaterThan(VarE("x"), ValueE(IntV(2))))) })], distinct: false })",
                   kBoolNone});
  cases.push_back({"none(x IN $l WHERE x)",
                   quantifier(syntax::QuantifierKind::None, filter("x", param("l"), var("x"))),
                   R"(FunctionE { name: "__nuxo_all", args: [ListComprehensionE(ListComprehension { iterator: )"
                   R"(Iterator { var: "x", expression: ParameterE("l") }, condition: None, transform: )"
                   R"(Some(BooleanOpE(Not(VarE("x")))) })], distinct: false })",
                   kBoolNone});
  cases.push_back({"single(x IN $l WHERE x)",
                   quantifier(syntax::QuantifierKind::Single, filter("x", param("l"), var("x"))), "", kBoolNone});
  cases.push_back({"all(x IN [1, 2])",
                   quantifier(syntax::QuantifierKind::All, filter("x", list_of(vec<Expression>(i(1), i(2))))),
                   R"(FunctionE { name: "__nuxo_all", args: [ListComprehensionE(ListComprehension { iterator: )"
                   R"(Iterator { var: "x", expression: ValueE(IntListV([1, 2])) }, condition: None, transform: )"
                   R"(Some(ValueE(BoolV(true))) })], distinct: false })",
                   kBoolNone});
  cases.push_back({"[x IN [1, 2] WHERE x > 1 | x * 10]",
                   list_comprehension(filter("x", list_of(vec<Expression>(i(1), i(2))),
                                             op(InfixOperator::GreaterThan, var("x"), i(1))),
                                      op(InfixOperator::Multiply, var("x"), i(10))),
                   R"(ListComprehensionE(ListComprehension { iterator: Iterator { var: "x", expression: )"
                   R"(ValueE(IntListV([1, 2])) }, condition: Some(ComparisonOpE(GreaterThan(VarE("x"), )"
                   R"(ValueE(IntV(1))))), transform: Some(ArithmeticE(Mul(VarE("x"), ValueE(IntV(10))))) }))",
                   "List"});
  cases.push_back({"CASE WHEN true THEN 1 END", case_of(std::nullopt, vec<syntax::CaseAlternative>(when(bool_lit(true), i(1)))),
                   "CaseE(GCase { when: [When { predicate_or_value: ValueE(BoolV(true)), result: ValueE(IntV(1)) }], "
                   "else_: ValueE(NullV) })",
                   "Dyn"});
  cases.push_back({"CASE 1 WHEN 1 THEN 'a' ELSE 'b' END",
                   case_of(i(1), vec<syntax::CaseAlternative>(when(i(1), s("a"))), s("b")),
                   R"(CaseE(SCase { test: ValueE(IntV(1)), when: [When { predicate_or_value: ValueE(IntV(1)), )"
                   R"(result: ValueE(StringV("a")) }], else_: ValueE(StringV("b")) }))",
                   "Dyn"});
  check(cases);
}

// Comprehension and quantifier variables live in a nested scope.
TEST(ExpressionAnalysis, NestedScopes) {
  AnalysisContext context;
  auto comprehension = list_comprehension(filter("x", param("l")), var("x"));
  ASSERT_TRUE(analyze_expression(context, comprehension));
  EXPECT_TRUE(context.errors.empty());
  EXPECT_FALSE(context.scope.contains("x"));

  // An outer x is shadowed (a warning) and keeps its kind afterwards.
  AnalysisContext outer = testing::with_variables({"x"}, {InferredType::Node{}});
  ASSERT_TRUE(analyze_expression(outer, comprehension));
  EXPECT_EQ(testing::finding_texts(outer), std::vector<std::string>{"Illegally shadowing variable 'x'"});
  EXPECT_EQ(outer.scope.at("x").kind, InferredType{InferredType::Node{}});

  // The CASE test is analysed after its alternatives and ELSE.
  AnalysisContext order;
  ASSERT_TRUE(analyze_expression(order, case_of(var("t"), vec<syntax::CaseAlternative>(when(var("w"), var("r"))),
                                                var("e"))));
  EXPECT_EQ(testing::finding_texts(order),
            (std::vector<std::string>{"No such variable: 'w'", "No such variable: 'r'", "No such variable: 'e'",
                                      "No such variable: 't'"}));
}

}  // namespace
}  // namespace nuxo::ql::analyzer
