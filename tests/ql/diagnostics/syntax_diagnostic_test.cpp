/*
 * Checks how the findings of the diagnostic parser and of the lexer become SyntaxDiagnostic
 * values. Parser records name their places as token ranges, so their conversion needs the text and
 * the span table and fails when a range cannot be resolved. Lexical diagnostics already carry
 * their position and are converted without either. For records, the expected values are built with
 * the strict resolver, so these tests cover which range ends up in which field, not how a range is
 * resolved.
 */
#include "ql/diagnostics/syntax_diagnostic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/diagnostics/span_table_fixture.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

using R = DiagnosticRecord;
using K = DiagnosticKind;
using testing::spans_of_words;

// Shares one text and its table between the record tests. The text has six tokens, so {6, 6} is
// the empty range at the end and an end above 6 leaves the table.
class RecordConversion : public ::testing::Test {
 protected:
  // Tokens: 0 RETURN, 1 a, 2 RETURN, 3 b, 4 , 5 a_rather_long_variable_name
  const std::string text = "RETURN a RETURN b , a_rather_long_variable_name";
  // Must stay declared after the text, because members are initialised in declaration order and
  // this one reads it. Token 5 has 27 characters, more than the twenty that span_excerpt keeps.
  const std::vector<TokenSpan> table = spans_of_words(text);

  // Callers must pass a range that resolves, since the result is dereferenced in any case.
  // ASSERT_TRUE is not possible here, as it returns without a value and so needs a void function.
  ResolvedSpan resolved(TokenRange r) const {
    auto s = resolve_span_location_strict(r, text, table);
    EXPECT_TRUE(s.ok());
    return *s;
  }
  Result<SyntaxDiagnostic, FrontEndError> convert(R record) const {
    return diagnostic_record_to_syntax_diagnostic(record, text, table);
  }
};

TEST_F(RecordConversion, CarriesLabelsAndResolvesSpans) {
  const SyntaxLabel ret = NamedLabel::ReturnClause;
  const auto ctx = SyntaxContext::SingleQuery;
  struct Case {
    const char* name;
    R record;
    K expected;
  };
  // Field order differs between a record and its diagnostic, so each case uses ranges that tell
  // the fields apart. The superfluous case swaps its two: {2, 4}, the repeated clause, comes first
  // and {0, 2} second, both as bare locations without an excerpt. The malformed case passes the
  // empty range {5, 5} and expects the token at 5, as if {5, 6} had been given.
  const std::vector<Case> cases = {
      {"did you mean", {R::DidYouMean{{"=", "<>"}, {1, 2}, SyntaxContext::InfixOperation}},
       {K::DidYouMean{{"=", "<>"}, resolved({1, 2}), SyntaxContext::InfixOperation}}},
      {"missing before", {R::MissingBefore{PunctKind::Comma, NamedLabel::ProjectionItemOrStar, {4, 5}, ctx}},
       {K::MissingBefore{{resolved({4, 5}), PunctKind::Comma}, NamedLabel::ProjectionItemOrStar, ctx}}},
      {"missing for", {R::MissingFor{ret, NamedLabel::Expression, {0, 1}, ctx}},
       {K::MissingFor{{resolved({0, 1}), ret}, NamedLabel::Expression, ctx}}},
      {"trailing", {R::Trailing{PunctKind::Comma, {4, 5}, SyntaxContext::Projection}},
       {K::Trailing{PunctKind::Comma, resolved({4, 5}), SyntaxContext::Projection}}},
      {"unexpected after", {R::UnexpectedAfter{ret, SyntaxLabel::none(), {3, 5}, {0, 2}, ctx}},
       {K::UnexpectedAfter{resolved({3, 5}), SyntaxLabel::none(), {resolved({0, 2}), ret}, ctx}}},
      {"malformed", {R::Malformed{SyntaxLabel::none(), {5, 5}, SyntaxContext::Projection}},
       {K::Malformed{SyntaxLabel::none(), resolved({5, 6}), SyntaxContext::Projection}}},
      {"expected but got", {R::ExpectedButGot{PunctKind::Comma, NamedLabel::Identifier, {5, 6}, ctx}},
       {K::ExpectedButGot{PunctKind::Comma, NamedLabel::Identifier, resolved({5, 6}), ctx}}},
      // Previous element from the first span, unexpected tokens from the second.
      {"expected after", {R::ExpectedAfter{ret, PunctKind::Comma, SyntaxLabel::none(), {0, 2}, {3, 4}, ctx}},
       {K::ExpectedAfter{PunctKind::Comma, resolved({3, 4}), SyntaxLabel::none(), {resolved({0, 2}), ret}, ctx}}},
      {"wrong position", {R::WrongPositionAfter{ret, NamedLabel::WithClause, {0, 2}, {2, 4}, ctx}},
       {K::WrongPositionAfter{{resolved({0, 2}), ret}, {resolved({2, 4}), NamedLabel::WithClause}, ctx}}},
      {"superfluous", {R::SuperfluousOccurrence{ret, {0, 2}, {2, 4}, ctx}},
       {K::SuperfluousOccurrence{ret, resolved({2, 4}).location, resolved({0, 2}).location, ctx}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = convert(c.record);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(d.ok()) << front_end_error_display(d.error());
    EXPECT_EQ(*d, SyntaxDiagnostic{c.expected});
  }
}

TEST_F(RecordConversion, FailuresAreInternalCodes) {
  struct Case {
    const char* name;
    R record;
    FrontEndError error;
  };
  // In the last case both ranges fail with different codes: {5, 9} runs past the six tokens and
  // {6, 6} is empty at the end. The reported code therefore shows which one was resolved first.
  const std::vector<Case> cases = {
      {"internal record", {R::InternalError{PseudoParserError::FirstLinkFailedToParse, std::nullopt}},
       diagnostic_parser_error(PseudoParserError::FirstLinkFailedToParse)},
      {"empty at end", {R::Malformed{SyntaxLabel::none(), {6, 6}, SyntaxContext::Atom}},
       FrontEndError::SpanHadNonPositiveLength},
      // The first failing span in field order decides.
      {"first span decides",
       {R::ExpectedAfter{NamedLabel::Expression, PunctKind::Comma, SyntaxLabel::none(), {5, 9}, {6, 6},
                         SyntaxContext::Atom}},
       FrontEndError::SpanOutOfBoundsOfSourceSpanLut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = convert(c.record);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), c.error);
  }
}

// One failing record makes the whole list fail, and the records that convert are dropped from the
// result. Conversion still goes on after the first failure, so the codes of the second and fourth
// record both arrive, in record order.
TEST_F(RecordConversion, ListGathersTheCodesOfAllFailedRecords) {
  const std::vector<R> records = {
      {R::Malformed{SyntaxLabel::none(), {0, 1}, SyntaxContext::Atom}},
      {R::InternalError{PseudoParserError::Unreachable, std::nullopt}},
      {R::Malformed{SyntaxLabel::none(), {0, 1}, SyntaxContext::Atom}},
      {R::Malformed{SyntaxLabel::none(), {3, 20}, SyntaxContext::Atom}},
  };
  auto all = diagnostic_records_to_syntax_diagnostics(records, text, table);
  ASSERT_FALSE(all.ok());
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(all.error(), (std::vector<FrontEndError>{diagnostic_parser_error(PseudoParserError::Unreachable),
                                                     FrontEndError::SpanOutOfBoundsOfSourceSpanLut}));

  // Takes just the first record, which converts by itself, to show that the failure came from the
  // others.
  const std::vector<R> good(records.begin(), records.begin() + 1);
  auto ok = diagnostic_records_to_syntax_diagnostics(good, text, table);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->size(), 1u);
}

