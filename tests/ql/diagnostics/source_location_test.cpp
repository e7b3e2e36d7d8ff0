/*
 * Checks the steps that turn a range of token indices into a place in the query text. The range is
 * normalised first, the spans of the covered tokens are then merged into one location, and the
 * bytes of that location are finally cut into a short excerpt. The last tests run the whole chain
 * through the strict and the lenient resolver. Token and byte ranges exclude their end, and the
 * tables come from spans_of_words, so a token index is the position of a blank-separated word.
 */
#include "ql/diagnostics/source_location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/diagnostics/span_table_fixture.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

using testing::spans_of_words;

// An empty range is widened by one token so that there is something to show: {5, 5} becomes {5,
// 6}. At {10, 10} with ten tokens there is no token to widen to.
TEST(NormalizeTokenSpan, EmptySpanPointsAtItsToken) {
  struct Case {
    TokenRange in;
    std::size_t n;
    TokenRange out;
  };
  const std::vector<Case> cases = {
      {{2, 4}, 10, {2, 4}},
      {{5, 5}, 10, {5, 6}},
      {{10, 10}, 10, {10, 10}},  // at the end of the list it stays empty
      {{7, 3}, 10, {7, 4}},      // reversed spans stay reversed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_token_span(c.in, c.n), c.out) << c.in.start << "," << c.in.end;
  }
}

// MATCH fills bytes 0 to 5, so "(" starts at 6 and ")" ends at 11. The width is 1 + 1 + 1 = 3,
// although the location covers five bytes.
TEST(TokenSpanLocation, UnionOfTheCoveredTokens) {
  // Tokens: MATCH ( a ) RETURN
  const std::string text = "MATCH ( a ) RETURN";
  const auto table = spans_of_words(text);
  auto loc = token_span_location({1, 4}, table);
  ASSERT_TRUE(loc.ok());
  ASSERT_EQ(loc->lookup, SpanLookup::Found);
  EXPECT_EQ(loc->location.byte_start, 6u);
  EXPECT_EQ(loc->location.byte_end, 11u);
  EXPECT_EQ(loc->location.start_column, 6u);
  EXPECT_EQ(loc->location.end_column, 11u);
  EXPECT_EQ(loc->location.display_width, 3u);  // sum of the widths, blanks not counted
  EXPECT_EQ(text.substr(loc->location.byte_start, loc->location.byte_end - loc->location.byte_start),
            "( a )");
}

// The range covers "(a)" and the second line's RETURN. Columns restart after a line feed, so start
// and end column are both 6 while the lines differ.
TEST(TokenSpanLocation, LinesComeFromTheFirstAndLastToken) {
  const auto table = spans_of_words("MATCH (a)\nRETURN a");
  auto loc = token_span_location({1, 3}, table);
  ASSERT_TRUE(loc.ok());
  EXPECT_EQ(loc->location.start_line, 0u);
  EXPECT_EQ(loc->location.start_column, 6u);
  EXPECT_EQ(loc->location.end_line, 1u);
  EXPECT_EQ(loc->location.end_column, 6u);
}

TEST(SpanExcerpt, CutsAfterTwentyCharacters) {
  struct Case {
    std::string text;
    std::string excerpt;
  };
  const std::string twenty = "abcdefghijklmnopqrst";
  std::string e20, e21;
  // Each of these characters takes two bytes in UTF-8, so twenty of them fill 40 bytes and must
  // still pass uncut.
  for (int i = 0; i < 20; ++i) e20 += "\u00e9";
  e21 = e20 + "\u00e9";
  const std::vector<Case> cases = {
      {"x", "x"},
      {twenty, twenty},
      {twenty + "u", twenty + "..."},
      {e20, e20},
      {e21, e20 + "..."},  // characters, not bytes
      {"\u4e2d" + twenty, "\u4e2d" + twenty.substr(0, 19) + "..."},
  };
  for (const auto& c : cases) {
    // Only the byte range is set, because the excerpt has to follow from it and the text alone.
    SourceLocation loc;
    loc.byte_start = 0;
    loc.byte_end = c.text.size();
    auto ex = span_excerpt(loc, c.text);
    ASSERT_TRUE(ex.ok());
    EXPECT_EQ(ex->lookup, ExcerptLookup::Found);
    EXPECT_EQ(ex->text, c.excerpt);
  }
}

