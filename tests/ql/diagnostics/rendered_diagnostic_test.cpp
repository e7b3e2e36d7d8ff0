/*
 * Checks the texts and byte ranges a diagnostic ends up with when it starts as a record that names
 * its elements by token range. The fixture holds one fixed text and its token table; its helpers
 * turn a record into a diagnostic kind and token indexes into the bytes expected for them. One
 * table of cases then passes each kind to render_diagnostic and compares primary text, header,
 * location and the optional second label. The remaining tests need no fixture: they call the
 * helper that shortens an element's text and the one that suggests an operator directly.
 */
#include "ql/diagnostics/rendered_diagnostic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/diagnostics/mistyped_operator.h"
#include "ql/diagnostics/span_table_fixture.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

using R = DiagnosticRecord;
using K = DiagnosticKind;

class Messages : public ::testing::Test {
 protected:
  // 0 RETURN, 1 a, 2 ==, 3 b, 4 ",", 5 x, 6 RETURN, 7 (a 32-character name), 8 NOT
  const std::string text = "RETURN a == b , x RETURN a_very_long_expression_name_here NOT";
  // Must stay declared after text: members are initialized in declaration order, and the spans are
  // computed from the finished string.
  const std::vector<TokenSpan> table = testing::spans_of_words(text);

  // Converts a record against the fixture's text and table, so its token ranges must use the
  // indexes listed above. The check is an EXPECT because the fatal ASSERT macros work only in
  // functions returning void. std::get throws, and so fails the test, if the result holds
  // something other than a K.
  K kind(R record) const {
    auto d = diagnostic_record_to_syntax_diagnostic(record, text, table);
    EXPECT_TRUE(d.ok());
    return std::get<K>(d->value);
  }
  // Byte range of the tokens from first up to, but not including, end; end must be greater than
  // first. Spaces between the tokens are covered: bytes(3, 6) is "b , x", from the start of b at
  // 12 to the end of x at 17.
  std::pair<std::size_t, std::size_t> bytes(std::size_t first, std::size_t end) const {
    return {table[first].byte_start, table[end - 1].byte_end};
  }
};

using Bytes = std::pair<std::size_t, std::size_t>;

Bytes range_of(const SourceLocation& l) { return {l.byte_start, l.byte_end}; }