// The diagnostic gives only where the delimiter starts; the end is derived from its width of two:
// byte 12 + 2 = 14 and column 4 + 2 = 6, on the same line.
TEST(LexicalConversion, MissingEndDelimiterIsLocatedAtTheDelimiter) {
  LexicalDiagnostic d{LexicalDiagnostic::MissingEndDelimiter{DelimitedKind::BlockComment, 12, 2, 4, 2}};
  SourceLocation loc;
  loc.byte_start = 12;
  loc.byte_end = 14;
  loc.start_line = loc.end_line = 2;
  loc.start_column = 4;
  loc.end_column = 6;
  loc.display_width = 2;
  EXPECT_EQ(lexical_diagnostic_to_syntax_diagnostic(d),
            SyntaxDiagnostic{K{K::MissingEndDelimiter{loc}}});
}

TEST(LexicalConversion, OtherKindsKeepTheirLocation) {
  TokenSpan at;
  at.byte_start = 3;
  at.byte_end = 5;
  struct Case {
    LexicalDiagnostic in;
    K out;
  };
  // The location passes through unchanged, but not every detail does: the radix of the integer and
  // the number 1 in both group cases have no counterpart in the result. The superfluous delimiter
  // keeps its kind, placed after the location.
  const std::vector<Case> cases = {
      {{LexicalDiagnostic::UnsupportedCharacters{"\u00a7\u00a7", at}}, {K::UnsupportedCharacters{"\u00a7\u00a7", at}}},
      {{LexicalDiagnostic::IntegerTooLarge{IntegerRadix::Hexadecimal, at}}, {K::IntegerTooLarge{at}}},
      {{LexicalDiagnostic::InvalidEscapeSequence{"bad escape sequence", at}},
       {K::InvalidEscapeSequence{"bad escape sequence", at}}},
      {{LexicalDiagnostic::MissingGroupEndDelimiter{1, at}}, {K::MissingGroupEndDelimiter{at}}},
      {{LexicalDiagnostic::SuperfluousGroupEndDelimiter{GroupDelimiter::Curly, 1, at}},
       {K::SuperfluousGroupEndDelimiter{at, GroupDelimiter::Curly}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lexical_diagnostic_to_syntax_diagnostic(c.in), SyntaxDiagnostic{c.out});
  }
}

}  // namespace
}  // namespace nuxo::ql
