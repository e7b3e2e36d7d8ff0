// The expression rule: precedence and associativity, whitespace conditions of
// the word operators, accessors and label tests, spans, and where an
// expression stops when what follows it does not fit.
#include <gtest/gtest.h>

#include <string>

#include "ql/parser/compliant/grammar_fixture.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using parser::expression;

// The rule runs from token 0 and need not use up the text, so a result can hold a tree together
// with a stop short of the end and a pending failure.
RuleRun run_expression(std::string_view text, syntax::TreePrintOptions options = {}) {
  return run_rule<syntax::Expression>(text, expression<ParseMode::Emit>, options);
}

// Tokens left over after the expression make the parse fail, and the string is then "error: " plus
// the error chains. It equals no tree in the table, so a mismatch also shows why the parse failed.
std::string parse_expression(std::string_view text) {
  return parse_all<syntax::Expression>(text, expression<ParseMode::Emit>);
}

TEST(ExpressionRules, PrecedenceAndAssociativity) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // Equal levels group to the left, even for ^: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2. A sign binds tighter
  // than ^, so -2 ^ 2 squares -2, while NOT binds looser than =. IN and STARTS WITH share one
  // level, between = and +. Comparisons do not chain: 1 < 2 < 3 compares the result of 1 < 2 with
  // 3.
  const Case cases[] = {
      {"a OR b XOR c AND d", "Or(a, Xor(b, And(c, d)))"},
      {"a AND b OR c", "Or(And(a, b), c)"},
      {"a OR b OR c", "Or(Or(a, b), c)"},
      {"NOT a = b", "Not(Eq(a, b))"},
      {"NOT a AND b", "And(Not(a), b)"},
      {"NOT NOT a", "Not(Not(a))"},
      {"-2 ^ 2", "Pow(Neg(2), 2)"},
      {"2 ^ 3 ^ 2", "Pow(Pow(2, 3), 2)"},
      {"2 ^ -1", "Pow(2, Neg(1))"},
      {"a * -b", "Mul(a, Neg(b))"},
      {"-(-2)", "Neg(Paren(Neg(2)))"},
      {"+x", "Pos(x)"},
      {"a - b - c", "Sub(Sub(a, b), c)"},
      {"a + b * c % d / e", "Add(a, Div(Mod(Mul(b, c), d), e))"},
      {"a = b IN c", "Eq(a, In(b, c))"},
      {"a IN b = c", "Eq(In(a, b), c)"},
      {"a IN [1, 2] IN b", "In(In(a, [1, 2]), b)"},
      {"a + b STARTS WITH c + d", "StartsWith(Add(a, b), Add(c, d))"},
      {"a STARTS WITH b IN c", "In(StartsWith(a, b), c)"},
      {"a ENDS WITH b", "EndsWith(a, b)"},
      {"x CONTAINS'y'", "Contains(x, 'y')"},
      {"1 < 2 < 3", "Lt(Lt(1, 2), 3)"},
      {"a <> b", "Ne(a, b)"},
      {"a <= b", "Le(a, b)"},
      {"a >= b", "Ge(a, b)"},
      {"a > b", "Gt(a, b)"},
      {"x IS NULL", "IsNull(x)"},
      {"x IS NOT NULL AND y", "And(IsNotNull(x), y)"},
      {"x IS NULL IS NOT NULL", "IsNotNull(IsNull(x))"},
      {"-n.x", "Neg(Prop(n, x))"},
      {"a.b[0][i..]:Person", "LabelTest(Slice(Index(Prop(a, b), 0), i), [Person])"},
      {"a[i..j]", "Slice(a, i, j)"},
      {"a[i .. j]", "Slice(a, i, j)"},
      {"a[..j]", "Slice(a, _, j)"},
      {"a[..]", "Slice(a)"},
      {"a[1]", "Index(a, 1)"},
      {"a.b.c", "Prop(Prop(a, b), c)"},
      {"a . b", "Prop(a, b)"},
      {"a.end.count", "Prop(Prop(a, end), count)"},
      {"n:A:B", "LabelTest(n, [A, B])"},
      {"n.kind:Tag", "LabelTest(Prop(n, kind), [Tag])"},
      {"a AND b XOR c OR NOT d = e", "Or(Xor(And(a, b), c), Not(Eq(d, e)))"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_expression(c.text), c.tree) << c.text;
}