TEST(SpanExcerpt, EmptyOutsideAndReversedRanges) {
  // Five bytes with character boundaries at 0, 2, 3, 4 and 5. A range must end by 5 and may not
  // begin at 1.
  const std::string text = "\u00e9abc";
  struct Case {
    std::size_t start, end;
    std::optional<ExcerptLookup> lookup;  // nullopt: SpanHadNegativeLength
  };
  const std::vector<Case> cases = {
      {2, 2, ExcerptLookup::Empty},
      {2, 9, ExcerptLookup::OutsideText},
      {1, 3, ExcerptLookup::OutsideText},  // inside the two bytes of the first character
      {3, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SourceLocation loc;
    loc.byte_start = c.start;
    loc.byte_end = c.end;
    auto ex = span_excerpt(loc, text);
    if (!c.lookup) {
      ASSERT_FALSE(ex.ok());
      EXPECT_EQ(ex.error(), FrontEndError::SpanHadNegativeLength);
    } else {
      ASSERT_TRUE(ex.ok());
      EXPECT_EQ(ex->lookup, *c.lookup) << c.start << ".." << c.end;
    }
  }
}

// Strict resolution turns every miss into an internal failure; lenient
// resolution into a missing location or excerpt.
TEST(ResolveSpan, StrictAndLenient) {
  const std::string text = "a b c d e f g h i j";
  auto table = spans_of_words(text);  // 10 tokens
  // The last token is "j" at bytes 18 to 19 of a 19-byte text, so 30 to 31 lies beyond the text
  // while the token index stays valid.
  TokenSpan outside = table[9];
  outside.byte_start = 30;
  outside.byte_end = 31;
  TokenSpan empty_bytes = table[9];
  empty_bytes.byte_end = empty_bytes.byte_start;
  // Works on a copy, so a damaged last token in one case does not reach the others.
  auto with_last = [&](TokenSpan last) {
    auto t = table;
    t[9] = last;
    return t;
  };

  struct Case {
    const char* name;
    std::vector<TokenSpan> table;
    TokenRange span;
    std::optional<FrontEndError> strict_error;
    bool lenient_has_location;
    bool lenient_has_excerpt;
    std::optional<FrontEndError> lenient_error;
  };
  // A miss in the token table costs the lenient resolver the location, a miss in the text only the
  // excerpt. A reversed range is an error for both resolvers.
  const std::vector<Case> cases = {
      {"plain", table, {2, 4}, std::nullopt, true, true, std::nullopt},
      {"empty span", table, {5, 5}, std::nullopt, true, true, std::nullopt},
      {"empty at end", table, {10, 10}, FrontEndError::SpanHadNonPositiveLength, false, false,
       std::nullopt},
      {"beyond table", table, {8, 12}, FrontEndError::SpanOutOfBoundsOfSourceSpanLut, false, false,
       std::nullopt},
      {"reversed", table, {7, 3}, FrontEndError::SpanHadNegativeLength, false, false,
       FrontEndError::SpanHadNegativeLength},
      {"outside text", with_last(outside), {9, 10}, FrontEndError::SourceSpanOutOfBoundsOfSource,
       true, false, std::nullopt},
      {"no bytes", with_last(empty_bytes), {9, 10}, FrontEndError::SourceSpanHadNonPositiveLength,
       true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto strict = resolve_span_location_strict(c.span, text, c.table);
    if (c.strict_error) {
      ASSERT_FALSE(strict.ok());
      EXPECT_EQ(strict.error(), *c.strict_error);
    } else {
      ASSERT_TRUE(strict.ok());
      EXPECT_TRUE(strict->excerpt.has_value());
    }
    auto lenient = resolve_span_location(c.span, text, c.table);
    if (c.lenient_error) {
      ASSERT_FALSE(lenient.ok());
      EXPECT_EQ(lenient.error(), *c.lenient_error);
      // A failed result holds no location to look into.
      continue;
    }
    ASSERT_TRUE(lenient.ok());
    // Two layers: the result says whether resolving failed, the optional inside it whether a
    // location was found.
    EXPECT_EQ(lenient->has_value(), c.lenient_has_location);
    if (lenient->has_value()) {
      EXPECT_EQ((*lenient)->excerpt.has_value(), c.lenient_has_excerpt);
    }
  }
}

TEST(ResolveSpan, EmptySpanResolvesLikeItsToken) {
  const std::string text = "a b c d e f g h i j";
  const auto table = spans_of_words(text);
  auto empty = resolve_span_location_strict({5, 5}, text, table);
  auto one = resolve_span_location_strict({5, 6}, text, table);
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(one.ok());
  // Compares location and excerpt together, so widening must leave no trace in the result.
  EXPECT_EQ(*empty, *one);
  EXPECT_EQ(empty->excerpt, "f");
}

}  // namespace
}  // namespace nuxo::ql
