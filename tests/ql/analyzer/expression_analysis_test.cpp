/*
 * Checks what analysis makes of a written expression: the tree it builds, the kind it infers and
 * the findings it reports. Table tests pass their rows to check, which analyses the text and
 * compares the three results as strings. Tests of variables prepare a context first, and the scope
 * tests call analyze_expression themselves so that they can look at the context afterwards.
 * Findings are compared as a whole list in order, so a row that names none also states that there
 * are none.
 */
#include "ql/analyzer/expression_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/analysis_fixture.h"

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {

using testing::analyse;

// One expression with its expected results. Unlike the tree, the kind is compared even when empty,
// so a row for a fatal error must give an empty kind and put the "fatal: ..." text in the place of
// the tree.
struct Case {
  const char* written;
  std::string expr;  // the debug form; empty: not checked
  std::string kind;
  // The default lets a row leave the findings out, which still asserts an empty list.
  std::vector<std::string> findings = {};
};

// Uses EXPECT and not ASSERT, so a failing row does not stop the rows after it.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Puts the written expression into each failure message, as a kind such as "Dyn" does not tell
    // which row failed.
    SCOPED_TRACE(c.written);
    auto got = analyse(c.written);
    if (!c.expr.empty()) {
      EXPECT_EQ(got.expr, c.expr);
    }
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.findings, c.findings);
  }
}

// "None" here means that the kind is known but the value is not: the usual result when an operand
// is unknown or when folding was refused.
const std::string kIntNone = "Atomic(Integer(None))";
const std::string kBoolNone = "Atomic(Bool(None))";
const std::string kTrue = "Atomic(Bool(Some(true)))";
const std::string kFalse = "Atomic(Bool(Some(false)))";
const std::string kIntOverflow = "Integer numeric overflow";

