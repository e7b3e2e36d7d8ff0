/*
 * Tests the helpers that apply a fallible step to the elements of a list, to keyed entries and to
 * CASE alternatives. The step logs its inputs in a vector owned by the test, so the tests can
 * check the order of visits and the stopping point as well as the results.
 */
#include "core/engine/element_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

// Doubles a number; refuses negative ones and records what it looked at.
struct Doubler {
  // Borrowed from the test and must outlive the functor. Being a pointer, it lets copies share one
  // log and lets the const call operator append.
  std::vector<int>* seen;
  Result<int, std::string> operator()(int x) const {
    // Logged before the sign test, so the refused element is the last one in the log.
    seen->push_back(x);
    if (x < 0) return Err("refused " + std::to_string(x));
    return 2 * x;
  }
};

TEST(ElementSteps, ListOrderAndFirstError) {
  std::vector<int> seen;
  const std::vector<int> ok = {3, 1, 2};
  auto doubled = map_elements<int>(ok, Doubler{&seen});
  ASSERT_TRUE(doubled.ok());
  EXPECT_EQ(*doubled, (std::vector<int>{6, 2, 4}));

  seen.clear();
  const std::vector<int> bad = {1, -2, -3};
  auto refused = map_elements<int>(bad, Doubler{&seen});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "refused -2");
  EXPECT_EQ(seen, (std::vector<int>{1, -2})) << "nothing after the first error is looked at";

  auto empty = map_elements<int>(std::vector<int>{}, Doubler{&seen});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  EXPECT_EQ(rewrite_elements<int>(ok, [](int x) { return -x; }), (std::vector<int>{-3, -1, -2}));
}

TEST(ElementSteps, MapEntriesKeepTheirWrittenOrder) {
  std::vector<int> seen;
  // Keys are deliberately out of alphabetical order: a helper that sorted them would return a
  // before b and fail the comparison.
  const std::vector<std::pair<std::string, int>> entries = {{"b", 1}, {"a", 2}};
  auto out = map_keyed_entries<std::pair<std::string, int>>(
      entries, [](const auto& e) -> const std::string& { return e.first; }, [](const auto& e) { return e.second; },
      Doubler{&seen});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, (std::vector<std::pair<std::string, int>>{{"b", 2}, {"a", 4}}));
}

TEST(ElementSteps, CaseAlternativesStopAtAFailingThen) {
  std::vector<int> seen;
  const std::vector<std::pair<int, int>> alternatives = {{1, 2}, {3, -4}, {5, 6}};
  auto out = map_case_alternatives<std::pair<int, int>>(
      alternatives, [](const auto& a) { return a.first; }, [](const auto& a) { return a.second; }, Doubler{&seen});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "refused -4");
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, -4})) << "WHEN before THEN; the third alternative is not looked at";
}

}  // namespace
}  // namespace nuxo::core
