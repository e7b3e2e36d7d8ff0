// Bracket groups parsed in place: the opening and closing checks by group id.
#include "ql/parser/groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/parser/token_matchers.h"
#include "ql/parser/parser_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::describe;
using testing::tokens_of;

// "(" name ")" in place.
std::optional<NameRef> parenthesised_name(Parser& p) {
  return delimited_group(p, PunctKind::LParen, PunctKind::RParen, expect_name);
}

// The failing cases show that a group parsed in place does not go back: the cursor stays at the
// refused token, 2 in (a b). The error depends on what stands there, plain for a word but naming
// the punctuation for a comma.
TEST(Groups, DelimitedGroupInPlace) {
  struct Case {
    const char* name;
    const char* text;
    bool matched;
    std::size_t stop;
    std::string pending;
  };
  const Case cases[] = {
      {"contents and the partner closer", "(a)", true, 3, "none"},
      {"contents stop before a token that is not punctuation", "(a b)", false, 2, "@2 Unspecified #2 [2,3]"},
      {"contents stop before punctuation of another kind", "(a, b)", false, 2, "@2 Punct(Comma) [2,3]"},
      {"another opener", "[a]", false, 0, "@0 Punct(LBracket) [0,1]"},
      {"an opener that opens no group", "(a", false, 0, "@0 Internal(PunctGroupDelimiterInfoMissing)"},
      {"not punctuation", "a", false, 0, "@0 Unspecified #0 [0,1]"},
      {"the end of the input", "", false, 0, "@0 Unspecified end [0,0]"},
  };
  for (const Case& c : cases) {
    const TokenList tokens = tokens_of(c.text);
    Parser p(tokens);
    EXPECT_EQ(parenthesised_name(p).has_value(), c.matched) << c.name;
    EXPECT_EQ(p.pos(), c.stop) << c.name;
    EXPECT_EQ(describe(p.errors().pending()), c.pending) << c.name;
  }
}

// Matching the kind of bracket is not enough, the group id has to agree too.
TEST(Groups, ClosingCheckWantsThePartnerOfTheOpener) {
  // "((a))": the inner pair has group id 1, the outer one id 2.
  const TokenList tokens = tokens_of("((a))");
  Parser p(tokens);
  const std::optional<std::uint32_t> outer = open_group(p, PunctKind::LParen);
  ASSERT_EQ(outer, 2u);
  // Token 3 closes the inner pair. It is the right kind of bracket but carries id 1, so the check
  // for id 2 fails without moving the cursor; token 4 then passes.
  p.seek(3);
  EXPECT_FALSE(close_group(p, PunctKind::RParen, *outer));
  EXPECT_EQ(p.pos(), 3u);
  EXPECT_EQ(describe(p.errors().pending()), "@3 GroupEndDelimiter(RParen, 2) [3,4]");
  p.seek(4);
  EXPECT_TRUE(close_group(p, PunctKind::RParen, *outer));

  // A closer without a partner has no group id to compare, so the result is an internal error
  // whatever id is asked for.
  const TokenList stray = tokens_of("a)");
  Parser q(stray);
  q.seek(1);
  EXPECT_FALSE(close_group(q, PunctKind::RParen, 1));
  EXPECT_EQ(describe(q.errors().pending()), "@1 Internal(PunctGroupDelimiterInfoMissing)");
}

TEST(Groups, GroupOpenSelectorAndContents) {
  const TokenList tokens = tokens_of("x {a [b] c} y");
  Parser p(tokens);
  EXPECT_FALSE(select_group_open(p));
  EXPECT_EQ(describe(p.errors().pending()), "@0 Unspecified #0 [0,1]");
  p.seek(1);
  // A refused kind leaves the cursor on the opener, so the next call can try another kind at the
  // same token.
  EXPECT_FALSE(select_group_open(p, PunctKind::LParen));
  const std::optional<std::uint32_t> group = select_group_open(p, PunctKind::LCurly);
  ASSERT_TRUE(group);
  // The range leaves out both braces but includes the nested group whole, and the cursor lands
  // behind the closing brace, on y at token 8.
  const std::optional<TokenRange> contents = take_group_contents(p, *group);
  ASSERT_TRUE(contents);
  EXPECT_EQ(*contents, (TokenRange{2, 7}));  // a [ b ] c
  EXPECT_EQ(p.pos(), 8u);
  EXPECT_TRUE(is_group_end(p.token(7), *group));
  // Token 5 is the inner closing bracket; it ends a group, but not this one.
  EXPECT_FALSE(is_group_end(p.token(5), *group));
}

}  // namespace
}  // namespace nuxo::ql::parser