// A list whose items are literals of one kind becomes a single typed value; otherwise it stays a
// list of item expressions. The rows walk along that border and then cover maps, atoms and the
// integer limits.
TEST(ExpressionAnalysis, LiteralsListsMapsAndAtoms) {
  std::vector<Case> cases;
  cases.push_back({"[1, 2, 3]", "ValueE(IntListV([1, 2, 3]))", "List"});
  // The minus is folded into the literal before the list looks at its items, so -2 counts as an
  // integer literal and the list stays typed.
  cases.push_back({"[1, -2, 3]", "ValueE(IntListV([1, -2, 3]))",
                   "List"});
  // With no items there is no kind to choose, so the empty list keeps the general form.
  cases.push_back({"[]", "ListE(ListV([]))", "List"});
  // The integer is not widened to a float: mixed number kinds fall back to separate items, and 1
  // stays an integer.
  cases.push_back({"[1, 2.5]",
                   "ListE(ListV([ValueE(IntV(1)), ValueE(FloatV(2.5))]))", "List"});
  cases.push_back({"[null, 1]",
                   "ListE(ListV([ValueE(NullV), ValueE(IntV(1))]))", "List"});
  cases.push_back({"['a', 'b']", R"(ValueE(StringListV(["a", "b"])))",
                   "List"});
  // Literals before an item of another kind are items again, in order.
  cases.push_back({"['a', 'b', 1]",
                   R"(ListE(ListV([ValueE(StringV("a")), ValueE(StringV("b")), ValueE(IntV(1))])))", "List"});
  cases.push_back({"[true, [1], false]",
                   "ListE(ListV([ValueE(BoolV(true)), ValueE(IntListV([1])), ValueE(BoolV(false))]))", "List"});
  // An undefined variable is a finding and does not stop the analysis. The literal after it is
  // still added as an item, so the order written is kept.
  cases.push_back({"[1, 2, x, 3]",
                   R"(ListE(ListV([ValueE(IntV(1)), ValueE(IntV(2)), VarE("x"), ValueE(IntV(3))])))", "List",
                   {"Variable `x` not defined"}});
  cases.push_back({"[true, false]",
                   "ValueE(BoolListV([true, false]))", "List"});
  cases.push_back({"[0.5, -1.0]",
                   "ValueE(FloatListV([0.5, -1.0]))", "List"});
  // The repeated key is reported, yet all three entries stay in the tree in the order written.
  cases.push_back({"{a: 1, b: 2, a: 3}",
                   R"(MapE([("a", ValueE(IntV(1))), ("b", ValueE(IntV(2))), ("a", ValueE(IntV(3)))]))", "Map",
                   {"Duplicate map key"}});
  // A parameter has no value during analysis, so its kind is Dyn and no finding follows.
  cases.push_back({"$p", R"(ParameterE("p"))", "Dyn"});
  // Parentheses leave no node behind, whatever their depth.
  cases.push_back({"((1))", "ValueE(IntV(1))", "Atomic(Integer(Some(1)))"});
  cases.push_back({"x", R"(VarE("x"))", "Dyn", {"Variable `x` not defined"}});
  cases.push_back({R"("it's")", R"(ValueE(StringV("it's")))", R"(Atomic(String(Some("it's"))))"});
  cases.push_back({"null", "ValueE(NullV)", "Atomic(Null)"});
  // The largest 64-bit integer is still accepted; the next row is one higher and is fatal, which
  // leaves neither a tree nor a kind.
  cases.push_back({"9223372036854775807", "ValueE(IntV(9223372036854775807))",
                   "Atomic(Integer(Some(9223372036854775807)))"});
  cases.push_back({"9223372036854775808", "fatal: IntegerOverflow: Integer is larger than i64::MAX", ""});
  // A fatal error inside a list ends the analysis of the whole expression, so there is no partial
  // list.
  cases.push_back({"[1, 18446744073709551615]",
                   "fatal: IntegerOverflow: Integer is larger than i64::MAX", ""});
  check(cases);
}

// Integers with known values are computed during analysis. Where the result does not exist or does
// not fit, the kind remains an integer with no value and a finding says why.
TEST(ExpressionAnalysis, IntegerFolding) {
  std::vector<Case> cases;
  // Passes an empty tree, so these rows compare the kind and the findings alone.
  auto fold = [&](const char* written, std::string kind, std::vector<std::string> findings = {}) {
    cases.push_back({written, "", std::move(kind), std::move(findings)});
  };
  fold("1 + 2", "Atomic(Integer(Some(3)))");
  fold("1 / 0", kIntNone, {"Integer division by zero"});
  fold("7 % 0", kIntNone, {"Integer modulo by zero"});
  fold("9223372036854775807 + 1", kIntNone, {kIntOverflow});
  fold("-9223372036854775808 - 1", kIntNone, {kIntOverflow});
  // 4294967296 is 2 to the 32nd, so the product is 2 to the 64th. Wrapped to 64 bits it would be
  // 0, a plausible but wrong value, hence the finding.
  fold("4294967296 * 4294967296", kIntNone,
       {kIntOverflow});
  // ^ is a float for integers too: it neither overflows nor truncates.
  fold("2 ^ 63", "Atomic(Real(Some(9223372036854776000.0)))");
  // The text shows the shortest digits that read back as the same double, padded with zeros: the
  // value is -9223372036854775808 and prints as -9223372036854776000.0.
  fold("-2 ^ 63", "Atomic(Real(Some(-9223372036854776000.0)))");
  fold("2 ^ -1", "Atomic(Real(Some(0.5)))");
  fold("1 ^ 4294967296", "Atomic(Real(Some(1.0)))");
  fold("0 ^ 0", "Atomic(Real(Some(1.0)))");
  // The quotient would be 9223372036854775808, one more than the largest integer.
  fold("-9223372036854775808 / -1", kIntNone,
       {kIntOverflow});
  // The remainder exists: only the quotient overflows.
  fold("-9223372036854775808 % -1", "Atomic(Integer(Some(0)))");
  // Division cuts toward zero: -3.5 becomes -3. The remainder in the next row fits that, as -7 -
  // (-3 * 2) is -1, so it takes the sign of the left operand.
  fold("-7 / 2", "Atomic(Integer(Some(-3)))");
  fold("-7 % 2", "Atomic(Integer(Some(-1)))");
  // The left value is unknown, so nothing is folded and the zero divisor is not reported. The kind
  // is still an integer, which the right operand supplies.
  fold("$x / 0", kIntNone);
  check(cases);
}

// Unlike integers, reals keep a value after a finding: the kind carries NaN or inf where an
// integer would carry None.
TEST(ExpressionAnalysis, RealFoldingOnlyWarns) {
  std::vector<Case> cases;
  // The folded value is NaN, not the infinity that plain floating-point division gives for 1.0 /
  // 0.0, so a zero divisor is handled before dividing.
  cases.push_back({"1.0 / 0.0", "", "Atomic(Real(Some(NaN)))",
                   {"Real divide by zero"}});
  cases.push_back({"1.0 % 0.0", "", "Atomic(Real(Some(NaN)))",
                   {"Real modulo by zero"}});
  // A zero on the left is an ordinary value; the finding depends on the divisor.
  cases.push_back({"0.0 / 2.0", "", "Atomic(Real(Some(0.0)))"});
  // The product, 1e309, is above the largest double, about 1.8e308, so it becomes infinity and is
  // reported.
  cases.push_back({"1e308 * 10.0", "", "Atomic(Real(Some(inf)))",
                   {"Real numeric overflow"}});
  // The remainder follows the truncated quotient: -7.5 / 2.0 cuts to -3, and -7.5 + 6.0 is -1.5.
  cases.push_back({"-7.5 % 2.0", "", "Atomic(Real(Some(-1.5)))"});
  check(cases);
}

TEST(ExpressionAnalysis, UnaryMinus) {
  std::vector<Case> cases;
  // The digits alone are one too large for a signed 64-bit integer, so the minus must be read
  // together with the literal for the smallest integer to be written at all. In the next row the
  // parentheses part them, and the literal is refused by itself.
  cases.push_back({"-9223372036854775808", "ValueE(IntV(-9223372036854775808))",
                   "Atomic(Integer(Some(-9223372036854775808)))"});
  cases.push_back({"-(9223372036854775808)",
                   "fatal: IntegerOverflow: Integer is larger than i64::MAX", ""});
  // The negation of the smallest integer does not exist: refused, never
  // wrapped to itself.
  cases.push_back({"-(-9223372036854775808)",
                   "ArithmeticE(Neg(ValueE(IntV(-9223372036854775808))))", kIntNone, {kIntOverflow}});
  cases.push_back({"-1.5", "ValueE(FloatV(-1.5))", "Atomic(Real(Some(-1.5)))"});
  // Here parentheses do no harm: 2 fits by itself, and negating a known literal gives a new
  // literal and no Neg node.
  cases.push_back({"-(2)", "ValueE(IntV(-2))", "Atomic(Integer(Some(-2)))"});
  // With no value to negate, the Neg node stays and the kind is that of the unknown operand.
  cases.push_back({"-x", R"(ArithmeticE(Neg(VarE("x"))))", "Dyn", {"Variable `x` not defined"}});
  cases.push_back({"+5", "ValueE(IntV(5))", "Atomic(Integer(Some(5)))"});
  // A text is certainly no number: refused, besides the kind warning.
  cases.push_back({"-'a'", "", "Dyn",
                   {"InvalidArgumentType: arithmetic expects a number, duration or null, got 'a' (a string)",
                    R"(expected: [Atomic(Real(None)), Atomic(Integer(None))], got: Atomic(String(Some("a"))))"}});
  // The kind is folded to false but the tree keeps its Not node. Only the inferred kind carries
  // the result, in contrast to a minus on a number, which replaces the literal.
  cases.push_back({"NOT true", "BooleanOpE(Not(ValueE(BoolV(true))))",
                   kFalse});
  // An operand certain not to be a boolean is also an error.
  cases.push_back({"NOT 1", "", kBoolNone,
                   {"InvalidArgumentType: NOT expects boolean operands, got 1",
                    "expected: [Atomic(Bool(None))], got: Atomic(Integer(Some(1)))"}});
  check(cases);
}

// A kind mismatch adds a finding that lists the expected kinds and the one found, and the analysis
// still gives a result. Where an operand can certainly not work, an InvalidArgumentType finding
// comes before it.
TEST(ExpressionAnalysis, KindMismatchesAreWarnings) {
  std::vector<Case> cases;
  // The left operand sets the expected kind, so the finding is about 2.0 and the result is an
  // integer of unknown value; the sum 3.0 is not folded.
  cases.push_back({"1 + 2.0", "", kIntNone,
                   {"expected: [Atomic(Integer(None))], got: Atomic(Real(Some(2.0)))"}});
  // Neither operand is a number, so each gets its own finding, left before right, and the result
  // kind is left open.
  cases.push_back({"'a' + 'b'",
                   R"(ArithmeticE(Plus(ValueE(StringV("a")), ValueE(StringV("b")))))", "Dyn",
                   {R"(expected: [Atomic(Real(None)), Atomic(Integer(None))], got: Atomic(String(Some("a"))))",
                    R"(expected: [Atomic(Real(None)), Atomic(Integer(None))], got: Atomic(String(Some("b"))))"}});
  cases.push_back({"1 = 1.0", "", kBoolNone,
                   {"expected: [Atomic(Integer(None))], got: Atomic(Real(Some(1.0)))"}});
  // Null may stand where a boolean is expected, so there is no InvalidArgumentType finding, just
  // the kind mismatch.
  cases.push_back({"true AND null", "", kBoolNone,
                   {"expected: [Atomic(Bool(None))], got: Atomic(Null)"}});
  // The check for impossible operands looks at both sides, while the kind mismatch is reported for
  // the left one alone. That makes three findings and not four.
  cases.push_back({"1 OR 2", "", kBoolNone,
                   {"InvalidArgumentType: OR expects boolean operands, got 1",
                    "InvalidArgumentType: OR expects boolean operands, got 2",
                    "expected: [Atomic(Bool(None))], got: Atomic(Integer(Some(1)))"}});
  cases.push_back({"[1] = 1", "", kBoolNone,
                   {"expected: [Node, Edge, Atomic(Integer(None)), Atomic(Real(None)), Atomic(String(None)), "
                    "Atomic(Bool(None))], got: List"}});
  // The left side is Dyn and could be anything, but the list on the right is still checked and
  // reported.
  cases.push_back({"$p = [1]", "", kBoolNone,
                   {"expected: [Node, Edge, Atomic(Integer(None)), Atomic(Real(None)), Atomic(String(None)), "
                    "Atomic(Bool(None))], got: List"}});
  // Ordering accepts integers, reals and strings. Equality, as the rows above show, also accepts
  // booleans, nodes and relationships.
  cases.push_back({"true < 1", "", kBoolNone,
                   {"expected: [Atomic(Integer(None)), Atomic(Real(None)), Atomic(String(None))], "
                    "got: Atomic(Bool(Some(true)))"}});
  cases.push_back({"1 STARTS WITH 'a'", "", kBoolNone,
                   {"expected: [Atomic(String(None))], got: Atomic(Integer(Some(1)))"}});
  // A list read by a string is refused; a map read by a string is sound.
  cases.push_back(
      {"[1,2]['a']", "", "Dyn", {"InvalidArgumentType: list[index] expects an integer or null, got 'a' (a string)"}});
  cases.push_back({"{a: 1}['a']", "", "Dyn"});
  // A property of a number is also refused (an error) before the warning.
  cases.push_back({"(1).x", "", "Dyn",
                   {"InvalidArgumentType: property access expects a node, relationship, map or null, got (1) (an "
                    "integer)",
                    "expected: [Node, Map], got: Atomic(Integer(Some(1)))"}});
  check(cases);
}

// Covers chained comparisons, null, string order and the logical operators, where the result is
// folded once the operand values are known.
TEST(ExpressionAnalysis, ComparisonsAndPredicatesFold) {
  std::vector<Case> cases;
  // A chain becomes an And of neighbouring pairs, so 1 < 2 < 3 is (1 < 2) AND (2 < 3). The middle
  // operand appears twice in the tree.
  cases.push_back({"1 < 2 < 3",
                   "BooleanOpE(And(ComparisonOpE(LessThan(ValueE(IntV(1)), ValueE(IntV(2)))), "
                   "ComparisonOpE(LessThan(ValueE(IntV(2)), ValueE(IntV(3))))))",
                   kTrue});
  cases.push_back({"1 < 3 > 2", "",
                   kTrue});
  cases.push_back({"3 > 2 > 1", "",
                   kTrue});
  // Holds because the chain is split into pairs. Compared from left to right, the second step
  // would set true against 1 and report a mismatch.
  cases.push_back({"1 = 1 = 1", "", kTrue});
  cases.push_back({"1 < 2 > 5", "",
                   kFalse});
  // The first pair, 1 > 2, is false, but the second is unknown, and the And is then not folded. A
  // single false operand does not settle the result.
  cases.push_back({"1 > 2 < $x",
                   "", kBoolNone});
  // Three operators give three comparisons, and the And nodes group from the left.
  cases.push_back({"$a < $b <= $c <> $d",
                   R"(BooleanOpE(And(BooleanOpE(And(ComparisonOpE(LessThan(ParameterE("a"), ParameterE("b"))), )"
                   R"(ComparisonOpE(LessThanOrEqual(ParameterE("b"), ParameterE("c"))))), )"
                   R"(ComparisonOpE(NotEquals(ParameterE("c"), ParameterE("d"))))))",
                   kBoolNone});
  // Parentheses end the chain: the inner comparison is an operand of its own, and its boolean is
  // then compared with 3, which brings the mismatch.
  cases.push_back({"(1 < 2) < 3",
                   "ComparisonOpE(LessThan(ComparisonOpE(LessThan(ValueE(IntV(1)), ValueE(IntV(2)))), "
                   "ValueE(IntV(3))))",
                   kBoolNone,
                   {"expected: [Atomic(Integer(None)), Atomic(Real(None)), Atomic(String(None))], "
                    "got: Atomic(Bool(Some(true)))"}});
  // In folding, null counts as a value equal to itself and different from others, so these rows
  // give true or false and not an unknown boolean.
  cases.push_back({"null = null", "", kTrue});
  cases.push_back({"1 = null", "", kFalse});
  cases.push_back({"null <> 'a'", "", kTrue});
  // The first differing character decides, not the length: 'b' sorts after 'a'. Where one string
  // is the start of the other, as in the next row, the shorter sorts first.
  cases.push_back({"'b' > 'abc'", "", kTrue});
  cases.push_back({"'ab' < 'abc'", "", kTrue});
  cases.push_back({"null IS NULL", "ComparisonOpE(IsNull(ValueE(NullV)))", kTrue});
  cases.push_back({"5 IS NOT NULL", "", kTrue});
  // The parameter may or may not be null, so the test has a boolean kind without a value.
  cases.push_back({"$p IS NULL", "", kBoolNone});
  cases.push_back({"'abc' STARTS WITH ''", "", kTrue});
  cases.push_back({"'abc' ENDS WITH 'bc'", "", kTrue});
  cases.push_back({"'abc' CONTAINS 'bd'", "", kFalse});
  cases.push_back({"true XOR false", "", kTrue});
  // As in the chain above, false on one side does not decide an AND whose other side is unknown.
  cases.push_back({"false AND $p", "",
                   kBoolNone});
  cases.push_back({"1 IN 'x'",
                   R"(BooleanOpE(In(ValueE(IntV(1)), ValueE(StringV("x")))))", kBoolNone,
                   {"InvalidArgumentType: IN expects a list or null on its right, got 'x'"}});
  check(cases);
}

TEST(ExpressionAnalysis, PostfixAndLabelTests) {
  // Gives the context a variable n that is known to be a node, so the rows below are free of "not
  // defined" findings.
  AnalysisContext nodes = testing::with_variables({"n"}, {InferredType::Node{}});
  auto r = analyse("n.name", nodes);
  EXPECT_EQ(r.expr, R"(GeneralOpE(PropertyAccess(VarE("n"), VarE("name"))))");
  EXPECT_EQ(r.kind, "Dyn");
  EXPECT_TRUE(r.findings.empty());

  // A label test has the same AddLabels node as an assignment of labels, with the labels in one
  // list. Its kind is Void, which explains the mismatch in the next check.
  r = analyse("n:Person:Admin", nodes);
  EXPECT_EQ(r.expr, R"(GeneralOpE(AddLabels(VarE("n"), ["Person", "Admin"])))");
  EXPECT_EQ(r.kind, "Void");

  // A label test under a logical operator: a warning only.
  r = analyse("n:A AND true", nodes);
  EXPECT_EQ(r.findings, std::vector<std::string>{"expected: [Atomic(Bool(None))], got: Void"});

  // The base list is folded to a typed value, but the slice itself is not computed, and its kind
  // is open.
  r = analyse("[1, 2][1..]");
  EXPECT_EQ(r.expr,
            "GeneralOpE(ListSlice(ValueE(IntListV([1, 2])), Range { start: Bound(ValueE(IntV(1))), end: Unbound }))");
  EXPECT_EQ(r.kind, "Dyn");

  r = analyse("[1, 2][0]");
  EXPECT_EQ(r.expr, "GeneralOpE(ListAccess(ValueE(IntListV([1, 2])), ValueE(IntV(0))))");
  EXPECT_TRUE(r.findings.empty());
}

// Known values travel through the scope: an alias keeps its expression's kind.
TEST(ExpressionAnalysis, KnownValuesTravelThroughVariables) {
  // The known value 0 is part of the variable's kind, so dividing by z is caught just like
  // dividing by a literal 0. Without a given kind, as below, there is no value to check and no
  // finding.
  auto zero = testing::with_variables({"z"}, InferredType::integer(0));
  EXPECT_EQ(analyse("1 / z", zero).findings,
            std::vector<std::string>{"Integer division by zero"});
  auto unknown = testing::with_variables({"z"});
  EXPECT_TRUE(analyse("1 / z", unknown).findings.empty());
}

// Functions, quantifiers, comprehensions and CASE, most with their full tree, because the
// rewriting from written form to tree is what these rows fix.
TEST(ExpressionAnalysis, CompoundExpressions) {
  std::vector<Case> cases;
  // Outside a projection item an aggregate is refused.
  const std::string misplaced = "Aggregate function count() can only be used in the items of RETURN, WITH and their ORDER BY";
  // A misplaced aggregate is reported but still gives a tree and a kind. The star form has its
  // name in capitals and an integer kind, while count with an argument, in the next row, keeps the
  // name as written and has an open kind.
  cases.push_back({"count(*)", R"(FunctionE { name: "COUNT", args: [VarE("*")], distinct: false })",
                   kIntNone, {misplaced}});
  cases.push_back({"count(DISTINCT $x)",
                   R"(FunctionE { name: "count", args: [ParameterE("x")], distinct: true })", "Dyn", {misplaced}});
  // A function name that is not recognised gives no finding at this stage, just an open kind.
  cases.push_back({"foo(1, 'a')", "", "Dyn"});
  cases.push_back({"vector.similarity.cosine($a, $b)",
                   R"(FunctionE { name: "vector.similarity.cosine", args: [ParameterE("a"), ParameterE("b")], )"
                   R"(distinct: false })",
                   "Dyn"});
  cases.push_back({"any(x IN [1, 2, 3] WHERE x > 2)",
                   R"(FunctionE { name: "__nuxo_any", args: [ListComprehensionE(ListComprehension { iterator: )"
                   R"(Iterator { var: "x", expression: ValueE(IntListV([1, 2, 3])) }, condition: None, transform: )"
                   R"(Some(ComparisonOpE(GreaterThan(VarE("x"), ValueE(IntV(2))))) })], distinct: false })",
                   kBoolNone});
  // There is no separate function for none: it holds when the predicate fails for all elements, so
  // it becomes the all form over the negated predicate.
  cases.push_back({"none(x IN $l WHERE x)",
                   R"(FunctionE { name: "__nuxo_all", args: [ListComprehensionE(ListComprehension { iterator: )"
                   R"(Iterator { var: "x", expression: ParameterE("l") }, condition: None, transform: )"
                   R"(Some(BooleanOpE(Not(VarE("x")))) })], distinct: false })",
                   kBoolNone});
  cases.push_back({"single(x IN $l WHERE x)", "", kBoolNone});
  // A quantifier without WHERE gets the literal true as its predicate, so the transform is present
  // in this case too.
  cases.push_back({"all(x IN [1, 2])",
                   R"(FunctionE { name: "__nuxo_all", args: [ListComprehensionE(ListComprehension { iterator: )"
                   R"(Iterator { var: "x", expression: ValueE(IntListV([1, 2])) }, condition: None, transform: )"
                   R"(Some(ValueE(BoolV(true))) })], distinct: false })",
                   kBoolNone});
  // In a written comprehension WHERE goes into condition and the part after the bar into
  // transform, unlike the quantifiers above, which put their predicate into transform.
  cases.push_back({"[x IN [1, 2] WHERE x > 1 | x * 10]",
                   R"(ListComprehensionE(ListComprehension { iterator: Iterator { var: "x", expression: )"
                   R"(ValueE(IntListV([1, 2])) }, condition: Some(ComparisonOpE(GreaterThan(VarE("x"), )"
                   R"(ValueE(IntV(1))))), transform: Some(ArithmeticE(Mul(VarE("x"), ValueE(IntV(10))))) }))",
                   "List"});
  // With neither WHERE nor a projection it is still a comprehension; in
  // parentheses it is an IN test inside a list literal.
  cases.push_back({"[x IN [1, 2]]",
                   R"(ListComprehensionE(ListComprehension { iterator: Iterator { var: "x", expression: )"
                   R"(ValueE(IntListV([1, 2])) }, condition: None, transform: None }))",
                   "List"});
  cases.push_back({"[(x IN [1, 2])]", R"(ListE(ListV([BooleanOpE(In(VarE("x"), ValueE(IntListV([1, 2]))))])))",
                   "List", {"Variable `x` not defined"}});
  // A missing ELSE is filled in with a null literal, so else_ always has an expression.
  cases.push_back({"CASE WHEN true THEN 1 END",
                   "CaseE(GCase { when: [When { predicate_or_value: ValueE(BoolV(true)), result: ValueE(IntV(1)) }], "
                   "else_: ValueE(NullV) })",
                   "Dyn"});
  cases.push_back({"CASE 1 WHEN 1 THEN 'a' ELSE 'b' END",
                   R"(CaseE(SCase { test: ValueE(IntV(1)), when: [When { predicate_or_value: ValueE(IntV(1)), )"
                   R"(result: ValueE(StringV("a")) }], else_: ValueE(StringV("b")) }))",
                   "Dyn"});
  check(cases);
}

// Comprehension and quantifier variables live in a nested scope.
TEST(ExpressionAnalysis, NestedScopes) {
  AnalysisContext context;
  // Kept in a variable because the same expression is analysed twice, first in an empty context
  // and then in one that already has an x.
  const auto comprehension = *testing::expression_of("[x IN $l | x]");
  ASSERT_TRUE(analyze_expression(context, comprehension));
  EXPECT_TRUE(context.errors.empty());
  EXPECT_FALSE(context.scope.contains("x"));

  // An outer x is shadowed (a warning) and keeps its kind afterwards.
  AnalysisContext outer = testing::with_variables({"x"}, {InferredType::Node{}});
  // ASSERT is used because the checks that follow read the context, which says little if the
  // analysis itself failed.
  ASSERT_TRUE(analyze_expression(outer, comprehension));
  EXPECT_EQ(testing::finding_texts(outer), std::vector<std::string>{"Illegally shadowing variable 'x'"});
  EXPECT_EQ(outer.scope.at("x").kind, InferredType{InferredType::Node{}});

  // Inside, the inner x holds: an outer constant x is not folded into it.
  AnalysisContext constant = testing::with_variables({"x"}, InferredType::integer(0));
  // If the outer x, known to be 0, were visible in the body, 10 / x would add "Integer division by
  // zero". The exact list of findings, with the shadowing alone, shows that it is not.
  ASSERT_TRUE(analyze_expression(constant, *testing::expression_of("[x IN [1, 2] | 10 / x]")));
  EXPECT_EQ(testing::finding_texts(constant), std::vector<std::string>{"Illegally shadowing variable 'x'"});
  EXPECT_EQ(constant.scope.at("x").kind, InferredType::integer(0));

  // Nested bodies give back what they changed, innermost first: the uses of
  // an outer name read inside, the names they declared, the outer entries
  // they shadowed.
  AnalysisContext nested = testing::with_variables({"x"}, {InferredType::Node{}});
  // The inner list reads y and the outer x before the inner x is declared, so one expression has a
  // use of an outer name, a new name and a shadowed name to undo.
  ASSERT_TRUE(analyze_expression(nested, *testing::expression_of("[y IN $l | [x IN [y, x] | x]]")));
  EXPECT_TRUE(nested.scope.at("x").uses.empty());
  EXPECT_EQ(nested.scope.at("x").kind, InferredType{InferredType::Node{}});
  EXPECT_FALSE(nested.scope.contains("y"));
  EXPECT_FALSE(nested.bindings.contains("y"));
  // The change lists record what must be restored when a body ends. They must be empty here, or a
  // later restore would undo changes that are already undone.
  EXPECT_TRUE(nested.scope_changes.empty());
  EXPECT_TRUE(nested.binding_changes.empty());

  // The CASE test is analysed after its alternatives and ELSE.
  AnalysisContext order;
  ASSERT_TRUE(analyze_expression(order, *testing::expression_of("CASE t WHEN w THEN r ELSE e END")));
  // The findings come in the order of analysis, w, r, e and then t, although t is written first,
  // so their order shows the order of the steps.
  EXPECT_EQ(testing::finding_texts(order),
            (std::vector<std::string>{"Variable `w` not defined", "Variable `r` not defined", "Variable `e` not defined",
                                      "Variable `t` not defined"}));
}

}  // namespace
}  // namespace nuxo::ql::analyzer