// Where an expression stops and the failure it leaves pending: an operator
// without its operand, or with the wrong whitespace, is given back.
TEST(ExpressionRules, StopsBeforeWhatDoesNotFit) {
  struct Case {
    const char* text;
    const char* tree;  // nullptr: the expression fails
    std::size_t stop;
    const char* pending;
  };
  // The stop and the pending position differ when an operator is tried and given back. In "x IS
  // NOT y" the tokens are x 0, IS 1, NOT 2 and y 3: NULL is missed at 3, yet the expression ends
  // at 1, before IS. CONTAINS needs whitespace before it but not after: x CONTAINS'y' parses in
  // the table above.
  const Case cases[] = {
      {"a AND(b)", "a", 1, "@1 Unspecified #1 [1,2]"},
      {"(a)AND(b)", "Paren(a)", 3, "@3 Unspecified #3 [3,4]"},
      {"a OR(b)", "a", 1, "@1 Unspecified #1 [1,2]"},
      {"(a)CONTAINS 'x'", "Paren(a)", 3, "@3 Unspecified #3 [3,4]"},
      {"x IS NOT y", "x", 1, "@3 Unspecified #3 [3,4]"},
      {"x IS NOT(NULL)", "x", 1, "@2 Unspecified #2 [2,3]"},
      {"a +", "a", 1, "@2 Unspecified end [2,2]"},  // the sign before the atom failed first
      {"a[1 2]", "a", 1, "@3 Unspecified #3 [3,4]"},
      {"a[i. .j]", "a", 1, "@4 SymbolicNameString [4,4]"},  // i. is a property lookup without its name
      {"n:", "n", 1, "@2 NodeLabels[1,1] > NodeLabel[1,2] > SymbolicNameString [2,2]"},
      {"n:1", "n", 1, "@2 NodeLabels[1,1] > NodeLabel[1,2] > SymbolicNameString [2,2]"},
      {"a.", "a", 1, "@2 SymbolicNameString [2,2]"},
      {"a =~ 'x'", "a", 1, "@1 Unspecified #1 [1,2]"},
      {"- -2", nullptr, 1, "@1 Atom[1,1] > AcyclicLiteral[1,1] > Unspecified #1 [1,2]"},
      {"--2", nullptr, 1, "@1 Atom[1,1] > AcyclicLiteral[1,1] > Unspecified #1 [1,2]"},
      {"NOT", nullptr, 1, "@1 Unspecified end [1,1]"},
  };
  for (const Case& c : cases) {
    const RuleRun run = run_expression(c.text);
    // A null tree stands for failure, so both sides map to "fails"; building a string from the
    // null pointer would be undefined.
    EXPECT_EQ(run.tree.value_or("fails"), c.tree ? c.tree : "fails") << c.text;
    // A failed expression does not return to its start: "- -2" stops at 1, past the first sign,
    // because a sign takes no second sign directly.
    EXPECT_EQ(run.stop, c.stop) << c.text;
    EXPECT_EQ(run.pending, c.pending) << c.text;
  }
}

TEST(ExpressionRules, SpansCoverOperandsAndOperators) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // Spans are half-open token ranges, and whitespace has no token. In the last row ".." counts as
  // two tokens, 8 and 9, so the bracket closes at 10 and the slice ends at 11. A variable prints
  // two spans, a literal such as 0@4..5 just one.
  const Case cases[] = {
      {"NOT NOT a", "Not(Not(a@2..3@2..3)@1..3)@0..3"},
      {"x IS NOT NULL", "IsNotNull(x@0..1@0..1)@0..4"},
      {"a STARTS WITH b", "StartsWith(a@0..1@0..1, b@3..4@3..4)@0..4"},
      {"-n.x", "Neg(Prop(n@1..2@1..2, x@3..4)@1..4)@0..4"},
      {"a.b[0][i..]:Person",
       "LabelTest(Slice(Index(Prop(a@0..1@0..1, b@2..3)@0..3, 0@4..5)@0..6, i@7..8@7..8)@0..11, "
       "[Person@12..13])@0..13"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_expression(c.text, {.spans = true}).tree, c.tree) << c.text;
}

// The spans the printer does not show: operator, operand, test, accessor and
// label spans.
TEST(ExpressionRules, PartSpans) {
  // Tokens: a 0, STARTS 1, WITH 2, b 3, IS 4, NULL 5. Both operators sit on one level, so the null
  // test wraps the whole STARTS WITH.
  const TokenList tokens = tokens_of("a STARTS WITH b IS NULL");
  Parser p(tokens);
  const auto e = expression<ParseMode::Emit>(p);
  ASSERT_TRUE(e);
  const auto& null_test = std::get<syntax::NullTest>(e->node);
  EXPECT_EQ(null_test.span, (TokenRange{0, 6}));
  EXPECT_EQ(null_test.test_span, (TokenRange{4, 6}));
  EXPECT_EQ(null_test.operand_span, (TokenRange{0, 4}));
  const auto& infix = std::get<syntax::InfixOperation>(null_test.operand->node);
  EXPECT_EQ(infix.op, syntax::InfixOperator::StartsWith);
  // The two words form one operator, so its span covers both tokens.
  EXPECT_EQ(infix.operator_span, (TokenRange{1, 3}));
  EXPECT_EQ(infix.left_span, (TokenRange{0, 1}));
  EXPECT_EQ(infix.right_span, (TokenRange{3, 4}));

  // Tokens: n 0, [ 1, 1 2, ] 3, then :A 4 to 5 and :B 6 to 7.
  const TokenList labelled_tokens = tokens_of("n[1]:A:B");
  Parser q(labelled_tokens);
  const auto l = expression<ParseMode::Emit>(q);
  ASSERT_TRUE(l);
  const auto& test = std::get<syntax::LabelTest>(l->node);
  // The labels' span takes in their colons, so it begins right where the base ends.
  EXPECT_EQ(test.labels_span, (TokenRange{4, 8}));
  EXPECT_EQ(test.base_span, (TokenRange{0, 4}));
  const auto& index = std::get<syntax::Accessor>(test.base->node);
  // The accessor's span includes both brackets but not the base.
  EXPECT_EQ(index.accessor_span, (TokenRange{1, 4}));
  EXPECT_EQ(index.base_span, (TokenRange{0, 1}));
}

}  // namespace
}  // namespace nuxo::ql::testing
