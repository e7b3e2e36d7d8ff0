// A long list literal of literal items lexes, with folding on, as one token
// holding its items; every other text lexes exactly as without folding,
// tokens, locations and diagnostics alike, however far a list got before it
// turned out not to fold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/lexer/lexer.h"
#include "ql/lexer/postprocess.h"
#include "ql/syntax/literal.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

// Both drivers of the post-processing agree; yields tokenize's output.
PostprocessOutput lexed(std::string_view text, ListFolding folding) {
  // The two-step way lexes the whole text first and then post-processes the lexemes; tokenize does
  // both in one pass. Running both here means each folding case below also checks that they agree.
  auto lexemes = build_lexer().run(text);
  EXPECT_TRUE(lexemes.ok()) << text;
  auto two_step = postprocess_tokens(*lexemes, text, folding);
  auto one_pass = tokenize(text, folding);
  EXPECT_TRUE(two_step.ok() && one_pass.ok()) << text;
  PostprocessOutput out = std::move(one_pass).value();
  const PostprocessOutput& other = *two_step;
  EXPECT_EQ(out.index(), other.index()) << text;
  // The index says whether a result holds tokens or diagnostics. Token lists are compared only
  // when both sides hold tokens, since std::get throws on the other alternative.
  if (out.index() == other.index() && std::holds_alternative<TokenResult>(out)) {
    EXPECT_EQ(std::get<TokenResult>(out).tokens, std::get<TokenResult>(other).tokens) << text;
  }
  return out;
}

// Returns a reference into the given output, so callers keep that output in a named variable for
// as long as they use the tokens.
const TokenList& tokens_in(const PostprocessOutput& out) { return std::get<TokenResult>(out).tokens; }

// "[" + items joined by ", " + "]"
std::string list_text(const std::vector<std::string>& items, std::string_view separator = ", ") {
  std::string s = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) s += separator;
    s += items[i];
  }
  return s + "]";
}

std::vector<std::string> numbers(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(i));
  return out;
}

TEST(ListFolding, LongLiteralListIsOneTokenHoldingItsItems) {
  struct Item {
    std::string text;
    syntax::Literal literal;
    bool negated = false;
  };
  // The sign is kept apart from the literal: "-0o17" is the value 15 with negated set. That is how
  // 9223372036854775808, one above the largest signed 64-bit value, can appear behind a minus, and
  // how -0.0 differs from 0.0. A blank between sign and number is allowed.
  const std::vector<Item> kinds = {
      {"7", {syntax::IntegerLiteral{7, IntegerRadix::Decimal}}},
      {"0x1F", {syntax::IntegerLiteral{31, IntegerRadix::Hexadecimal}}},
      {"-0o17", {syntax::IntegerLiteral{15, IntegerRadix::Octal}}, true},
      {"- 9223372036854775808", {syntax::IntegerLiteral{9223372036854775808u, IntegerRadix::Decimal}}, true},
      {"18446744073709551615", {syntax::IntegerLiteral{18446744073709551615u, IntegerRadix::Decimal}}},
      {"2.5", {syntax::FloatLiteral{2.5}}},
      {"-0.0", {syntax::FloatLiteral{0.0}}, true},
      {"1e-300", {syntax::FloatLiteral{1e-300}}},
      {"'it\\'s'", {syntax::StringLiteral{"it's"}}},
      {"\"\"", {syntax::StringLiteral{""}}},
      {"'\\u00e9\\n'", {syntax::StringLiteral{"\u00e9\n"}}},
      {"TRUE", {true}},
      {"false", {false}},
      {"null", {syntax::NullLiteral{}}},
  };
  std::vector<std::string> texts;
  // Repeats the 14 kinds three times, which gives 42 items, enough for the list to fold.
  for (std::size_t i = 0; i < 3 * kinds.size(); ++i) texts.push_back(kinds[i % kinds.size()].text);
  // Lines and wide characters before and inside the list move what follows.
  const std::string list = list_text(texts, " ,\n\t");
  const std::string text = "RETURN '\u4E2D'\n, " + list + "  AS x";
  const PostprocessOutput folded = lexed(text, ListFolding::LiteralLists);
  const TokenList& tokens = tokens_in(folded);
  // RETURN, the string, the comma, the folded list, AS and x: the list is token 3, whatever the
  // number of its items.
  ASSERT_EQ(tokens.size(), 6u);
  ASSERT_EQ(tokens[3].kind(), TokenKind::LiteralList);
  EXPECT_EQ(tokens.written(3), list);
  EXPECT_TRUE(tokens[3].ws_before());
  EXPECT_TRUE(tokens[3].ws_after());
  EXPECT_EQ(tokens.literal_list_count(), 1u);

  const syntax::LiteralItems& items = tokens.literal_list(3);
  ASSERT_EQ(items.size(), texts.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& want = kinds[i % kinds.size()];
    EXPECT_EQ(items.literal(i), want.literal) << want.text;
    EXPECT_EQ(items.negated(i), want.negated) << want.text;
    // Items have no place of their own in the token list, so each one reports the range of the
    // list token, from 3 up to but not including 4.
    EXPECT_EQ(items.span(i), (TokenRange{3, 4})) << want.text;
  }

  // The tokens around the list are where they are without folding.
  const PostprocessOutput plain = lexed(text, ListFolding::Off);
  const TokenList& unfolded = tokens_in(plain);
  // Without folding the list takes many tokens, so AS and x are found by counting from the end.
  // The token just before them is the closing bracket.
  const std::size_t after = unfolded.size() - 2;
  EXPECT_EQ(tokens.span(4), unfolded.span(after));
  EXPECT_EQ(tokens.span(5), unfolded.span(after + 1));
  // The folded token must reach from the start of "[" to the end of "]", so its two ends are
  // compared with two different tokens of the unfolded list.
  const TokenSpan whole = tokens.span(3);
  EXPECT_EQ(whole.byte_start, unfolded.span(3).byte_start);
  EXPECT_EQ(whole.start_column, unfolded.span(3).start_column);
  EXPECT_EQ(whole.end_line, unfolded.span(after - 1).end_line);
  EXPECT_EQ(whole.end_column, unfolded.span(after - 1).end_column);
}

