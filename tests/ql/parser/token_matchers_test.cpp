// Single-token matchers with their whitespace conditions, value matchers,
// predicates and selectors, name chains, repetitions and separated lists.
#include "ql/parser/token_matchers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/parser/combinators.h"
#include "ql/parser/name_chains.h"
#include "ql/parser/parser.h"
#include "ql/parser/token_predicates.h"
#include "ql/parser/parser_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::describe;
using testing::tokens_of;

// A token to look for, by keyword or punctuation kind, with the whitespace it must have or lack.
// Spacing::Any is the default, so {K::Match} tests the kind alone.
struct Want {
  std::variant<KeywordId, PunctKind> what;
  Spacing spacing = Spacing::Any;
};

// Calls the matcher for the alternative held and keeps only whether it matched. The parser stays
// as the matcher left it, so the caller can check its position and pending error.
bool try_match(Parser& p, const Want& w) {
  if (const auto* kw = std::get_if<KeywordId>(&w.what)) return expect_kw(p, *kw, w.spacing).has_value();
  return expect_punct(p, std::get<PunctKind>(w.what), w.spacing).has_value();
}

TEST(TokenMatchers, WhitespaceConditions) {
  struct Case {
    const char* text;
    std::size_t at;
    Want want;
    bool matches;
  };
  using K = KeywordId;
  using P = PunctKind;
  // "1..5" lexes to 1, dot, dot, 5, so the dots are tokens 1 and 2. The first asks for no
  // whitespace after it, the second for none before it; in "x. .y" the space between them refuses
  // both.
  const Case cases[] = {
      {"a AND b", 1, {K::And, Spacing::Around}, true},
      {"(a)AND(b)", 3, {K::And, Spacing::Around}, false},
      {"(a) AND(b)", 3, {K::And, Spacing::Around}, false},
      {"a /* c */AND b", 1, {K::And, Spacing::Around}, false},   // a comment is not whitespace
      {"a /* c */ AND b", 1, {K::And, Spacing::Around}, true},
      {"a // c\nAND b", 1, {K::And, Spacing::Around}, true},     // the line break after a comment is
      {"a // c\rAND b", 1, {K::And, Spacing::Around}, true},     // whitespace, CR alone included
      {"AND", 0, {K::And, Spacing::Around}, true},                // start and end count as whitespace
      {"RETURN n SKIP", 2, {K::Skip, Spacing::After}, true},
      {"RETURN n SKIP(1)", 2, {K::Skip, Spacing::After}, false},
      {"a CONTAINS'x'", 1, {K::Contains, Spacing::Before}, true},
      {"a.b", 1, {P::Dot, Spacing::NoneAround}, true},
      {"a .b", 1, {P::Dot, Spacing::NoneAround}, false},
      {"a. b", 1, {P::Dot, Spacing::NoneAround}, false},
      {"a .b", 1, {P::Dot}, true},
      {"1..5", 1, {P::Dot, Spacing::NoneAfter}, true},            // the two halves of ".."
      {"1..5", 2, {P::Dot, Spacing::NoneBefore}, true},
      {"x. .y", 1, {P::Dot, Spacing::NoneAfter}, false},          // ".." written with inner whitespace
      {"x. .y", 2, {P::Dot, Spacing::NoneBefore}, false},
      {"$x", 0, {P::Dollar, Spacing::NoneAfter}, true},
      {"$ x", 0, {P::Dollar, Spacing::NoneAfter}, false},
      {"match", 0, {K::Match}, true},
      {"MaTcH", 0, {K::Match}, true},
      {"`match`", 0, {K::Match}, false},                          // quoted: an identifier
      {"{", 0, {P::LCurly}, true},
      {"\u2013", 0, {P::Minus}, false},                           // the en dash is ArrowLine
  };
  for (const Case& c : cases) {
    const TokenList tokens = tokens_of(c.text);
    Parser p(tokens);
    p.seek(c.at);
    EXPECT_EQ(try_match(p, c.want), c.matches) << c.text << " at " << c.at;
    // A match moves on by exactly one token; a refusal leaves the position alone, so another
    // matcher can try the same token.
    EXPECT_EQ(p.pos(), c.matches ? c.at + 1 : c.at) << c.text;
    if (!c.matches) {
      // Wrong spacing is refused just like a wrong kind: for "(a) AND(b)" the error names token 3
      // with span [3,4] and does not tell which condition failed.
      std::optional<LocatedError> refusal = LocatedError{
          c.at, syntax_error_expected_found(ExpectedPattern::UnspecifiedToken, c.at, {c.at, c.at + 1})};
      EXPECT_EQ(p.errors().pending(), refusal) << c.text;
    }
  }
}

