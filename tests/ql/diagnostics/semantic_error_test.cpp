/*
 * Checks how findings of the semantic analysis become messages with a text, a class and, where
 * possible, a location in the source. The fixture supplies a short text with its token table and a
 * builder for errors, which the tests convert one at a time or as the list of a whole statement.
 * For a list, the class decides whether a message lands among the errors or the notes, and the
 * errors are then rendered to a report. A token range that runs backwards makes a conversion fail,
 * while one that is empty or too long only loses the location.
 */
#include "ql/diagnostics/semantic_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/diagnostics/error_report.h"
#include "ql/diagnostics/span_table_fixture.h"

namespace nuxo::ql {
namespace {

using Kind = SemanticErrorKind;
using Class = SemanticErrorClass;

// The table splits the text at spaces, so "{a:1" counts as one token here and indexes run from 0
// to 6.
class SemanticErrors : public ::testing::Test {
 protected:
  // 0 RETURN, 1 1, 2 /, 3 0, 4 ",", 5 {a:1, 6 a:2}
  const std::string text = "RETURN 1 / 0 , {a:1 a:2}";
  const std::vector<TokenSpan> table = testing::spans_of_words(text);

  // The default span covers tokens 1 to 3, "1 / 0". Variable and span are set whatever the kind,
  // so a test can see which kinds make use of them; pass nullopt for an error without a span.
  SemanticError error(Kind kind, std::optional<TokenRange> span = TokenRange{1, 4}) const {
    SemanticError e;
    e.kind = kind;
    e.variable = "n";
    e.span = span;
    return e;
  }
};

TEST_F(SemanticErrors, TextsClassesAndLocations) {
  struct Case {
    Kind kind;
    std::string text;
    Class cls;
    // Every case is built with a valid span, so false means that the conversion drops the location
    // for this kind, not that none was given.
    bool located;
  };
  const std::vector<Case> cases = {
      {Kind::NoSuchVariable, "No such variable: 'n'", Class::Note, true},
      {Kind::IllegalShadowing, "Illegally shadowing variable 'n'", Class::Note, true},
      {Kind::IntegerDivisionByZero, "Integer division by zero", Class::Error, true},
      {Kind::IntegerModuloByZero, "Integer modulo by zero", Class::Error, true},
      {Kind::RealDivisionByZero, "Real divide by zero", Class::Note, true},
      {Kind::RealModuloByZero, "Real modulo by zero", Class::Note, true},
      {Kind::IntegerOverflow, "Integer numeric overflow", Class::Error, true},
      {Kind::RealOverflow, "Real numeric overflow", Class::Note, true},
      {Kind::DuplicateMapKey, "Duplicate map key", Class::Error, true},
      {Kind::IndexVariableMismatch,
       "The name of the node / relationship variable in command 'CREATE INDEX ...' differs between "
       "definition and when used for property lookup",
       Class::Error, false},
      {Kind::VectorCachePolicy,
       "CREATE VECTOR INDEX cache_policy other than 'none' requires an embedder; stored vector indexes "
       "use the indexed property as the durable rebuild source",
       Class::Error, false},
      {Kind::ConstraintVariableMismatch,
       "The name of the node / relationship variable in command 'CREATE CONSTRAINT ...' differs "
       "between definition and when used for property lookup",
       Class::Error, false},
      {Kind::InvalidRange, "Invalid range: the end of the range is less than the start of the range",
       Class::Error, false},
      {Kind::InvalidRelationshipDirection, "Invalid relationship direction", Class::Error, false},
      {Kind::InvalidBareDots, "Invalid bare dots", Class::Error, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = semantic_error_to_diagnostic(error(c.kind), text, table);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->error_class, c.cls);
    EXPECT_EQ(m->message.text, c.text);
    EXPECT_EQ(m->message.span.has_value(), c.located);
  }
}

// The expected types are joined with ", " inside one pair of brackets, and the found type is
// inserted as it stands, its inner quotes included.
TEST_F(SemanticErrors, TypeMismatchListsTheExpectedTypes) {
  SemanticError e = error(Kind::TypeMismatch);
  e.expected_types = {"Atomic(Integer(None))", "Atomic(Real(None))"};
  e.found_type = "Atomic(String(Some(\"x\")))";
  auto m = semantic_error_to_diagnostic(e, text, table);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->error_class, Class::Note);
  EXPECT_EQ(m->message.text,
            "expected: [Atomic(Integer(None)), Atomic(Real(None))], got: Atomic(String(Some(\"x\")))");
}

// The range {1, 4} excludes token 4: it starts at byte 7, after "RETURN ", and ends at byte 12,
// after the 0.
TEST_F(SemanticErrors, DivisionByZeroIsLocatedAtTheDivision) {
  auto m = semantic_error_to_diagnostic(error(Kind::IntegerDivisionByZero), text, table);
  ASSERT_TRUE(m.ok() && m->message.span);
  EXPECT_EQ(m->message.span->excerpt, "1 / 0");
  EXPECT_EQ(m->message.span->location.byte_start, 7u);
  EXPECT_EQ(m->message.span->location.byte_end, 12u);
}

// Integer overflow is a kind that normally has a location, so here its absence comes from the
// missing span alone.
TEST_F(SemanticErrors, ExpressionWithoutSpanHasNoLocation) {
  auto m = semantic_error_to_diagnostic(error(Kind::IntegerOverflow, std::nullopt), text, table);
  ASSERT_TRUE(m.ok());
  EXPECT_FALSE(m->message.span.has_value());
}

TEST_F(SemanticErrors, AnalysisFailures) {
  using F = AnalysisFailure::Kind;
  struct Case {
    AnalysisFailure failure;
    std::string text;
    std::optional<std::string> excerpt;  // nullopt: no location
  };
  // The table has seven tokens, so {5, 7} is a full range up to the last one, while {7, 7} holds
  // no token.
  const std::vector<Case> cases = {
      {{F::UnsupportedFeature, TokenRange{5, 7}}, "Not supported yet", "{a:1 a:2}"},
      {{F::UnsupportedFeature, std::nullopt}, "Not supported yet", std::nullopt},
      {{F::InvalidClauseComposition, TokenRange{0, 4}}, "Invalid clause composition", "RETURN 1 / 0"},
      {{F::IntegerOutOfRange, TokenRange{3, 4}}, "IntegerOverflow: Integer is larger than i64::MAX", "0"},
      // Lenient: an empty span at the end or one beyond the table has no location.
      {{F::IntegerOutOfRange, TokenRange{7, 7}}, "IntegerOverflow: Integer is larger than i64::MAX",
       std::nullopt},
      {{F::InvalidClauseComposition, TokenRange{2, 30}}, "Invalid clause composition", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = front_end_error_to_diagnostic(c.failure, text, table);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->text, c.text);
    ASSERT_EQ(m->span.has_value(), c.excerpt.has_value());
    if (c.excerpt) {
      EXPECT_EQ(m->span->excerpt, c.excerpt);
    }
  }
  // A start after the end is an error even here, unlike the ranges above that merely lose their
  // location.
  auto reversed = front_end_error_to_diagnostic({F::UnsupportedFeature, TokenRange{5, 2}}, text, table);
  ASSERT_FALSE(reversed.ok());
  EXPECT_EQ(reversed.error(), FrontEndError::SpanHadNegativeLength);
}

TEST_F(SemanticErrors, StatementErrorsKeepOrderAndSetNotesAside) {
  const std::vector<SemanticError> errors = {
      error(Kind::RealDivisionByZero),
      error(Kind::DuplicateMapKey, TokenRange{6, 7}),
      error(Kind::NoSuchVariable),
      error(Kind::IndexVariableMismatch),
  };
  // The analysis failure is passed separately and comes last among the errors, after those of the
  // list in their given order. Notes keep their own order too.
  auto d = statement_errors_to_diagnostics(
      errors, AnalysisFailure{AnalysisFailure::Kind::UnsupportedFeature, std::nullopt}, text, table);
  ASSERT_TRUE(d.ok());
  std::vector<std::string> error_texts, note_texts;
  for (const auto& m : d->errors) error_texts.push_back(m.text);
  for (const auto& m : d->notes) note_texts.push_back(m.text);
  ASSERT_EQ(error_texts.size(), 3u);
  EXPECT_EQ(error_texts[0], "Duplicate map key");
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(error_texts[1].rfind("The name of the node / relationship variable in command 'CREATE INDEX", 0), 0u);
  EXPECT_EQ(error_texts[2], "Not supported yet");
  EXPECT_EQ(note_texts, (std::vector<std::string>{"Real divide by zero", "No such variable: 'n'"}));

  // Only the errors are rendered: the note texts appear nowhere, and the
  // index mismatch without location is its header line alone.
  std::vector<SyntaxDiagnostic> reported;
  for (auto& m : d->errors) reported.push_back({m});
  std::string out;
  ASSERT_TRUE(build_error_report(reported, text, out).ok());
  EXPECT_EQ(out.find("Real divide by zero"), std::string::npos);
  EXPECT_NE(out.find("Error: Duplicate map key\n"), std::string::npos);
  // The two headers must follow each other directly, which shows that no source lines are printed
  // for a message without a location.
  EXPECT_NE(out.find("for property lookup\nError: Not supported yet\n"), std::string::npos) << out;

  // One reversed span fails the whole call; the bad error is not skipped or reported without its
  // location.
  auto failing = statement_errors_to_diagnostics(
      std::vector<SemanticError>{error(Kind::DuplicateMapKey, TokenRange{4, 1})}, std::nullopt, text, table);
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error(), FrontEndError::SpanHadNegativeLength);
}

TEST(InternalFailureText, ListOfCodeNames) {
  const std::vector<FrontEndError> one = {FrontEndError::LexingFailure};
  EXPECT_EQ(internal_failure_text(one), "parser is unsound: [LexingFailure]");
}

}  // namespace
}  // namespace nuxo::ql
