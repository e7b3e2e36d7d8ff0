#include "ql/parser/rule_memo.h"

#include <gtest/gtest.h>

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

LocatedError error_with_labels(std::size_t pos, std::size_t labels, GrammarRule rule = GrammarRule::Atom) {
  TokenParseError e = syntax_error_expected_found(ExpectedPattern::UnspecifiedToken, pos, {pos, pos + 1});
  for (std::size_t i = 0; i < labels; ++i) e = label_parse_error(rule, {pos, pos}, std::move(e));
  return {pos, std::move(e)};
}

std::optional<LocatedError> kept_error(const RuleMemo& memo, std::size_t pos) {
  const RuleMemo::Outcome* kept = memo.find(pos);
  if (kept == nullptr || !kept->recorded) return std::nullopt;
  return memo.error(*kept->recorded);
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
  EXPECT_EQ(kept_error(memo, 3), error_with_labels(7, 1));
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
  memo.keep(1, false, 1, 0, error_with_labels(1, 2, GrammarRule::Pattern));  // one label over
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

// The errors of a deep failure, kept level by level from the innermost out,
// share their inner labels: each level stores only its own, so a budget of
// one level's labels per level keeps them all, and each is given back as it
// was left, siblings that share only part of a chain included.
TEST(RuleMemo, SharesTheInnerLabelsOfNestedErrors) {
  constexpr std::size_t kLevels = 300;
  constexpr std::size_t kLabelsPerLevel = 3;
  auto level_error = [](std::size_t level, GrammarRule innermost) {
    TokenParseError e = syntax_error_expected_found(ExpectedPattern::UnspecifiedToken, 1000, {1000, 1001});
    e = label_parse_error(innermost, {1000, 1000}, std::move(e));
    for (std::size_t i = 1; i <= level; ++i) {
      const std::size_t start = kLevels - i;
      e = label_parse_error(GrammarRule::Atom, {start, 1000}, std::move(e));
      e = label_parse_error(GrammarRule::CaseExpression, {start, 1000}, std::move(e));
      e = label_parse_error(GrammarRule::ListLiteral, {start, 1000}, std::move(e));
    }
    return LocatedError{1000, std::move(e)};
  };
  RuleMemo memo(2000);
  memo.limit_labels(2 * (kLabelsPerLevel * kLevels + 1));
  memo.keep(1500, false, 1500, 0, level_error(kLevels / 2, GrammarRule::Pattern));  // a sibling's chain first
  for (std::size_t level = 1; level <= kLevels; ++level) {
    memo.keep(kLevels - level, false, 1000, 0, level_error(level, GrammarRule::Atom));
  }
  EXPECT_EQ(kept_error(memo, 1500), level_error(kLevels / 2, GrammarRule::Pattern));
  for (std::size_t level = 1; level <= kLevels; ++level) {
    EXPECT_EQ(kept_error(memo, kLevels - level), level_error(level, GrammarRule::Atom)) << level;
  }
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
