// The front end over scripts with long literal lists: folded by the lexer,
// they analyse to exactly what the same script gives without folding, and a
// script that fails reports what it reports without folding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/debug_print.h"
#include "ql/analyzer/mixed_list_item.h"
#include "ql/front_end/front_end.h"
#include "ql/lexer/postprocess.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

// "[" + item(0) + ", " + ... + item(n - 1) + "]"
template <class F>
std::string list_of_items(std::size_t n, F item) {
  std::string s = "[";
  // Wrapping the item in std::string lets `item` return a string or a plain literal, as the
  // FALSE/true lambda below does; two bare char pointers could not be added. The separator goes in
  // front of the items after the first, so n = 0 gives "[]" and there is no trailing comma.
  for (std::size_t i = 0; i < n; ++i) s += (i > 0 ? ", " : "") + std::string(item(i));
  return s + "]";
}

std::string ints(std::size_t n = 40) {
  // Scrambles the order without randomness: the items start 0, 919, 838, 757, so the text is the
  // same on each run and stays within 0 to 999.
  return list_of_items(n, [](std::size_t i) { return std::to_string(i * 7919 % 1000); });
}

// 40 integers, item `at` replaced by `item`.
std::string ints_with(std::size_t at, std::string item) {
  return list_of_items(40, [&](std::size_t i) { return i == at ? item : std::to_string(i); });
}

// 40 literals of differing kinds, item `at` replaced by `item`.
std::string mixed_with(std::size_t at, std::string item) {
  const char* kinds[] = {"1", "'a'", "2.5", "null", "true"};
  return list_of_items(40, [&](std::size_t i) { return i == at ? item : std::string(kinds[i % 5]); });
}

// Counts the lists the lexer folds when asked to. Text that does not lex, or lexes to another
// alternative than TokenResult, counts as 0, so a test expecting more than 0 fails for it too.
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
  // The first item fits a signed 64-bit integer only together with its sign, since
  // 9223372036854775808 alone is one too large. The others include a space after the sign, a
  // negative zero and a hexadecimal number. With 36 items the six spellings come round six times.
  const std::vector<std::string> signed_items = {"-9223372036854775808", "- 0", "-0.0", "-1.5e300", "-0x7F", "3"};
  const std::string negatives = list_of_items(36, [&](std::size_t i) { return signed_items[i % signed_items.size()]; });
  const std::vector<std::string> mixed_items = {"1", "2.5", "'a'", "null", "true", "0o7", "1e-300"};
  const std::string mixed = list_of_items(35, [&](std::size_t i) { return mixed_items[i % mixed_items.size()]; });
  // The doubled backslashes leave the escapes in the script itself: even items are single-quoted
  // with a tab escape and a number, odd ones double-quoted with a Unicode escape and an escaped
  // quote.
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
    // Without a folded list both runs below would work on the same tokens, and their equality
    // would prove nothing.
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
      "RETURN " + mixed_with(30, "9223372036854775808") + " AS x",
      "WITH " + mixed_with(30, "'a'") + " AS x RETURN x +",
      "UNWIND " + mixed_with(2, "-9223372036854775809") + " AS x RETURN x",
  };
  for (const std::string& text : scripts) {
    EXPECT_GT(folded_lists(text), 0u) << text;
    auto folded = parse_and_analyze_script(text);
    auto plain = parse_and_analyze_script(text, unfolded());
    ASSERT_FALSE(folded.ok()) << text;
    ASSERT_FALSE(plain.ok()) << text;
    EXPECT_EQ(folded.error(), plain.error()) << text;
    // Two equal texts could both carry this message, so the equality above does not rule it out.
    EXPECT_EQ(folded.error().find("parser is unsound"), std::string::npos) << folded.error();
  }
  // An item the analyzer refuses is located at its token.
  const std::string text = "RETURN " + ints_with(39, "9223372036854775808") + " AS x";
  // Turns the offset into a column counted from 1: "RETURN " is 7 characters, the bracket 1, the
  // digits of items 0 to 38 are 68 and the 39 separators take 78, so the offset is 154 and the
  // position "1:155". The text is ASCII, so bytes and columns agree.
  const std::string at = "1:" + std::to_string(text.find("9223372036854775808") + 1);
  auto failed = parse_and_analyze_script(text);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find(at), std::string::npos) << failed.error();
}