// Each matcher accepts two kinds or keywords at one position. "||" is refused although it begins
// with a bar, so that case fails if the lexer ever splits it into two bars.
TEST(TokenMatchers, PairAndTwoWayMatchers) {
  struct Case {
    const char* text;
    // A plain function pointer is enough because the lambdas below capture nothing; it also lets
    // the library's own matchers stand in the same table.
    std::optional<TokenRef> (*matcher)(Parser&);
    bool matches;
  };
  auto dash = [](Parser& p) { return expect_punct_either(p, PunctKind::Minus, PunctKind::ArrowLine); };
  auto head_right = [](Parser& p) { return expect_punct_either(p, PunctKind::GreaterThan, PunctKind::ArrowHeadRight); };
  auto head_left = [](Parser& p) { return expect_punct_either(p, PunctKind::LessThan, PunctKind::ArrowHeadLeft); };
  const Case cases[] = {
      {"-", dash, true},          {"\u2013", dash, true},       {"\u2212", dash, true},   {"+", dash, false},
      {">", head_right, true},    {"\u27e9", head_right, true}, {"<", head_left, true},   {"\uff1c", head_left, true},
      {"LIST", expect_kw_list_or_array, true},                  {"array", expect_kw_list_or_array, true},
      {"MAP", expect_kw_list_or_array, false},                  {"|", expect_punct_bar_or_bar_colon, true},
      {"|:", expect_punct_bar_or_bar_colon, true},              {"||", expect_punct_bar_or_bar_colon, false},
  };
  for (const Case& c : cases) {
    const TokenList tokens = tokens_of(c.text);
    Parser p(tokens);
    EXPECT_EQ(c.matcher(p).has_value(), c.matches) << c.text;
    if (!c.matches) {
      EXPECT_EQ(describe(p.errors().pending()), "@0 Unspecified #0 [0,1]") << c.text;
    }
  }
}

// The only token is at 0, so position 1 is the end: there is no token to name and the span is
// empty, [1,1]. The expect_ matchers report Unspecified there, any_token and select report
// AnyToken.
TEST(TokenMatchers, AtTheEndOfTheInput) {
  const TokenList tokens = tokens_of("a");
  // A new parser for each call keeps the error of one matcher out of the next description.
  auto at_end = [&](auto matcher) {
    Parser p(tokens);
    p.seek(1);
    EXPECT_FALSE(matcher(p));
    EXPECT_EQ(p.pos(), 1u);
    return describe(p.errors().pending());
  };
  EXPECT_EQ(at_end([](Parser& p) { return expect_punct(p, PunctKind::Comma).has_value(); }), "@1 Unspecified end [1,1]");
  EXPECT_EQ(at_end([](Parser& p) { return expect_kw(p, KeywordId::And, Spacing::Around).has_value(); }),
            "@1 Unspecified end [1,1]");
  EXPECT_EQ(at_end([](Parser& p) { return expect_name(p).has_value(); }), "@1 Unspecified end [1,1]");
  EXPECT_EQ(at_end([](Parser& p) { return expect_any_punct(p).has_value(); }), "@1 Unspecified end [1,1]");
  EXPECT_EQ(at_end([](Parser& p) { return p.any_token().has_value(); }), "@1 AnyToken end [1,1]");
  EXPECT_EQ(at_end([](Parser& p) { return p.select(select_sort_direction).has_value(); }), "@1 AnyToken end [1,1]");
}

