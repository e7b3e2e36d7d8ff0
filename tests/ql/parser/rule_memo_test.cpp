#include "ql/parser/rule_memo.h"

#include <gtest/gtest.h>

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

LocatedError error_with_labels(std::size_t pos, std::size_t labels) {
  TokenParseError e = syntax_error_expected_found(ExpectedPattern::UnspecifiedToken, pos, {pos, pos + 1});
  for (std::size_t i = 0; i < labels; ++i) e = label_parse_error(GrammarRule::Atom, {pos, pos}, std::move(e));
  return {pos, std::move(e)};
}

TEST(RuleMemo, KeepsOutcomesByPosition) {
  RuleMemo memo(10);
  EXPECT_EQ(memo.find(3), nullptr);
  memo.keep(3, true, 7, 2, error_with_labels(7, 1));
  memo.keep(10, false, 10, 0, std::nullopt);
  const RuleMemo::Outcome* kept = memo.find(3);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->matched);
  EXPECT_EQ(kept->stop, 7u);
  EXPECT_EQ(kept->alternative, 2u);
  EXPECT_EQ(kept->recorded, error_with_labels(7, 1));
  ASSERT_NE(memo.find(10), nullptr);
  EXPECT_FALSE(memo.find(10)->recorded);
  EXPECT_EQ(memo.find(4), nullptr);
  EXPECT_EQ(memo.find(11), nullptr);
}

// Deep failures carry a label per level; the memo keeps their errors only
// within its budget, so that memory stays linear in the input. Past it, only
// where the error was and whether it was custom.
TEST(RuleMemo, KeepsLabelsWithinItsBudget) {
  constexpr std::size_t kSize = 2;
  constexpr std::size_t kBudget = RuleMemo::kLabelAllowance + RuleMemo::kLabelsPerToken * kSize;
  RuleMemo memo(kSize);
  memo.keep(0, false, 0, 0, error_with_labels(1, kBudget - 1));
  memo.keep(1, false, 1, 0, error_with_labels(1, 2));  // one label over
  memo.keep(2, false, 2, 0, error_with_labels(2, 1));
  ASSERT_NE(memo.find(0), nullptr);
  EXPECT_TRUE(memo.find(0)->recorded);
  ASSERT_NE(memo.find(1), nullptr);
  EXPECT_FALSE(memo.find(1)->recorded);
  EXPECT_EQ(memo.find(1)->unkept_pos, 1u);
  EXPECT_TRUE(memo.find(1)->unkept_custom);
  ASSERT_NE(memo.find(2), nullptr);
  EXPECT_TRUE(memo.find(2)->recorded);
}

TEST(RuleMemo, DisabledKeepsNothing) {
  RuleMemo memo(4);
  memo.keep(1, true, 2, 0, std::nullopt);
  memo.disable();
  EXPECT_EQ(memo.find(1), nullptr);
  memo.keep(2, true, 3, 0, std::nullopt);
  EXPECT_EQ(memo.find(2), nullptr);
}

}  // namespace
}  // namespace nuxo::ql::parser
