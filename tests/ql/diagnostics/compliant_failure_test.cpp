/*
 * Builds a syntax failure from a chain of grammar rules and the span where matching stopped, then
 * renders it. The chain runs from the outermost rule to the innermost; the last one supplies the
 * rule name and the start of the second label. A span table over a fixed text turns token numbers
 * into byte offsets. The tests cover a located failure, one at the end of the input and a reversed
 * span.
 */
#include "ql/diagnostics/compliant_failure.h"

#include <gtest/gtest.h>

#include <vector>

#include "ql/diagnostics/error_report.h"
#include "ql/diagnostics/span_table_fixture.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

class CompliantFailureChain : public ::testing::Test {
 protected:
  // 0 MATCH, 1 (a), 2 RETURN, 3 a, 4 b
  const std::string text = "MATCH (a) RETURN a b";
  // Five words give entries 0 to 4, so token 5 is already past the end.
  const std::vector<TokenSpan> table = testing::spans_of_words(text);
};

TEST_F(CompliantFailureChain, InnermostRuleNamesTheSecondLabel) {
  // The outer two frames start at token 0 and the innermost at token 2. The rule start of byte 10
  // below can therefore only come from Return.
  const std::vector<RuleFrame> chain = {{GrammarRule::Statement, {0, 4}},
                                        {GrammarRule::SingleQuery, {0, 4}},
                                        {GrammarRule::Return, {2, 4}}};
  auto f = compliant_failure_from_chain(chain, {4, 4}, "Punct(Comma)", "b", text, table);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->rule_path, "Statement > SingleQuery > Return");
  EXPECT_EQ(f->rule, GrammarRule::Return);
  ASSERT_TRUE(f->location && f->rule_start);
  EXPECT_EQ(f->location->byte_start, 19u);  // the empty span points at "b"
  EXPECT_EQ(f->rule_start->byte_start, 10u);

  std::string out;
  ASSERT_TRUE(build_error_report(std::vector<SyntaxDiagnostic>{{*f}}, text, out).ok());
  // Byte 19 is shown as column 20, since columns count from 1. The lower label underlines "RETURN
  // a", tokens 2 and 3.
  EXPECT_EQ(out,
            "Error: Invalid Syntax\n"
            "  ╭─[:1:20]\n"
            "  │\n"
            "1 │ MATCH (a) RETURN a b\n"
            "  │           ───┬──── ┬\n"
            "  │              │     ╰── expected: Punct(Comma) but got \"b\"\n"
            "  │              ╰── tried to match Return starting here\n"
            "──╯\n");
}

TEST_F(CompliantFailureChain, FailureAtTheEndHasNoLocation) {
  // The failure span {5, 5} has no token to point at, so the report shrinks to one line.
  const std::vector<RuleFrame> chain = {{GrammarRule::Statement, {0, 5}}};
  auto f = compliant_failure_from_chain(chain, {5, 5}, std::nullopt, std::nullopt, text, table);
  ASSERT_TRUE(f.ok());
  EXPECT_FALSE(f->location.has_value());
  std::string out;
  ASSERT_TRUE(build_error_report(std::vector<SyntaxDiagnostic>{{*f}}, text, out).ok());
  EXPECT_EQ(out, "Error: Failed to determine location of syntax error\n");
}

TEST_F(CompliantFailureChain, ReversedSpanIsAnInternalFailure) {
  // The chain is empty, so the error comes from the failure span alone, whose start 4 lies after
  // its end 1.
  auto f = compliant_failure_from_chain({}, {4, 1}, std::nullopt, std::nullopt, text, table);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), FrontEndError::SpanHadNegativeLength);
}

}  // namespace
}  // namespace nuxo::ql