// Each reader turns its matcher's result into text, so that matchers with different result types
// share one table. "-" can mark a refusal because no case expects it as a value.
TEST(TokenMatchers, ValueMatchers) {
  struct Case {
    const char* text;
    std::string (*read)(Parser&);
    std::string value;  // "-" when the matcher refuses the token
  };
  // expect_name takes a reserved word as a name, expect_identifier only when it is quoted: "match"
  // reads as match with the first and is refused by the second.
  auto name = [](Parser& p) { auto n = expect_name(p); return n ? std::string(n->text) : "-"; };
  auto ident = [](Parser& p) { auto n = expect_identifier(p); return n ? std::string(n->text) : "-"; };
  auto direction = [](Parser& p) -> std::string {
    auto d = expect_sort_direction(p);
    if (!d) return "-";
    return *d == syntax::SortDirection::Ascending ? "asc" : "desc";
  };
  // The word in front keeps the types apart in the text. Integers come out in decimal whatever
  // their notation: 0x1F gives "integer 31".
  auto constant = [](Parser& p) -> std::string {
    auto v = expect_string_int_or_bool(p);
    if (!v) return "-";
    std::string out;
    if (auto* s = std::get_if<std::string_view>(&*v)) {
      out = "string ";
      out += *s;
    } else if (auto* i = std::get_if<std::uint64_t>(&*v)) {
      out = "integer ";
      out += std::to_string(*i);
    } else {
      out = std::get<bool>(*v) ? "true" : "false";
    }
    return out;
  };
  auto literal = [](Parser& p) -> std::string {
    auto v = expect_literal_or_bool_null(p);
    if (!v) return "-";
    // The index of the alternative held picks the letter, so "bnsir" must follow the order of the
    // variant's alternatives: bool, null, string, integer, real. Only a real adds its value, with
    // the six decimals of std::to_string: 1.5 gives "r1.500000".
    return std::string(1, "bnsir"[v->index()]) + (std::holds_alternative<double>(*v) ? std::to_string(std::get<double>(*v)) : "");
  };
  auto name_or_int = [](Parser& p) {
    auto v = expect_name_or_integer_text(p);
    return v ? name_or_integer_text(*v) : "-";
  };
  auto ident_string_int = [](Parser& p) -> std::string {
    auto v = expect_ident_string_or_int(p);
    if (!v) return "-";
    // The form's number comes first, so the cases depend on the values of Form's enumerators: 0
    // for an identifier, 1 for an integer, 2 for a string. 0o17 gives "1:15", as 1 * 8 + 7 = 15.
    std::string out = std::to_string(static_cast<int>(v->form));
    out += ':';
    out += v->form == IdentStringOrInteger::Form::Integer ? std::to_string(v->integer) : std::string(v->text);
    return out;
  };
  const Case cases[] = {
      {"match", name, "match"},          {"`a b`", name, "a b"},          {"1", name, "-"},
      {"match", ident, "-"},             {"`match`", ident, "match"},     {"x", ident, "x"},
      {"ASC", direction, "asc"},         {"ascending", direction, "asc"}, {"Desc", direction, "desc"},
      {"DESCENDING", direction, "desc"}, {"BY", direction, "-"},          {"asc_", direction, "-"},
      {"'x'", constant, "string x"},     {"0x1F", constant, "integer 31"}, {"TRUE", constant, "true"},
      {"false", constant, "false"},      {"NULL", constant, "-"},         {"1.5", constant, "-"},
      {"1.5", literal, "r1.500000"},     {"NULL", literal, "n"},          {"true", literal, "b"},
      {"'s'", literal, "s"},             {"7", literal, "i"},             {"`null`", literal, "-"},
      {"255", name_or_int, "255"},       {"0xFF", name_or_int, "-"},      {"0o17", name_or_int, "-"},
      {"return", name_or_int, "return"}, {"x", ident_string_int, "0:x"},  {"0o17", ident_string_int, "1:15"},
      {"'a'", ident_string_int, "2:a"},  {"MATCH", ident_string_int, "-"}, {"1.5", ident_string_int, "-"},
  };
  for (const Case& c : cases) {
    const TokenList tokens = tokens_of(c.text);
    Parser p(tokens);
    EXPECT_EQ(c.read(p), c.value) << c.text;
    EXPECT_EQ(p.pos(), c.value == "-" ? 0u : 1u) << c.text;
  }
}

