/*
 * Checks the records given for malformed expressions, from single operators to literals, CASE,
 * count, quantifiers and node patterns. Most tests are tables passed to expect_explained, which
 * runs one rule over each text. There "none" means the rule read the whole text and had nothing to
 * report, while "fail" means it did not match, leaving the text to a caller's fallback.
 * lenient_expression shows such a fallback: it reports a malformed stretch where no narrower
 * explanation applies. Spans count tokens from 0, with an exclusive end.
 */
#include "ql/parser/diagnostic/expression_diagnostics.h"

#include <gtest/gtest.h>

#include "ql/parser/diagnostic/diagnostic_fixture.h"
#include "ql/parser/diagnostic/node_pattern_diagnosis.h"
#include "ql/parser/diagnostic/operator_diagnostics.h"
#include "ql/support/small_stack.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::explain;
using testing::ExplainCase;
using testing::expect_explained;

TEST(DiagnosticExpression, Operators) {
  // Symbols are separate tokens, so == covers [1,3] and === covers [1,4], whereas a misspelled
  // word such as ANDD is one token, [1,2]. FOO resembles no operator closely enough to be
  // suggested, so that row fails instead of guessing.
  const ExplainCase cases[] = {
      {"a == b", "DidYouMean(= [1,3] in InfixOperation)"},
      {"a === b", "DidYouMean(= [1,4] in InfixOperation)"},
      {"a != b", "DidYouMean(<> [1,3] in InfixOperation)"},
      {"a => b", "DidYouMean(>= [1,3] in InfixOperation)"},
      {"a && b", "DidYouMean(AND [1,3] in InfixOperation)"},
      {"a ** b", "DidYouMean(^ [1,3] in InfixOperation)"},
      {"a ... b", "DidYouMean(.. [1,4] in InfixOperation)"},
      // Typed with a blank between, the run is no operator of another language.
      {"a = = b", "Malformed([1,3] in RegularQuery)"},
      {"a ANDD b", "DidYouMean(AND [1,2] in InfixOperation)"},
      {"a CONTIANS b", "DidYouMean(CONTAINS [1,2] in InfixOperation)"},
      {"NOT NOT", "MissingAfter(Expression after NOT[1,2] in PrefixOperation)"},
      {"NOT", "MissingAfter(Expression after NOT[0,1] in PrefixOperation)"},
      {"a + 1", "none"},
      {"a FOO b", "fail"},
  };
  expect_explained(cases, diagnostic_expression);
}

TEST(DiagnosticExpression, OperatorRunTextKeepsTheBlanksTyped) {
  const TokenList tokens = testing::tokens_of("a =  =! b");
  const Parser p(tokens);
  // Tokens 1 to 3 are =, = and !. The two blanks between the first pair come out as one, and the
  // adjacent pair gets none, which is enough to tell "= =" from "==".
  EXPECT_EQ(operator_run_text(p, {1, 4}), "= =!");
}

TEST(DiagnosticExpression, MapAndListLiterals) {
  // Records from inside an entry are grouped under that entry: in "{a: 1, b: a == 2}" the operator
  // is [8,10] and its entry b is [5,11]. Separator records such as the trailing comma belong to
  // the literal itself and carry no group.
  const ExplainCase cases[] = {
      {"{: 1}", "MissingBefore(Key before :[1,2] in MapLiteral) | group Not Implemented Yet[1,3]"},
      {"{a: }", "MissingAfter(Value after :[2,3] in MapLiteral) | group Not Implemented Yet[1,3]"},
      // Keywords are key names too.
      {"{name: }", "MissingAfter(Value after :[2,3] in MapLiteral) | group Not Implemented Yet[1,3]"},
      {"{match: }", "MissingAfter(Value after :[2,3] in MapLiteral) | group Not Implemented Yet[1,3]"},
      {"{1: 2}", "Malformed(Key [1,2] in MapLiteral) | group Not Implemented Yet[1,4]"},
      {"{a: 1,}", "Trailing(,[4,5] in MapLiteral)"},
      {"{a: 1, b: a == 2}", "DidYouMean(= [8,10] in InfixOperation) | group Not Implemented Yet[5,11]"},
      // An identifier key with more after it is no entry: the map is not explained.
      {"{a b: 1}", "fail"},
      {"[1,,2]", "Repeating(,[3,4] in ListLiteral)"},
      {"[1, 2,]", "Trailing(,[4,5] in ListLiteral)"},
      {"[1, a b, [2]]", "Malformed([3,5] in Expression) | group Not Implemented Yet[3,5]"},
  };
  expect_explained(cases, diagnostic_expression);
}

