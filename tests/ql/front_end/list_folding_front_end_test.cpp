// The front end over scripts with long literal lists: folded by the lexer,
// they analyse to exactly what the same script gives without folding, and a
// script that fails reports what it reports without folding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/front_end/front_end.h"
#include "ql/lexer/postprocess.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

// "[" + item(0) + ", " + ... + item(n - 1) + "]"
template <class F>
std::string list_of_items(std::size_t n, F item) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i > 0 ? ", " : "") + std::string(item(i));
  return s + "]";
}

std::string ints(std::size_t n = 40) {
  return list_of_items(n, [](std::size_t i) { return std::to_string(i * 7919 % 1000); });
}

// 40 integers, item `at` replaced by `item`.
std::string ints_with(std::size_t at, std::string item) {
  return list_of_items(40, [&](std::size_t i) { return i == at ? item : std::to_string(i); });
}

std::size_t folded_lists(const std::string& text) {
  auto lexed = tokenize(text, ListFolding::LiteralLists);
  if (!lexed) return 0;
  const auto* tokens = std::get_if<TokenResult>(&*lexed);
  return tokens == nullptr ? 0 : tokens->tokens.literal_list_count();
}

FrontEndSteps unfolded() {
  FrontEndSteps steps;
  steps.folding = ListFolding::Off;
  return steps;
}

TEST(FoldedLists, AnalyseAsWithoutFolding) {
  const std::vector<std::string> signed_items = {"-9223372036854775808", "- 0", "-0.0", "-1.5e300", "-0x7F", "3"};
  const std::string negatives = list_of_items(36, [&](std::size_t i) { return signed_items[i % signed_items.size()]; });
  const std::vector<std::string> mixed_items = {"1", "2.5", "'a'", "null", "true", "0o7", "1e-300"};
  const std::string mixed = list_of_items(35, [&](std::size_t i) { return mixed_items[i % mixed_items.size()]; });
  const std::string strings = list_of_items(32, [](std::size_t i) {
    return i % 2 == 0 ? "'s\\t" + std::to_string(i) + "'" : "\"\\u4E2D\\\"\"";
  });
  const std::string floats = list_of_items(33, [](std::size_t i) { return std::to_string(i) + ".25"; });
  const std::string bools = list_of_items(32, [](std::size_t i) { return i % 3 == 0 ? "FALSE" : "true"; });
  const std::string scripts[] = {
      "RETURN " + ints() + " AS x",
      "RETURN " + ints(),  // named by its text
      "RETURN " + negatives + " AS x",
      "RETURN " + mixed + " AS x",
      "RETURN " + strings + " AS x, " + bools + " AS y",
      "UNWIND " + ints() + " AS x RETURN x",
      "MATCH (n:V) WHERE n.k IN " + ints() + " RETURN n",
      "WITH " + negatives + " AS l CREATE (:V {k: l})",
      "CREATE (:V {k: " + floats + ", s: " + strings + "})",
      "RETURN [" + ints() + ", " + ints(50) + "] AS nested, size(" + ints() + ") AS n, " + ints() + "[3] AS third",
      "RETURN {a: " + mixed + "} AS m",
      "RETURN " + ints() + " AS x;\nRETURN\n" + strings + " AS y",
  };
  for (const std::string& text : scripts) {
    EXPECT_GT(folded_lists(text), 0u) << text;
    FrontEndResult folded = run_front_end(text);
    FrontEndResult plain = run_front_end(text, unfolded());
    const auto* a = std::get_if<FrontEndResult::Analyzed>(&folded.value);
    const auto* b = std::get_if<FrontEndResult::Analyzed>(&plain.value);
    ASSERT_NE(a, nullptr) << text;
    ASSERT_NE(b, nullptr) << text;
    EXPECT_TRUE(a->statements == b->statements) << text;
  }
}

TEST(FoldedLists, ErrorsAreThoseOfTheScriptAsWritten) {
  const std::string scripts[] = {
      "RETURN " + ints() + " AS x RETURN",
      "MATCH (a)-" + ints() + "->(b) RETURN a",
      "RETURN " + ints() + ints(),
      "RETURN " + ints_with(39, "9223372036854775808") + " AS x",
      "RETURN " + ints_with(3, "-9223372036854775809") + " AS x",
      "RETURN\n" + ints_with(20, "\n 9223372036854775808") + " AS x, y",
      "RETURN " + ints() + " AS x; RETURN 1 +",
      "RETURN " + ints() + " AS x; RETURN [1, 9223372036854775808] AS y",
  };
  for (const std::string& text : scripts) {
    EXPECT_GT(folded_lists(text), 0u) << text;
    auto folded = parse_and_analyze_script(text);
    auto plain = parse_and_analyze_script(text, unfolded());
    ASSERT_FALSE(folded.ok()) << text;
    ASSERT_FALSE(plain.ok()) << text;
    EXPECT_EQ(folded.error(), plain.error()) << text;
    EXPECT_EQ(folded.error().find("parser is unsound"), std::string::npos) << folded.error();
  }
  // An item the analyzer refuses is located at its token.
  const std::string text = "RETURN " + ints_with(39, "9223372036854775808") + " AS x";
  const std::string at = "1:" + std::to_string(text.find("9223372036854775808") + 1);
  auto failed = parse_and_analyze_script(text);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find(at), std::string::npos) << failed.error();
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::ql
