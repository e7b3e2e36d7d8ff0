/*
 * Checks how clause_rule joins a clause's head and parts into one result, using a toy clause in
 * place of a real one. run_clause builds the shapes, runs the rule with one part or with three,
 * and turns the result into text for comparison. The tests vary the shape of the first part: one
 * without a stretch function takes in the rest of the input, while one with before_as leaves AS to
 * the next part. Token 0 is LIMIT in every case, so the first part starts at token 1.
 */
#include "ql/parser/diagnostic/clause_part.h"

#include <gtest/gtest.h>

#include "ql/parser/diagnostic/clause_starts.h"
#include "ql/parser/diagnostic/diagnostic_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::describe;
using testing::tokens_of;
using testing::toy_item;

// Bounds the name part: in "LIMIT n AS m" its stretch is [1,2], and without an AS it runs to the
// end of the input.
TokenRange before_as(Parser& p) { return *token_run(p, kStopAs); }

// A toy clause "LIMIT name [AS alias]", its name and alias read by toy_item.
std::string run_clause(std::string_view text, ClausePartShape name_shape, bool with_alias = false) {
  const TokenList tokens = tokens_of(text);
  Parser p(tokens);
  auto head = [](Parser& p) { return select_clause_start(p, KeywordId::Limit); };
  ClausePartShape as_shape{SyntaxLabel(KeywordId::As)};
  // A matched AS has nothing to report, which differs from nullopt: nullopt means the part did not
  // match, and becomes the "MissingAfter(AS ...)" record when the input ends there.
  auto as_rule = [](Parser& p) -> std::optional<DiagnosticResult> {
    if (!select_keyword_span(p, KeywordId::As)) return std::nullopt;
    return DiagnosticResult::none();
  };
  ClausePartShape alias_shape{SyntaxLabel(NamedLabel::VariableName), nullptr, true};
  std::optional<DiagnosticResult> r =
      with_alias ? clause_rule(p, head, part(name_shape, toy_item), part(as_shape, as_rule),
                               part(alias_shape, toy_item))
                 : clause_rule(p, head, part(name_shape, toy_item));
  // Keeps a rule that did not match ("fail") apart from one that matched with no records ("none").
  return r ? describe(*r) : "fail";
}

TEST(ClausePart, RequiredAndOptionalPartsAtTheEnd) {
  const ClausePartShape required{SyntaxLabel(NamedLabel::Expression), nullptr, true, false};
  EXPECT_EQ(run_clause("LIMIT", required), "MissingAfter(Expression after LIMIT[0,1] in Projection)");
  ClausePartShape optional = required;
  optional.optional = true;
  EXPECT_EQ(run_clause("LIMIT", optional), "none");
}

TEST(ClausePart, AbsorbingPartsReportLeftAndUnreadTokens) {
  const ClausePartShape absorb{SyntaxLabel(NamedLabel::Expression), nullptr, true, false};
  EXPECT_EQ(run_clause("LIMIT n", absorb), "none");
  // toy_item reads only n, so the two tokens left, [2,4], are unexpected after it. In the next
  // case it cannot read 1 at all, and the whole [1,3] is reported in place of the expected name.
  EXPECT_EQ(run_clause("LIMIT n m k", absorb), "UnexpectedAfter([2,4] after Expression[1,2] in Projection)");
  EXPECT_EQ(run_clause("LIMIT 1 2", absorb), "ExpectedAfter(Expression after LIMIT[0,1] got [1,3] in Projection)");
  // A part that reported records stands alone: what it left is not reported.
  EXPECT_EQ(run_clause("LIMIT ! m", absorb), "Malformed([1,2] in Expression)");
}

TEST(ClausePart, NonAbsorbingPartLeavesTokensToTheNextPart) {
  const ClausePartShape stretch{SyntaxLabel(NamedLabel::Expression), before_as, true, false};
  EXPECT_EQ(run_clause("LIMIT n AS m", stretch, true), "none");
  EXPECT_EQ(run_clause("LIMIT n AS", stretch, true), "MissingAfter(Variable Name after AS[2,3] in Projection)");
  EXPECT_EQ(run_clause("LIMIT n", stretch, true), "MissingAfter(AS after Expression[1,2] in Projection)");
  // An unreadable stretch is grouped, so the next part still runs after it.
  EXPECT_EQ(run_clause("LIMIT 1 2 AS", stretch, true),
            "ExpectedAfter(Expression after LIMIT[0,1] got [1,3] in Projection); "
            "MissingAfter(Variable Name after AS[3,4] in Projection)");
  // Once a part reported, the later parts stay silent.
  EXPECT_EQ(run_clause("LIMIT ! AS", stretch, true), "Malformed([1,2] in Expression)");
}

}  // namespace
}  // namespace nuxo::ql::parser