TEST_F(Messages, TextsOfEveryKind) {
  // The lexical kinds carry a byte location of their own, so they are built directly and skip the
  // record conversion. Any range will do, as long as it comes back unchanged.
  SourceLocation lex;
  lex.byte_start = 2;
  lex.byte_end = 4;
  const SyntaxLabel ret = NamedLabel::ReturnClause;
  const auto sq = SyntaxContext::SingleQuery;
  const SyntaxLabel none = SyntaxLabel::none();

  struct Case {
    const char* name;
    K kind;
    std::string primary;
    // Compared as an optional, so nullopt demands that no header is produced, not merely that its
    // text is ignored.
    std::optional<std::string> header;
    Bytes at;
    std::optional<std::string> secondary = std::nullopt;
    Bytes secondary_at = {};
  };
  // For kinds made from records the header is the primary text plus " in " and the context, except
  // for an unlabelled Malformed, whose primary text already names the context. The order of a
  // record's two ranges does not tell which one is primary: ExpectedAfter with {0, 2} and {3, 4}
  // points at the second, WrongPositionAfter with {0, 2} and {6, 8} at the first. The 32-character
  // name is cut to 20 characters and "..." when there is no label to show instead.
  const std::vector<Case> cases = {
      {"unsupported characters", {K::UnsupportedCharacters{"##", lex}}, "Unsupported character(s)",
       std::nullopt, {2, 4}},
      {"integer too large", {K::IntegerTooLarge{lex}}, "Integer is larger than i64::MAX", std::nullopt,
       {2, 4}},
      {"float too large", {K::FloatTooLarge{lex}}, "Floating point number is too large", std::nullopt, {2, 4}},
      {"invalid escape", {K::InvalidEscapeSequence{"bad escape sequence", lex}},
       "Invalid escape sequence", std::nullopt, {2, 4}},
      {"missing end delimiter", {K::MissingEndDelimiter{lex}}, "Start delimiter",
       "Missing end delimiter", {2, 4}},
      {"missing group end delimiter", {K::MissingGroupEndDelimiter{lex}}, "Start delimiter",
       "Missing group end delimiter", {2, 4}},
      {"superfluous group end delimiter", {K::SuperfluousGroupEndDelimiter{lex, GroupDelimiter::Paren}},
       "Superfluous delimiter", "Superfluous group end delimiter", {2, 4}},
      {"did you mean", kind({R::DidYouMean{{"a", "b"}, {2, 3}, SyntaxContext::InfixOperation}}),
       "Did you mean a | b?", "Did you mean a | b? in InfixOperation", bytes(2, 3)},
      {"missing before",
       kind({R::MissingBefore{PunctKind::Comma, NamedLabel::ProjectionItemOrStar, {4, 5},
                              SyntaxContext::Projection}}),
       "Missing Projection Item or * before ','", "Missing Projection Item or * before ',' in Projection",
       bytes(4, 5)},
      {"missing after",
       kind({R::MissingAfter{KeywordId::Not, NamedLabel::Expression, {8, 9}, SyntaxContext::PrefixOperation}}),
       "Missing Expression after 'NOT'", "Missing Expression after 'NOT' in PrefixOperation", bytes(8, 9)},
      {"missing after a long element",
       kind({R::MissingAfter{NamedLabel::Expression, NamedLabel::Value, {7, 8}, SyntaxContext::MapLiteral}}),
       "Missing Value after 'Expression'", "Missing Value after 'Expression' in MapLiteral", bytes(7, 8)},
      {"missing for",
       kind({R::MissingFor{NamedLabel::VariableName, NamedLabel::Label, {1, 2}, SyntaxContext::NodePattern}}),
       "Missing Label for 'a'", "Missing Label for 'a' in NodePattern", bytes(1, 2)},
      {"leading", kind({R::Leading{PunctKind::Comma, {4, 5}, SyntaxContext::Projection}}), "leading ,",
       "leading , in Projection", bytes(4, 5)},
      {"repeating", kind({R::Repeating{PunctKind::Comma, {4, 5}, SyntaxContext::ListLiteral}}),
       "repeating ,", "repeating , in ListLiteral", bytes(4, 5)},
      {"trailing", kind({R::Trailing{PunctKind::Comma, {4, 5}, SyntaxContext::MapLiteral}}), "trailing ,",
       "trailing , in MapLiteral", bytes(4, 5)},
      {"unexpected after, no label", kind({R::UnexpectedAfter{ret, none, {3, 6}, {0, 2}, sq}}),
       "unexpected token(s) 'b , x' after RETURN a", "unexpected token(s) 'b , x' after RETURN a in SingleQuery",
       bytes(3, 6)},
      {"unexpected after, labelled",
       kind({R::UnexpectedAfter{ret, NamedLabel::Expression, {3, 6}, {0, 2}, sq}}),
       "unexpected Expression after RETURN a", "unexpected Expression after RETURN a in SingleQuery",
       bytes(3, 6)},
      {"superfluous occurrence", kind({R::SuperfluousOccurrence{ret, {0, 2}, {6, 8}, sq}}),
       "superfluous occurence of RETURN Clause", "superfluous occurence of RETURN Clause in SingleQuery",
       bytes(6, 8), "first RETURN Clause", bytes(0, 2)},
      {"malformed, no label", kind({R::Malformed{none, {3, 6}, SyntaxContext::Projection}}),
       "malformed Projection", std::nullopt, bytes(3, 6)},
      {"malformed, labelled", kind({R::Malformed{NamedLabel::Key, {3, 4}, SyntaxContext::MapLiteral}}),
       "malformed Key", "malformed Key in MapLiteral", bytes(3, 4)},
      {"expected but got, long excerpt",
       kind({R::ExpectedButGot{PunctKind::Comma, none, {7, 8}, sq}}),
       "Expected , but got 'a_very_long_expressi...'",
       "Expected , but got 'a_very_long_expressi...' in SingleQuery", bytes(7, 8)},
      {"expected but got, labelled",
       kind({R::ExpectedButGot{PunctKind::Comma, NamedLabel::Identifier, {5, 6}, sq}}),
       "Expected , but got Identifier ('x')", "Expected , but got Identifier ('x') in SingleQuery",
       bytes(5, 6)},
      {"expected after, no label",
       kind({R::ExpectedAfter{ret, PunctKind::Comma, none, {0, 2}, {3, 4}, sq}}),
       "expected , after RETURN a", "expected , after RETURN a in SingleQuery", bytes(3, 4),
       "unexpected b after RETURN a", bytes(0, 2)},
      {"expected after, long labelled tokens",
       kind({R::ExpectedAfter{ret, PunctKind::Comma, NamedLabel::Expression, {0, 2}, {7, 8}, sq}}),
       "expected , after RETURN a", "expected , after RETURN a in SingleQuery", bytes(7, 8),
       "unexpected Expression after RETURN a", bytes(0, 2)},
      {"wrong position after",
       kind({R::WrongPositionAfter{ret, NamedLabel::WithClause, {0, 2}, {6, 8}, sq}}),
       "wrong position of RETURN a", "wrong position of RETURN a in SingleQuery", bytes(0, 2),
       "expected after WITH Clause", bytes(6, 8)},
      {"wrong position before",
       kind({R::WrongPositionBefore{NamedLabel::MatchClause, ret, {3, 4}, {0, 2}, sq}}),
       "wrong position of b", "wrong position of b in SingleQuery", bytes(3, 4),
       "expected before RETURN a", bytes(0, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = render_diagnostic(c.kind);
    EXPECT_EQ(r.primary_text, c.primary);
    EXPECT_EQ(r.header, c.header);
    EXPECT_EQ(range_of(r.location), c.at);
    if (c.secondary) {
      // Fatal, since the next lines index the first entry; a failure here also ends the loop,
      // leaving later cases unchecked.
      ASSERT_EQ(r.secondary.size(), 1u);
      EXPECT_EQ(r.secondary[0].text, *c.secondary);
      EXPECT_EQ(range_of(r.secondary[0].location), c.secondary_at);
    } else {
      EXPECT_TRUE(r.secondary.empty());
    }
  }
}

TEST(ShortElementText, TwentyCharactersAreQuotedLongerAreNamed) {
  const SyntaxLabel label = NamedLabel::Expression;
  std::string twenty_e;
  // Each é is one character but two bytes in UTF-8, so a limit counted in bytes would already
  // reject this string.
  for (int i = 0; i < 20; ++i) twenty_e += "\u00e9";
  EXPECT_EQ(short_element_text("abcdefghijklmnopqrst", label), "abcdefghijklmnopqrst");
  EXPECT_EQ(short_element_text(twenty_e, label), twenty_e);  // 40 bytes, 20 characters
  // Twenty letters and three dots make 23 characters, over the limit, so the label's name replaces
  // the text. An excerpt already cut to 20 characters plus "..." therefore gives way to its label.
  EXPECT_EQ(short_element_text("abcdefghijklmnopqrst...", label), "Expression");
}

TEST(MistypedOperator, SuggestionsAndFallback) {
  struct Case {
    std::string_view typed;
    std::optional<std::string_view> meant;
  };
  // The match is on the exact spelling: "===" has a suggestion but "&&&" has none, and the space
  // in "= =" is enough to miss. A correct operator such as "=" gets no suggestion either.
  const std::vector<Case> cases = {
      {"==", "="},   {"===", "="},  {"!=", "<>"}, {"=!", "<>"}, {"!==", "<>"}, {"><", "<>"},
      {"=>", ">="},  {"=<", "<="},  {"~=", "=~"}, {"=+", "+="}, {":|", "|:"},  {"...", ".."},
      {"**", "^"},   {"&&", "AND"}, {"&&&", std::nullopt},      {"=", std::nullopt},
      {"= =", std::nullopt},
  };
  const TokenRange span{3, 5};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed));
    const R r = mistyped_operator_hint(c.typed, span);
    if (c.meant) {
      // Compares the whole record, so the span must be passed on unchanged. The parentheses around
      // R{...} keep the macro from splitting its argument at the commas inside the braces.
      EXPECT_EQ(r, (R{R::DidYouMean{{std::string(*c.meant)}, span, SyntaxContext::InfixOperation}}));
    } else {
      EXPECT_EQ(r, (R{R::Malformed{SyntaxLabel::none(), span, SyntaxContext::RegularQuery}}));
    }
  }
}

}  // namespace
}  // namespace nuxo::ql
