/*
 * Checks how DiagnosticResult values combine, move and become grouped. The helpers build
 * one-record results at a chosen token, with or without a group, and most checks compare the text
 * from describe. That text is "none" for an empty result even when it carries an element
 * description, so such descriptions are compared directly through described().
 */
#include "ql/parser/diagnostic/diagnostic_result.h"

#include <gtest/gtest.h>

#include "ql/parser/diagnostic/diagnostic_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::describe;

DiagnosticRecord malformed_at(std::size_t start) {
  return {DiagnosticRecord::Malformed{SyntaxLabel::none(), {start, start + 1}, SyntaxContext::Expression}};
}

DiagnosticResult plain(std::size_t start) { return DiagnosticResult::record(malformed_at(start)); }

// The record and the group share a span but differ in context, Expression against Projection, so a
// mix-up of the two could show.
DiagnosticResult group(std::size_t start, NamedLabel label) {
  return DiagnosticResult::grouped({malformed_at(start)}, {SyntaxLabel(label), {start, start + 1}, SyntaxContext::Projection});
}

TEST(DiagnosticResult, MergeKeepsSourceOrderAndGroupsOnlyTwoGroups) {
  struct Case {
    DiagnosticResult a, b;
    std::string expected;
  };
  const ElementDescription where{SyntaxLabel(KeywordId::Where), {4, 5}, SyntaxContext::MatchClause};
  // Two groups merge into a group described by the later one, here ORDER BY Clause[3,4]. A group
  // merged with plain records loses its grouping in either order, while merging with an empty
  // result keeps it.
  const Case cases[] = {
      {DiagnosticResult::none(), DiagnosticResult::none(where), "none"},
      {DiagnosticResult::none(where), plain(1), "Malformed([1,2] in Expression)"},
      {group(1, NamedLabel::Projection), DiagnosticResult::none(), "Malformed([1,2] in Expression) | group Projection[1,2]"},
      {group(1, NamedLabel::Projection), group(3, NamedLabel::OrderByClause),
       "Malformed([1,2] in Expression); Malformed([3,4] in Expression) | group ORDER BY Clause[3,4]"},
      {group(1, NamedLabel::Projection), plain(3), "Malformed([1,2] in Expression); Malformed([3,4] in Expression)"},
      {plain(1), group(3, NamedLabel::Projection), "Malformed([1,2] in Expression); Malformed([3,4] in Expression)"},
      {DiagnosticResult::records({}), plain(2), "Malformed([2,3] in Expression)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(merge(c.a, c.b)), c.expected);
  EXPECT_EQ(merge(DiagnosticResult::none(), DiagnosticResult::none(where)).described(), where);
  // An empty record list is a state of its own: merging it with none must still give plain
  // records.
  EXPECT_TRUE(merge(DiagnosticResult::records({}), DiagnosticResult::none()).is_plain_records());
}

TEST(DiagnosticResult, ShiftMovesRecordsAndTheGroup) {
  DiagnosticResult r = group(0, NamedLabel::Projection);
  // Record and group must move by the same offset, or the group would no longer cover its record:
  // both go from [0,1] to [7,8].
  r.shift(7);
  EXPECT_EQ(describe(r), "Malformed([7,8] in Expression) | group Projection[7,8]");
  DiagnosticResult carried = DiagnosticResult::none(ElementDescription{SyntaxLabel(KeywordId::As), {1, 2}, SyntaxContext::Projection});
  carried.shift(3);
  EXPECT_EQ(carried.described()->span, (TokenRange{4, 5}));
}

TEST(DiagnosticResult, GroupingLeavesAnEmptyResultAlone) {
  const ElementDescription item{SyntaxLabel(NamedLabel::NotImplementedYet), {0, 3}, SyntaxContext::Projection};
  EXPECT_TRUE(DiagnosticResult::none().grouped_as(item).is_none());
  // The group takes the span of the given item, [0,3], not that of the record inside it, [1,2].
  EXPECT_EQ(describe(plain(1).grouped_as(item)), "Malformed([1,2] in Expression) | group Not Implemented Yet[0,3]");
}

}  // namespace
}  // namespace nuxo::ql::parser
