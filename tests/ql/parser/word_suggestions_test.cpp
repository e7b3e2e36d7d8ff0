// Closest-word suggestions and the extension words of Nuxo's statements.
#include "ql/parser/word_suggestions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/parser/extension_words.h"
#include "ql/parser/parser_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::describe;
using testing::tokens_of;
namespace words = suggestion_words;

// Words are compared by code point, so Ä counts as one letter. CA becomes ABC in two edits: swap
// to AC, then put B between the two.
TEST(WordSuggestions, DamerauLevenshteinIsUnrestricted) {
  struct Case {
    std::u32string_view a, b;
    std::size_t distance;
  };
  const Case cases[] = {
      {U"", U"", 0},         {U"", U"ABC", 3},       {U"MACTH", U"MATCH", 1}, {U"RETRUN", U"RETURN", 1},
      {U"CRATE", U"CREATE", 1}, {U"CA", U"ABC", 2},  // 3 when edits may not touch a transposed pair
      {U"ÄB", U"BÄ", 1},      {U"KITTEN", U"SITTING", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(damerau_levenshtein(c.a, c.b), c.distance);
  // Similarity is 1 - d / L with L the longer length, so one edit in five letters gives 1 - 1/5 =
  // 0.8. Two empty words have L = 0 and count as equal.
  EXPECT_DOUBLE_EQ(word_similarity(U"", U""), 1.0);
  EXPECT_DOUBLE_EQ(word_similarity(U"MACTH", U"MATCH"), 0.8);
}

// Case does not matter in the name, so "retrun" finds RETURN, and the suggestion is spelt as in
// the list. Only the given list is searched: CAS is one edit from CASE but gets nothing from
// kIndexOrConstraint.
TEST(WordSuggestions, ClosestWord) {
  struct Case {
    std::string_view name;
    std::span<const std::string_view> candidates;
    std::optional<std::string> suggestion;
  };
  const Case cases[] = {
      {"MACTH", words::kClauses, "MATCH"},
      {"retrun", words::kClauses, "RETURN"},
      {"CRATE", words::kClauses, "CREATE"},        // d = 1, s = 5/6
      {"SE", words::kClauses, "SET"},              // m = 3: bound 1, threshold 0.4, s = 2/3
      {"XYZ", words::kProjectionTail, std::nullopt},
      {"ORDR", words::kProjectionTail, "ORDER"},
      {"IR", words::kInfixOperators, "IN"},       // OR and IN both at 1/2: the later one
      {"CA\u00df", words::kCase, "CASE"},          // ß is SS: CASS against CASE
      {"CAS", words::kIndexOrConstraint, std::nullopt},
      {"ANALYSE", words::kStatementHeads, "ANALYZE"},
      {"WHN", words::kWhen, "WHEN"},               // s = 3/4
      {"W", words::kWhen, std::nullopt},           // length gap 3 beyond the bound
      {"TEN", words::kThen, "THEN"},
      {"ENDD", words::kEnd, "END"},
      {"CONSTRAIN", words::kIndexOrConstraint, "CONSTRAINT"},
  };
  for (const Case& c : cases) {
    // Span and context are arbitrary here; they must come back in the record unchanged.
    auto record = suggest_closest_word(c.candidates, SyntaxContext::SingleQuery, c.name, {3, 4});
    ASSERT_EQ(record.has_value(), c.suggestion.has_value()) << c.name;
    if (record) {
      EXPECT_EQ(record->suggestions, std::vector<std::string>{*c.suggestion}) << c.name;
      EXPECT_EQ(record->span, (TokenRange{3, 4}));
      EXPECT_EQ(record->element, SyntaxContext::SingleQuery);
    }
  }
}

// Each list holds one word, so the outcome rests on that pair alone. ABCD and AXYD differ in two
// of four letters, 1 - 2/4 = 0.5, and merely reaching the threshold is not enough.
TEST(WordSuggestions, SimilarityAtTheThresholdDoesNotQualify) {
  // "AB" against "AC": L = 2, d = 1, s = 0.5 > 0.4; "ABCDE" against "ABXYE":
  // L = 5, d = 2, s = 0.6 > 0.5; "ABCD" against "AXYD": s = 0.5, not above.
  const std::string_view ac[] = {"AC"};
  const std::string_view abxye[] = {"ABXYE"};
  const std::string_view axyd[] = {"AXYD"};
  EXPECT_TRUE(suggest_closest_word(ac, SyntaxContext::Projection, "AB", {0, 1}));
  EXPECT_TRUE(suggest_closest_word(abxye, SyntaxContext::Projection, "ABCDE", {0, 1}));
  EXPECT_FALSE(suggest_closest_word(axyd, SyntaxContext::Projection, "ABCD", {0, 1}));
}

// MACTH is token 0, XYZ token 4 and the integer token 5. A suggestion consumes the misspelt word,
// so parsing can go on after it.
TEST(WordSuggestions, SuggestionStep) {
  const TokenList tokens = tokens_of("MACTH (n) XYZ 1");
  Parser p(tokens);
  auto record = expect_word_suggestion(p, words::kClauses, SyntaxContext::SingleQuery);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->suggestions, std::vector<std::string>{"MATCH"});
  EXPECT_EQ(record->span, (TokenRange{0, 1}));
  EXPECT_EQ(p.pos(), 1u);

  // A name with no close word and a token that is no name are both refused without moving, with
  // the same kind of error. The later failure at 5 takes the place of the one at 4.
  p.seek(4);
  EXPECT_FALSE(expect_word_suggestion(p, words::kProjectionTail, SyntaxContext::Projection));
  EXPECT_EQ(p.pos(), 4u);
  EXPECT_EQ(describe(p.errors().pending()), "@4 Unspecified #4 [4,5]");
  p.seek(5);
  EXPECT_FALSE(expect_word_suggestion(p, words::kProjectionTail, SyntaxContext::Projection));
  EXPECT_EQ(describe(p.errors().pending()), "@5 Unspecified #5 [5,6]");

  // No parser is involved: the caller gives the replacement and the span, and the element
  // InfixOperation comes from the function itself.
  const DiagnosticRecord::DidYouMean fixed = make_suggestion_record("<>", {2, 4});
  EXPECT_EQ(fixed.suggestions, std::vector<std::string>{"<>"});
  EXPECT_EQ(fixed.element, SyntaxContext::InfixOperation);
}

// An identifier that is another word is refused with the word wanted, so "shape" against Explain
// reports EXPLAIN. A token that is no identifier, such as MATCH or a number, gets the plain
// Unspecified error. Quoting does not prevent a match.
TEST(ExtensionWords, IdentifiersComparedByTheirUpperCase) {
  struct Case {
    const char* text;
    ExtensionWord word;
    std::string pending;  // "none" when the word matched
  };
  const Case cases[] = {
      {"explain", ExtensionWord::Explain, "none"},
      {"Explain", ExtensionWord::Explain, "none"},
      {"EXPLAIN", ExtensionWord::Explain, "none"},
      {"`explain`", ExtensionWord::Explain, "none"},
      {"analyze", ExtensionWord::Analyze, "none"},
      {"pragma", ExtensionWord::Pragma, "none"},
      {"\u017fhape", ExtensionWord::Shape, "none"},  // long s upper-cases to S
      {"Vacuum", ExtensionWord::Vacuum, "none"},
      {"migrate", ExtensionWord::Migrate, "none"},
      {"explains", ExtensionWord::Explain, "@0 IdentAsKeyword(\"EXPLAIN\") [0,1]"},
      {"shape", ExtensionWord::Explain, "@0 IdentAsKeyword(\"EXPLAIN\") [0,1]"},
      {"MATCH", ExtensionWord::Explain, "@0 Unspecified #0 [0,1]"},  // a reserved word
      {"1", ExtensionWord::Vacuum, "@0 Unspecified #0 [0,1]"},
  };
  for (const Case& c : cases) {
    const TokenList tokens = tokens_of(c.text);
    Parser p(tokens);
    const std::optional<NameRef> name = expect_extension_word(p, c.word);
    EXPECT_EQ(name.has_value(), c.pending == "none") << c.text;
    if (name) {
      // The upper case serves for comparing only: "Explain" is returned as Explain, not EXPLAIN.
      EXPECT_EQ(name->text, p.token(0).name_text()) << c.text;  // as written
    }
    EXPECT_EQ(p.pos(), name ? 1u : 0u) << c.text;
    EXPECT_EQ(describe(p.errors().pending()), c.pending) << c.text;
  }
  // The whole word has to match; a longer word that starts with it does not.
  EXPECT_FALSE(is_extension_word("shapes", ExtensionWord::Shape));
  EXPECT_EQ(extension_word_text(ExtensionWord::Migrate), "MIGRATE");
}

}  // namespace
}  // namespace nuxo::ql::parser