// Tokens are addressed by index: DISTINCT is 0, UNION 2, OPTIONAL 8, the comma 9, ASCENDING 12,
// the semicolon 13 and x 14. Selectors and predicates judge the token handed to them, wherever the
// parser stands.
TEST(TokenPredicates, SelectorsAndStopSets) {
  const TokenList tokens = tokens_of("DISTINCT(UNION(OR or USE YIELD OPTIONAL , ALL single ASCENDING ; x");
  Parser p(tokens);
  auto t = [&](std::size_t i) { return p.token(i); };
  // DISTINCT is directly followed by "(", so it passes without a spacing condition and fails with
  // Spacing::After.
  EXPECT_TRUE(select_kw(t(0), {KeywordId::Distinct}));
  EXPECT_FALSE(select_kw(t(0), {KeywordId::Distinct}, Spacing::After));
  EXPECT_FALSE(is_kw(t(0), KeywordId::Distinct, Spacing::After));
  EXPECT_TRUE(select_kw(t(2), {KeywordId::Union}));
  EXPECT_FALSE(select_kw(t(2), {KeywordId::Union}, Spacing::After));
  EXPECT_TRUE(is_kw(t(4), KeywordId::Or));
  EXPECT_TRUE(is_kw(t(5), KeywordId::Or, Spacing::Around));  // lower case is the same word
  // token_unless refuses a token that is in the stop set and accepts one that is not. USE, YIELD
  // and UNION are keywords outside the clause set; OPTIONAL is in it.
  EXPECT_TRUE(token_unless(t(6), kStopClauseKeywords));       // USE
  EXPECT_TRUE(token_unless(t(7), kStopClauseKeywords));       // YIELD
  EXPECT_TRUE(token_unless(t(2), kStopClauseKeywords));       // UNION
  EXPECT_FALSE(token_unless(t(8), kStopClauseKeywords));      // OPTIONAL
  EXPECT_FALSE(token_unless(t(9), kStopComma));
  EXPECT_TRUE(token_unless(t(9), kStopSemiColon));
  EXPECT_FALSE(token_unless(t(13), kStopSemiColon));
  EXPECT_EQ(select_list_quantifier(t(10)), syntax::QuantifierKind::All);
  EXPECT_EQ(select_list_quantifier(t(11)), syntax::QuantifierKind::Single);
  EXPECT_EQ(select_list_quantifier(t(12)), std::nullopt);
  EXPECT_EQ(select_sort_direction(t(12)), syntax::SortDirection::Ascending);
  EXPECT_EQ(select_kw(t(12), kSortDirectionKeywords), KeywordId::Ascending);
  EXPECT_FALSE(token_unless(t(12), kStopSortDirection));
  EXPECT_FALSE(select_kw(t(14), kClauseKeywords));
  EXPECT_TRUE(select_punct_of_kind(t(1), PunctKind::LParen));
}

// BY is token 2. A selector that gives nothing makes select consume nothing, and the error names
// the token looked at; AnyToken is reported only when there is no token.
TEST(TokenPredicates, SelectStepRefusesWithTheTokenFound) {
  const TokenList tokens = tokens_of("RETURN n BY");
  Parser p(tokens);
  p.seek(2);
  EXPECT_FALSE(p.select(select_sort_direction));
  EXPECT_EQ(p.pos(), 2u);
  EXPECT_EQ(describe(p.errors().pending()), "@2 Unspecified #2 [2,3]");
}