TEST(ListFolding, EveryOtherTextLexesAsWithoutFolding) {
  // Builds a list of 40 numbers with one item replaced. It would fold if not for that item, and
  // the position sets how far the folding gets before it must be given up: 0 fails at once, 39 at
  // the last item.
  const auto with = [](std::size_t at, std::string item) {
    std::vector<std::string> items = numbers(40);
    items[at] = std::move(item);
    return list_text(items);
  };
  const std::string long_list = list_text(numbers(40));
  // The first list has 31 items, one fewer than the 32 that fold in the test further down. The
  // others break the pattern in some way: an item that is no literal, an expression, a doubled
  // sign, a sign before a string or a boolean, a comment. The cut list keeps 80 characters, 30 for
  // 0 to 9, 48 for 10 to 21 and 2 for 22, so it ends in "22,]".
  const std::string texts[] = {
      list_text(numbers(31)),
      "RETURN []",
      with(39, "x"),
      with(0, "[1]"),
      with(20, "1 + 2"),
      with(20, "--1"),
      with(20, "-'a'"),
      with(20, "-true"),
      with(20, "$p"),
      with(20, "1 /* c */"),
      with(20, "1.x"),
      with(20, "0..3"),
      "[" + list_text(numbers(40)).substr(1, 80) + ",]",
      long_list.substr(0, long_list.size() - 1),                    // never closed
      long_list.substr(0, long_list.size() - 1) + "; RETURN 1",     // closed after the statement ends
      // Items with lexical diagnostics: reported as without folding.
      with(39, "99999999999999999999"),
      with(5, "1e999"),
      with(5, "'bad \\q'"),
      with(5, "'\\uD800'"),
      with(39, "'open"),
      with(5, "1 \u00A7"),
  };
  for (const std::string& text : texts) {
    const PostprocessOutput folded = lexed(text, ListFolding::LiteralLists);
    const PostprocessOutput plain = lexed(text, ListFolding::Off);
    // Must stop on a difference, because the code below reads both results as the same
    // alternative.
    ASSERT_EQ(folded.index(), plain.index()) << text;
    if (const auto* t = std::get_if<TokenResult>(&folded)) {
      const TokenResult& u = std::get<TokenResult>(plain);
      EXPECT_EQ(t->tokens, u.tokens) << text;
      // Locations are checked one by one as well, since giving up on a fold could leave the tokens
      // right but their places wrong. Both sizes bound the loop because the check above does not
      // stop on lists of different length.
      for (std::size_t i = 0; i < t->tokens.size() && i < u.tokens.size(); ++i) {
        EXPECT_EQ(t->tokens.span(i), u.tokens.span(i)) << text;
      }
      EXPECT_EQ(t->group_diagnostics, u.group_diagnostics) << text;
    } else {
      EXPECT_EQ(std::get<LexicalDiagnosticsResult>(folded).diagnostics,
                std::get<LexicalDiagnosticsResult>(plain).diagnostics)
          << text;
    }
  }
}

TEST(ListFolding, ListsInsideOtherBracketsFoldOnTheirOwn) {
  const std::string inner = list_text(numbers(32));
  // The outer list holds lists and a map, not only literals, so it stays a plain bracket pair. The
  // three inner lists have 32 items each and fold separately, whether they sit in the outer list,
  // in a nested one or in a map.
  const std::string text = "[" + inner + ", [" + inner + "], {k: " + inner + "}]";
  const PostprocessOutput out = lexed(text, ListFolding::LiteralLists);
  const TokenList& tokens = tokens_in(out);
  std::vector<std::string> kinds;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    kinds.push_back(tokens[i].is_literal_list() ? "L" : std::string(tokens.written(i)));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"[", "L", ",", "[", "L", "]", ",", "{", "k", ":", "L", "}", "]"}));
  EXPECT_EQ(tokens.literal_list_count(), 3u);
  // Brackets around folded lists still pair.
  ASSERT_EQ(tokens[0].group_role(), GroupRole::Open);
  // The group of the outer "[" must end at the last token, counted in the folded list, where each
  // inner list takes one place.
  EXPECT_EQ(tokens.group_end(tokens[0].group_id()), tokens.size() - 1);
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::ql