TEST(DiagnosticExpression, CaseKeywords) {
  // Reading goes on after a misspelled keyword as if it had been right, so "CASE WHEN x THN 1 ED"
  // yields a record for THN at 3 and another for ED at 5.
  const ExplainCase cases[] = {
      {"CASE WHN x THEN 1 END", "DidYouMean(WHEN [1,2] in CaseExpression)"},
      {"CASE WHEN x THN 1 ED", "DidYouMean(THEN [3,4] in CaseExpression); DidYouMean(END [5,6] in CaseExpression)"},
      {"CASE x WHEN 1 THEN 2 ELS 3 END", "DidYouMean(ELSE [6,7] in CaseExpression)"},
      // A rejected ELSE operand makes the ELSE part absent; END is then tested at ELSE.
      {"CASE WHEN x THEN 1 ELSE , END", "fail"},
  };
  expect_explained(cases, diagnostic_expression);
}

TEST(LenientExpression, CountStarQuantifiersAndTheMalformedFallback) {
  const ExplainCase cases[] = {
      {"count(x y)", "ExpectedButGot(* got [2,3] in CountStar)"},
      // One token after COUNT: the record names that token, never one past the input.
      {"count x", "ExpectedButGot(* got [1,2] in CountStar)"},
      {"ANY(x IN)", "Malformed([1,5] in QuantifiedFilterExpression)"},
      {"a b", "Malformed([0,2] in Expression)"},
      {"count", "none"},
      {"", "fail"},
  };
  expect_explained(cases, lenient_expression);
  // Called directly, the rule reports the missing star after a lone count; the table above shows
  // that lenient_expression accepts the same text with no records.
  EXPECT_EQ(explain("count", count_star_diagnosis), "MissingAfter(* after *[0,1] in CountStar)");
}

TEST(NodePatternDiagnosis, ElementsOrderAndWhatFollowsThem) {
  // Which record is chosen depends on what may still follow: after a variable, labels or
  // properties could come, so "+" is ExpectedAfter, but nothing may follow properties, so there it
  // is UnexpectedAfter. In "(n:A {b: 1} c)" c is both a second variable and out of place, and is
  // measured against the labels at [2,4], not the later properties. A bracketed group is skipped
  // as a whole, giving [2,9] for "[1, [2]]".
  const ExplainCase cases[] = {
      {"(n:Person +)", "ExpectedAfter(Properties after Labels[2,4] got [4,5] in NodePattern)"},
      {"(n +)", "ExpectedAfter(Node Labels or Properties after Variable Name[1,2] got [2,3] in NodePattern)"},
      {"(n {a: 1} +)", "UnexpectedAfter([7,8] after Properties[2,7] in NodePattern)"},
      {"(+)", "ExpectedButGot(Variable Name or Node Labels or Properties got [1,2] in NodePattern)"},
      {"(n m)", "Superfluous(Variable Name[2,3] first [1,2] in NodePattern)"},
      {"({a: 1} n)", "WrongPositionBefore(Variable Name[6,7] before Properties[1,6] in NodePattern)"},
      {"(n:A {b: 1} c)",
       "Superfluous(Variable Name[9,10] first [1,2] in NodePattern); "
       "WrongPositionBefore(Variable Name[9,10] before Labels[2,4] in NodePattern)"},
      // The map's own records are dropped: only the node's record is given.
      {"(n {1: 2} +)", "UnexpectedAfter([7,8] after Properties[2,7] in NodePattern)"},
      {"(n [1, [2]] )", "ExpectedAfter(Node Labels or Properties after Variable Name[1,2] got [2,9] in NodePattern)"},
      {"(n)", "none"},
  };
  // The node rule takes the rule for inner expressions as an argument, so the lambda adapts it to
  // the one-argument form that expect_explained calls.
  expect_explained(cases, [](Parser& p) { return node_pattern_diagnosis(p, diagnostic_expression); });
}

TEST(DiagnosticExpression, UndirectedPatterns) {
  // The first node (a) is sound, so the record must come from the second, where c at 7 repeats the
  // variable b at 6.
  EXPECT_EQ(explain("(a)--(b c)", diagnostic_expression), "Superfluous(Variable Name[7,8] first [6,7] in NodePattern)");
}

TEST(DiagnosticExpression, DeepNestingOnASmallStack) {
  std::string text;
  constexpr int kDepth = 80;
  for (int i = 0; i < kDepth; ++i) text += "[";
  text += "1,,2";
  for (int i = 0; i < kDepth; ++i) text += "]";
  std::string records;
  // The whole explanation runs on the small stack; only its text is carried out for the check.
  testing::run_on_small_stack([&] { records = explain(text, diagnostic_expression); });
  // The 12 characters compared end at the bracket that opens the span, so the test requires the
  // innermost repeated comma to be reported first but leaves its position and any group text open.
  EXPECT_EQ(records.substr(0, 12), "Repeating(,[");
}

}  // namespace
}  // namespace nuxo::ql::parser