TEST(TokenMatchers, NamesCopyIntoTheSyntaxTree) {
  const TokenList tokens = tokens_of("RETURN `a``b`");
  Parser p(tokens);
  p.seek(1);
  const std::optional<NameRef> name = expect_name(p);
  ASSERT_TRUE(name);
  // Inside backquotes a doubled backquote stands for one. The span counts tokens, not characters:
  // the name is token 1, hence {1, 2}.
  EXPECT_EQ(to_syntax_name(*name), (syntax::Name{"a`b", {1, 2}}));
}

std::vector<std::string> texts(const std::vector<NameRef>& names) {
  std::vector<std::string> out;
  for (const NameRef& n : names) out.emplace_back(n.text);
  return out;
}

// A chain may try a token beyond its end, and the pending error keeps the place where that attempt
// failed. In "n.a . 5" the dot at 3 is taken, the number at 4 is no name, so the position goes
// back to 3 while the error stays at 4.
TEST(NameChains, ChainsAndTheirStops) {
  using Emit = std::integral_constant<ParseMode, ParseMode::Emit>;
  struct Case {
    const char* name;
    const char* text;
    std::size_t start;
    std::optional<std::vector<NameRef>> (*chain)(Parser&);
    std::vector<std::string> names;  // empty: the chain fails
    std::size_t stop;
    std::string pending;
  };
  auto dots = [](Parser& p) { return parse_dot_name_chain<Emit::value>(p); };
  auto tight = [](Parser& p) { return parse_dot_name_chain_tight<Emit::value>(p); };
  auto labels = [](Parser& p) { return parse_label_chain<Emit::value>(p); };
  // The tight chain takes pairs of name and dot: in "a.b.c(" it takes a and b, stops at 4 before
  // c, and its error is at 5, where c has no dot after it. In "(n:)" the colon at 2 is taken but
  // no name follows; the label spans [2,3] and the position returns to 2.
  const Case cases[] = {
      {"property keys, reserved words among them", "n.a.b.match", 1, dots, {"a", "b", "match"}, 7,
       "@7 Unspecified end [7,7]"},
      {"a dot before a number is given back", "n.a . 5", 1, dots, {"a"}, 3, "@4 SymbolicNameString [4,4]"},
      {"no key at all", "n . 5", 1, dots, {}, 1, "@2 SymbolicNameString [2,2]"},
      {"tight namespace stops before the last name", "a.b.c(", 0, tight, {"a", "b"}, 4, "@5 Unspecified #5 [5,6]"},
      {"spaced dots are no namespace", "a . b . c", 0, tight, {}, 0, "@1 Unspecified #1 [1,2]"},
      {"two labels", "n:A:B)", 1, labels, {"A", "B"}, 5, "@5 NodeLabel[5,5] > Unspecified #5 [5,6]"},
      {"a colon before ')' is a label without a name", "(n:)", 2, labels, {}, 2,
       "@3 NodeLabel[2,3] > SymbolicNameString [3,3]"},
  };
  for (const Case& c : cases) {
    const TokenList tokens = tokens_of(c.text);
    Parser p(tokens);
    p.seek(c.start);
    auto names = c.chain(p);
    // An empty list of names stands for failure except with the tight chain, which can succeed
    // without names: "a . b . c" gives an empty list and stays at 0.
    EXPECT_EQ(names.has_value(), !c.names.empty() || c.chain == tight) << c.name;
    if (names) {
      EXPECT_EQ(texts(*names), c.names) << c.name;
    }
    EXPECT_EQ(p.pos(), c.stop) << c.name;
    EXPECT_EQ(describe(p.errors().pending()), c.pending) << c.name;
  }
}

// The list shapes of the grammar over names separated by ",".
struct ListCase {
  const char* name;
  const char* text;
  ListShape shape;
  // nullopt means that the list as a whole must fail, an empty vector that it must succeed without
  // items.
  std::optional<std::vector<std::string>> items;
  std::size_t stop;
  std::string pending;
};

