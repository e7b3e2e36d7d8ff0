/*
 * Checks how delimited_list reads items between separators, which stray separators it reports, and
 * where it stops. run_list applies the list to toy_item and keeps the records, the status and the
 * final position together, since a list that ends early may look fine by its records alone. Spans
 * are token ranges with an exclusive end.
 */
#include "ql/parser/diagnostic/delimited_list.h"

#include <gtest/gtest.h>

#include "ql/parser/diagnostic/diagnostic_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::describe;
using testing::tokens_of;
using testing::toy_item;

struct ListRun {
  std::string records;
  ListStatus status;
  std::size_t stop;
};

ListRun run_list(std::string_view text, bool one_trailing_allowed = false) {
  const TokenList tokens = tokens_of(text);
  Parser p(tokens);
  DelimitedListShape shape;
  shape.context = SyntaxContext::Projection;
  shape.one_trailing_allowed = one_trailing_allowed;
  // The position is read only after this call, so it shows what the list consumed.
  ListOutcome out = delimited_list(p, shape, toy_item);
  return {describe(out.result), out.status, p.pos()};
}

TEST(DelimitedList, ReportsMisplacedSeparatorsAndKeepsReadingItems) {
  struct Case {
    std::string_view text;
    std::string records;
  };
  // In ",, a ,,, b" the leading run is [0,2]. The comma at 3 properly separates a from b, so only
  // the two after it, [4,6], are repeats.
  const Case cases[] = {
      {"a, b", "none"},
      {"a,, b", "Repeating(,[2,3] in Projection)"},
      {", a", "Leading(,[0,1] in Projection)"},
      {",, a ,,, b", "Leading(,[0,2] in Projection); Repeating(,[4,6] in Projection)"},
      {"a,", "Trailing(,[1,2] in Projection)"},
      {"a, ! , b, !",
       "Malformed([2,3] in Expression); Malformed([6,7] in Expression) | group Not Implemented Yet[6,7]"},
      {"[x, y], b", "none"},  // a group is one element: its "," cuts nothing
  };
  for (const Case& c : cases) EXPECT_EQ(run_list(c.text).records, c.records) << c.text;
}

TEST(DelimitedList, OneTrailingSeparatorMayPassSilently) {
  EXPECT_EQ(run_list("a;", true).records, "none");
  EXPECT_EQ(run_list("a,", true).records, "none");
  // The allowance covers just the first separator: the comma at 1 passes and [2,4] is reported,
  // though all four tokens are consumed.
  const ListRun three = run_list("a,,,", true);
  EXPECT_EQ(three.records, "Trailing(,[2,4] in Projection)");
  EXPECT_EQ(three.stop, 4u);
}

TEST(DelimitedList, StopsBeforeTheSeparatorOfAnItemItCannotExplain) {
  // toy_item does not match 1, so the comma before it counts as trailing. The list stops at token
  // 2, on the unread 1, and never reaches b.
  const ListRun bad_second = run_list("a, 1, b");
  EXPECT_EQ(bad_second.records, "Trailing(,[1,2] in Projection)");
  EXPECT_EQ(bad_second.stop, 2u);
  EXPECT_EQ(bad_second.status, ListStatus::Items);

  const ListRun no_item = run_list(", 1");
  EXPECT_EQ(no_item.records, "Leading(,[0,1] in Projection)");
  EXPECT_EQ(no_item.status, ListStatus::OnlyLeading);
  EXPECT_EQ(no_item.stop, 1u);

  EXPECT_EQ(run_list("1").status, ListStatus::Nothing);
  EXPECT_EQ(run_list("").status, ListStatus::Nothing);
}

}  // namespace
}  // namespace nuxo::ql::parser
