/*
 * Checks that a token list gives back positions and literal values correctly. One test compares
 * the span the list reports for each token with a span counted by walking the text from its first
 * byte, so the lookup is held against a slow but plain computation. The other reads numbers,
 * strings and names back by token index.
 */
#include "ql/lexer/token_list.h"

#include <gtest/gtest.h>

#include <string>

#include "ql/lexer/postprocess.h"
#include "ql/lexer/text_cursor.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

TokenList tokens_of(std::string_view text) {
  auto out = tokenize(text);
  EXPECT_TRUE(out.ok()) << text;
  auto* r = std::get_if<TokenResult>(&*out);
  EXPECT_NE(r, nullptr) << text;
  return r != nullptr ? std::move(r->tokens) : TokenList{};
}

// The span of every token, counted by walking the whole text from its start.
TokenSpan walked_span(const TokenList& list, std::size_t i) {
  TextCursor start;
  advance(start, list.text().substr(0, list[i].byte_start()));
  // The second walk resumes at the token's line and column but counts from zero, so end.total
  // covers the token's own text alone.
  TextCursor end{start.line, start.column, 0};
  advance(end, list.written(i));
  return {list[i].byte_start(), list[i].byte_end(), start.line, start.column, end.line, end.column, end.total};
}

TEST(TokenList, SpansFarFromTheStartAgreeWithAWalkFromTheStart) {
  // Hundreds of tokens over many lines, wide characters, a multi-line string
  // and a comment longer than the gap between line marks.
  std::string text = "RETURN [";
  for (int i = 0; i < 300; ++i) {
    text += i % 7 == 0 ? "\n  " : " ";
    text += i % 5 == 0 ? "'\u4e2d\u6587\nx'" : std::to_string(i);
    text += ",";
  }
  text += "/*" + std::string(9000, 'c') + "\n*/ 'tail' ] AS `\u00e9t\u00e9`";
  const TokenList list = tokens_of(text);
  // The loop alone gives 600 tokens, a value and a comma per pass; the tokens around it push the
  // count past that.
  ASSERT_GT(list.size(), 600u);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list.span(i), walked_span(list, i)) << "token " << i;
}

TEST(TokenList, ValuesWithoutRoomInTheTokenReadBackExactly) {
  const TokenList list =
      tokens_of("RETURN 4294967295, 4294967296, 0xFFFFFFFFFFFFFFFF, 2.5, 'a\\tb', '', `x``y`, `plain`, n");
  // Commas are tokens too: with RETURN at 0, the values sit at the odd indexes.
  EXPECT_EQ(list.integer_value(1), 4294967295u);
  EXPECT_EQ(list.integer_value(3), 4294967296u);
  EXPECT_EQ(list.integer_value(5), 0xFFFFFFFFFFFFFFFFu);
  EXPECT_EQ(list.float_value(7), 2.5);
  EXPECT_EQ(list.string_value(9), "a\tb");
  EXPECT_EQ(list.string_value(11), "");
  EXPECT_EQ(list.identifier_name(13), "x`y");
  EXPECT_EQ(list.identifier_name(15), "plain");
  EXPECT_EQ(list.identifier_name(17), "n");
}

}  // namespace
}  // namespace nuxo::ql