// In "a, b," the last comma is token 3. Taking it and finding no item leaves the same error at 4
// either way; trailing_allowed decides whether the position stays at 4 or returns to 3. With at
// most two items the list ends without trying a third, so nothing is pending.
TEST(Combinators, RepetitionsAndSeparatedLists) {
  // The label goes on items, not on separators: after "a, b, c" the pending error is the comma
  // missing at 5, without ProjectionItem.
  const ListShape items = Counts::at_least(1).labelled(GrammarRule::ProjectionItem);
  const ListCase cases[] = {
      {"one or more", "a, b, c", items, std::vector<std::string>{"a", "b", "c"}, 5, "@5 Unspecified end [5,5]"},
      {"a trailing separator is given back, its item labelled", "a, b,", items,
       std::vector<std::string>{"a", "b"}, 3, "@4 ProjectionItem[4,4] > Unspecified end [4,4]"},
      {"a trailing separator kept where allowed", "a, b,", items.trailing_allowed(),
       std::vector<std::string>{"a", "b"}, 4, "@4 ProjectionItem[4,4] > Unspecified end [4,4]"},
      {"a leading separator where allowed", ", a", ListShape(Counts::at_least(1)).leading_allowed(),
       std::vector<std::string>{"a"}, 2, "@2 Unspecified end [2,2]"},
      {"a leading separator where not allowed", ", a", items, std::nullopt, 0,
       "@0 ProjectionItem[0,0] > Unspecified #0 [0,1]"},
      {"zero items are enough for zero or more", "1", Counts{}, std::vector<std::string>{}, 0,
       "@0 Unspecified #0 [0,1]"},
      {"at most two", "a, b, c", Counts::between(0, 2), std::vector<std::string>{"a", "b"}, 3, "none"},
  };
  for (const ListCase& c : cases) {
    const TokenList tokens = tokens_of(c.text);
    Parser p(tokens);
    auto list = separated(p, c.shape, [](Parser& p) { return expect_name(p); },
                          [](Parser& p) { return expect_punct(p, PunctKind::Comma); });
    // ASSERT, not EXPECT, since *c.items below may be read only when both sides agree on having a
    // list.
    ASSERT_EQ(list.has_value(), c.items.has_value()) << c.name;
    if (list) {
      EXPECT_EQ(texts(*list), *c.items) << c.name;
    }
    EXPECT_EQ(p.pos(), c.stop) << c.name;
    EXPECT_EQ(describe(p.errors().pending()), c.pending) << c.name;
  }

  const TokenList tokens = tokens_of("a b 1");
  Parser p(tokens);
  // Only a and b are names, so three cannot be reached. The failed repetition does not go back to
  // 0; the parser must be moved before something else is tried from the start.
  EXPECT_FALSE(repeat(p, Counts::at_least(3), expect_name));
  EXPECT_EQ(p.pos(), 2u);  // as far as the item that failed
  // The first parser stands at 2 with an error pending, so a fresh one is needed. With the minimum
  // of one met, the failure at 2 ends the repetition instead of failing it, and its error stays
  // pending under the item's label.
  Parser fresh(tokens);
  auto two = repeat(fresh, Counts::at_least(1).labelled(GrammarRule::Variable), expect_name);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  EXPECT_EQ(describe(fresh.errors().pending()), "@2 Variable[2,2] > Unspecified #2 [2,3]");
}

TEST(Combinators, SplitFirst) {
  const TokenList tokens = tokens_of("a");
  Parser p(tokens);
  auto one = split_first(p, std::vector<int>{7});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, 7);
  EXPECT_TRUE(one->second.empty());
  auto three = split_first(p, std::vector<int>{1, 2, 3});
  ASSERT_TRUE(three);
  EXPECT_EQ(three->second, (std::vector<int>{2, 3}));
  // An empty vector has no first item. It is refused with an internal error at the current
  // position, not with an expected token.
  EXPECT_FALSE(split_first(p, std::vector<int>{}));
  EXPECT_EQ(describe(p.errors().pending()), "@0 Internal(ParserExpectedAtLeastOneItemInCollectedRepetition)");
}

}  // namespace
}  // namespace nuxo::ql::parser