// The expression of the first item of the last RETURN of the one statement
// of `text`, analysed with folding.
analyzer::ExprE returned(const std::string& text) {
  auto analysed = parse_and_analyze_script(text);
  EXPECT_TRUE(analysed.ok()) << text;
  if (!analysed.ok()) return analyzer::ValueE{analyzer::NullV{}};
  const auto& query = std::get<analyzer::Query>(analysed->at(0).node);
  const auto& ret = std::get<analyzer::Return>(query.clauses.back().node);
  // The item has to be written with AS, because std::get throws on another alternative than
  // AliasE. The expression is copied out, since the analysis that holds it ends with this
  // function.
  return *std::get<analyzer::AliasE>(ret.exprs.at(0).node).expr;
}

std::string debug_of(const analyzer::PrimV& value) {
  std::string out;
  DebugWriter w(out);
  analyzer::write_debug(w, value);
  return out;
}

// A long list of scalar literals of differing kinds is one constant holding
// each item as the literal it was written as, every bit kept; any other item
// keeps the whole list in its general form.
TEST(FoldedLists, MixedScalarListIsOneConstantOfItsItems) {
  const std::string long_text(20000, 'x');
  const std::vector<std::string> kinds = {
      "1", "'a'", "-0.0", "null", "true", "-9223372036854775808", "0.30000000000000004", "''", "1.7976931348623157e308",
      "false", "'\\u00e9\\n'", "'" + std::string(200, 'y') + "'", "'" + long_text + "'", "2.0", "0x7F", "1e-300"};
  // Takes n entries of `kinds`, wrapping round after its 16: started at 5, 33 items both begin and
  // end with -9223372036854775808.
  const auto items_of = [&](std::size_t n, std::size_t first) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(kinds[(first + i) % kinds.size()]);
    return out;
  };
  const auto written = [](const std::vector<std::string>& items) {
    return list_of_items(items.size(), [&](std::size_t i) { return items[i]; });
  };
  // `compact` says whether the list should become a MixedListV; otherwise a ListE is expected. The
  // cases put the limit between 31 and 32 items.
  struct Case {
    std::vector<std::string> items;
    bool compact;
  };
  std::vector<std::string> ints_then_text(40, "7");
  ints_then_text.back() = "'late'";
  std::vector<std::string> nulls(32, "null");
  std::vector<std::string> with_nested = items_of(40, 0);
  with_nested[20] = "[1, 'a']";
  std::vector<std::string> with_variable = items_of(40, 0);
  with_variable[39] = "x";
  const std::vector<Case> cases = {
      {items_of(48, 0), true},
      {items_of(33, 5), true},
      {ints_then_text, true},  // typed until its last item
      {nulls, true},
      {items_of(31, 0), false},  // short lists keep the general form
      {with_nested, false},
      {with_variable, false},
  };
  for (const Case& c : cases) {
    const std::string list = written(c.items);
    // Binds x so that the case with a variable in its list has a name to refer to; the other cases
    // just carry the binding along.
    const std::string text = "WITH 1 AS x RETURN " + list + " AS l";
    const analyzer::ExprE expr = returned(text);
    const auto* value = std::get_if<analyzer::ValueE>(&expr.node);
    const auto* mixed = value != nullptr ? std::get_if<analyzer::MixedListV>(&value->value) : nullptr;
    ASSERT_EQ(mixed != nullptr, c.compact) << text.substr(0, 200);
    if (mixed == nullptr) {
      EXPECT_TRUE(std::holds_alternative<analyzer::ListE>(expr.node)) << text.substr(0, 200);
      continue;
    }
    ASSERT_EQ(mixed->size(), c.items.size());
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      const analyzer::ExprE alone = returned("RETURN " + c.items[i] + " AS v");
      const auto* item = std::get_if<analyzer::ValueE>(&alone.node);
      ASSERT_NE(item, nullptr) << c.items[i].substr(0, 100);
      EXPECT_EQ(debug_of(analyzer::mixed_list_item(*mixed, i)), debug_of(item->value)) << i;
    }
    // Copies share the items and compare equal; a list differing in one
    // item's kind does not.
    const analyzer::MixedListV copy = *mixed;
    EXPECT_TRUE(copy == *mixed);
    std::vector<std::string> other = c.items;
    // The middle item becomes null, or false where it was null already, as in the list of nulls.
    // Both are scalars, so the changed list should still be a ValueE, which the std::get below
    // requires.
    other[other.size() / 2] = other[other.size() / 2] == "null" ? "false" : "null";
    const analyzer::ExprE changed = returned("WITH 1 AS x RETURN " + written(other) + " AS l");
    EXPECT_FALSE(std::get<analyzer::ValueE>(changed.node) == *value);
  }
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::ql
