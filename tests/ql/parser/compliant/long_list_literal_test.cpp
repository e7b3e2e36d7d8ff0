// A long list written with literal tokens only is held compactly, one small
// entry per item, and reads back as the literal atoms the general form holds:
// the same tree with the same spans, whether the list literal was built by a
// replay of the atom (the direct loop) or by the grammar with the memo off.
// Any other list keeps the general form. The analyzer reads compact items as
// it reads literal atoms, their errors located at the item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/front_end/front_end.h"
#include "ql/parser/compliant/grammar_fixture.h"
#include "ql/syntax/tree_builders.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using namespace parser;
using namespace syntax::builders;

// "[" + item(0) + ", " + ... + item(n - 1) + "]"
template <class F>
std::string list_text(std::size_t n, F item) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i > 0 ? ", " : "") + item(i);
  return s + "]";
}

const syntax::ListLiteral& list_in(const syntax::Expression& e) {
  return std::get<syntax::ListLiteral>(std::get<Box<syntax::Atom>>(e.node)->node);
}

TEST(LongListLiteral, LiteralItemsAreHeldCompactlyAndReadBackAsAtoms) {
  struct Kind {
    std::string text;
    syntax::Literal literal;
  };
  const std::vector<Kind> kinds = {
      {"7", {syntax::IntegerLiteral{7, IntegerRadix::Decimal}}},
      {"0x1F", {syntax::IntegerLiteral{31, IntegerRadix::Hexadecimal}}},
      {"0o17", {syntax::IntegerLiteral{15, IntegerRadix::Octal}}},
      {"18446744073709551615", {syntax::IntegerLiteral{18446744073709551615u, IntegerRadix::Decimal}}},
      {"2.5", {syntax::FloatLiteral{2.5}}},
      {"'it\\'s'", {syntax::StringLiteral{"it's"}}},
      {"\"\"", {syntax::StringLiteral{""}}},
      {"'\\u00e9'", {syntax::StringLiteral{"\u00e9"}}},
      {"TRUE", {true}},
      {"false", {false}},
      {"null", {syntax::NullLiteral{}}},
  };
  const std::size_t n = 4 * kinds.size();
  const std::string text = list_text(n, [&](std::size_t i) { return kinds[i % kinds.size()].text; });
  std::vector<syntax::Expression> general;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t token = 1 + 2 * i;
    general.push_back(atom(kinds[i % kinds.size()].literal, {token, token + 1}));
  }
  const syntax::Expression expected = list_of(std::move(general), {0, 2 * n + 1});

  const TokenList tokens = tokens_of(text);
  const ParseOutcome<syntax::Expression> out = parse_whole(tokens, expression<ParseMode::Emit>);
  ASSERT_TRUE(out.value);
  const syntax::ListLiteral& list = list_in(*out.value);
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(list.literals.size(), n);
  EXPECT_EQ(list.size(), n);
  EXPECT_EQ(syntax::print_tree(*out.value, {.spans = true}), syntax::print_tree(expected, {.spans = true}));

  Parser memo_off(tokens, Recording::Off);
  memo_off.memo().disable();
  const Parsed<ParseMode::Emit, syntax::Expression> grammar_built = expression<ParseMode::Emit>(memo_off);
  ASSERT_TRUE(grammar_built);
  EXPECT_EQ(*grammar_built, *out.value);
}

TEST(LongListLiteral, OtherListsKeepTheGeneralForm) {
  const auto number = [](std::size_t i) { return std::to_string(i); };
  struct Case {
    std::string text;
    std::size_t items;
  };
  const Case cases[] = {
      {list_text(syntax::LiteralItems::kMinItems - 1, number), syntax::LiteralItems::kMinItems - 1},
      {list_text(40, [](std::size_t i) { return i == 20 ? std::string("-1") : std::to_string(i); }), 40},
      {list_text(40, [](std::size_t i) { return i == 39 ? std::string("x") : std::to_string(i); }), 40},
      {list_text(40, [](std::size_t i) { return i == 0 ? std::string("[1]") : std::to_string(i); }), 40},
      {list_text(40, [](std::size_t i) { return i == 5 ? std::string("1 + 2") : std::to_string(i); }), 40},
      {list_text(40, [](std::size_t i) { return i == 5 ? std::string("$p") : std::to_string(i); }), 40},
  };
  for (const Case& c : cases) {
    const TokenList tokens = tokens_of(c.text);
    const ParseOutcome<syntax::Expression> out = parse_whole(tokens, expression<ParseMode::Emit>);
    ASSERT_TRUE(out.value) << c.text;
    EXPECT_TRUE(list_in(*out.value).literals.empty()) << c.text;
    EXPECT_EQ(list_in(*out.value).items.size(), c.items) << c.text;
  }
  // A literal list nested in a long one is held compactly on its own.
  const std::string nested = list_text(40, [&](std::size_t i) { return i == 3 ? list_text(40, number) : "1"; });
  const TokenList tokens = tokens_of(nested);
  const ParseOutcome<syntax::Expression> out = parse_whole(tokens, expression<ParseMode::Emit>);
  ASSERT_TRUE(out.value);
  EXPECT_EQ(list_in(list_in(*out.value).items[3]).literals.size(), 40u);
}

TEST(LongListLiteral, AnalysedLikeTheGeneralForm) {
  const auto number = [](std::size_t i) { return std::to_string(i); };
  const std::string long_list = list_text(40, number);
  auto analysed = parse_and_analyze_script("RETURN " + long_list + " AS x, size(" + long_list + ") AS n");
  ASSERT_TRUE(analysed.ok()) << analysed.error();

  // An item the analyzer refuses is reported at its place in the list, as
  // in a short list.
  const auto with_overflow = [](std::size_t n) {
    return "RETURN " +
           list_text(n, [n](std::size_t i) { return i + 1 == n ? std::string("9223372036854775808") : "1"; }) +
           " AS x";
  };
  auto short_error = parse_and_analyze_script(with_overflow(2));
  auto long_error = parse_and_analyze_script(with_overflow(40));
  ASSERT_FALSE(short_error.ok());
  ASSERT_FALSE(long_error.ok());
  EXPECT_NE(short_error.error().find("1:12"), std::string::npos) << short_error.error();
  EXPECT_NE(long_error.error().find("1:126"), std::string::npos) << long_error.error();
}

}  // namespace
}  // namespace nuxo::ql::testing
