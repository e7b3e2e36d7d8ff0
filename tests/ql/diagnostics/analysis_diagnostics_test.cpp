/*
 * Checks how analysis findings become diagnostics: each one gets a message text, a class of error
 * or warning, and an excerpt of the source where it can be located. Findings carry token ranges,
 * which are resolved through a span table built from one fixed text shared by all fixture tests.
 * Single semantic errors, analysis failures and the combined list for a whole statement are
 * covered in turn. A missing or unresolvable range only loses the location, while a reversed range
 * makes the whole conversion fail.
 */
#include "ql/diagnostics/analysis_diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/diagnostics/error_report.h"
#include "ql/diagnostics/span_table_fixture.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

using analyzer::AnalysisError;
using analyzer::Construct;
using analyzer::ExpressionContext;
using analyzer::InferredType;
using analyzer::SemanticError;
using Class = analyzer::SemanticErrorClass;
using E = SemanticError;

// The text is split at spaces, so the token numbers in the tests are word numbers from 0 to 6.
// Ranges are half open: {1, 4} covers words 1, 2 and 3 and gives "1 / 0".
class AnalysisDiagnostics : public ::testing::Test {
 protected:
  // 0 RETURN, 1 1, 2 /, 3 0, 4 ",", 5 {a:1, 6 a:2}
  const std::string text = "RETURN 1 / 0 , {a:1 a:2}";
  // Built from text, so it must stay declared after it: members are initialised in declaration
  // order.
  const std::vector<TokenSpan> table = testing::spans_of_words(text);

  // The division "1 / 0".
  static ExpressionContext division() { return {Construct::InfixOperation, TokenRange{1, 4}}; }
};

TEST_F(AnalysisDiagnostics, ClassesAndLocations) {
  struct Case {
    SemanticError error;
    Class cls;
    std::optional<std::string> excerpt;  // nullopt: no location
  };
  const ExpressionContext unlocated{Construct::FunctionInvocation, std::nullopt};
  // Integer faults are errors and their real counterparts warnings, as with division by zero. An
  // overflow with and without a range keeps the same class and loses only its excerpt. The last
  // six kinds are built without any range, so none has a location.
  const std::vector<Case> cases = {
      {{E::NoSuchVariable{"n", TokenRange{1, 2}}}, Class::Warning, "1"},
      {{E::NoSuchVariable{"n", std::nullopt}}, Class::Warning, std::nullopt},
      {{E::IllegallyShadowing{"n", TokenRange{3, 4}}}, Class::Warning, "0"},
      {{E::IntegerDivisionByZero{division()}}, Class::Error, "1 / 0"},
      {{E::IntegerModuloByZero{division()}}, Class::Error, "1 / 0"},
      {{E::RealDivideByZero{division()}}, Class::Warning, "1 / 0"},
      {{E::RealModuloByZero{division()}}, Class::Warning, "1 / 0"},
      {{E::IntegerNumericOverflow{division()}}, Class::Error, "1 / 0"},
      {{E::IntegerNumericOverflow{unlocated}}, Class::Error, std::nullopt},
      {{E::RealNumericOverflow{division()}}, Class::Warning, "1 / 0"},
      {{E::DuplicateMapKey{TokenRange{6, 7}}}, Class::Error, "a:2}"},
      {{E::IndexVariableMismatch{}}, Class::Error, std::nullopt},
      {{E::VectorCachePolicyNeedsEmbedder{}}, Class::Error, std::nullopt},
      {{E::ConstraintVariableMismatch{}}, Class::Error, std::nullopt},
      {{E::InvalidRange{}}, Class::Error, std::nullopt},
      {{E::InvalidRelationshipDirection{}}, Class::Error, std::nullopt},
      {{E::InvalidBareDots{}}, Class::Error, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the variant alternative in failure output, since the rows have no text of their own to
    // print.
    SCOPED_TRACE(c.error.kind.index());
    auto m = semantic_error_to_diagnostic(c.error, text, table);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->error_class, c.cls);
    // The message must equal semantic_error_text whether or not a location was found, so resolving
    // the span never alters the wording.
    EXPECT_EQ(m->message.text, analyzer::semantic_error_text(c.error));
    ASSERT_EQ(m->message.span.has_value(), c.excerpt.has_value());
    if (c.excerpt) {
      EXPECT_EQ(m->message.span->excerpt, c.excerpt);
    }
  }
}

TEST_F(AnalysisDiagnostics, TypeMismatchIsLocatedAtTheOperand) {
  // The operand is word 3, which lies inside the division's range of words 1 to 3. The two
  // excerpts differ, "0" against "1 / 0", so the test can tell which context was used.
  const ExpressionContext operand{Construct::Literal, TokenRange{3, 4}};
  SemanticError e{E::TypeMismatch{InferredType::string("x"),
                                  {InferredType::integer(), InferredType::real()},
                                  division(),
                                  operand}};
  auto m = semantic_error_to_diagnostic(e, text, table);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->error_class, Class::Warning);
  EXPECT_EQ(m->message.text,
            "expected: [Atomic(Integer(None)), Atomic(Real(None))], got: Atomic(String(Some(\"x\")))");
  ASSERT_TRUE(m->message.span);
  EXPECT_EQ(m->message.span->excerpt, "0");

  // An operand without a span falls back to the operation.
  std::get<E::TypeMismatch>(e.kind).operand.span.reset();
  // The same error is converted again with only the operand's range removed; text and table are
  // unchanged.
  m = semantic_error_to_diagnostic(e, text, table);
  ASSERT_TRUE(m.ok() && m->message.span);
  EXPECT_EQ(m->message.span->excerpt, "1 / 0");
  // "RETURN " takes bytes 0 to 6, so the division starts at 7. It is five bytes long, which puts
  // the exclusive end at 12.
  EXPECT_EQ(m->message.span->location.byte_start, 7u);
  EXPECT_EQ(m->message.span->location.byte_end, 12u);
}

TEST_F(AnalysisDiagnostics, AnalysisFailures) {
  using A = AnalysisError;
  struct Case {
    AnalysisError failure;
    std::string text;
    std::optional<std::string> excerpt;  // nullopt: no location
  };
  // Unsupported with two empty strings gives the general wording, and with both filled in it names
  // the thing and the advice. The table has seven entries, so {7, 7} points just past the last one
  // and {2, 30} runs far beyond it.
  const std::vector<Case> cases = {
      {{A::Unsupported{{Construct::MapLiteral, TokenRange{5, 7}}, "", ""}}, "Not supported yet", "{a:1 a:2}"},
      {{A::Unsupported{{Construct::ProcedureCall, std::nullopt}, "", ""}}, "Not supported yet", std::nullopt},
      {{A::Unsupported{{Construct::ProcedureCall, TokenRange{5, 7}}, "the thing", "do that"}},
       "the thing is not supported: do that", "{a:1 a:2}"},
      {{A::InvalidClauseComposition{TokenRange{0, 4}}}, "Invalid clause composition", "RETURN 1 / 0"},
      {{A::IntegerOverflow{TokenRange{3, 4}}}, "IntegerOverflow: Integer is larger than i64::MAX", "0"},
      // Lenient: an empty span at the end or one beyond the table has no location.
      {{A::IntegerOverflow{TokenRange{7, 7}}}, "IntegerOverflow: Integer is larger than i64::MAX", std::nullopt},
      {{A::InvalidClauseComposition{TokenRange{2, 30}}}, "Invalid clause composition", std::nullopt},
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
  // Start 5 lies after end 2. Unlike a range outside the table, this is not tolerated and returns
  // an error instead of a message without location.
  auto reversed = front_end_error_to_diagnostic({A::Unsupported{{Construct::Query, TokenRange{5, 2}}, "", ""}}, text, table);
  ASSERT_FALSE(reversed.ok());
  EXPECT_EQ(reversed.error(), FrontEndError::SpanHadNegativeLength);
}

TEST_F(AnalysisDiagnostics, StatementErrorsKeepOrderAndSetWarningsAside) {
  // Warnings and errors alternate on purpose, so that splitting them shows whether each group
  // keeps its order.
  const std::vector<SemanticError> errors = {
      {E::RealDivideByZero{division()}},
      {E::DuplicateMapKey{TokenRange{6, 7}}},
      {E::NoSuchVariable{"n", TokenRange{1, 2}}},
      {E::IndexVariableMismatch{}},
  };
  // The analysis failure is passed separately from the list and is expected last among the errors.
  auto d = statement_errors_to_diagnostics(
      errors, AnalysisError{AnalysisError::Unsupported{{Construct::Command, std::nullopt}, "", ""}}, text, table);
  ASSERT_TRUE(d.ok());
  std::vector<std::string> error_texts, warning_texts;
  for (const auto& m : d->errors) error_texts.push_back(m.text);
  for (const auto& m : d->warnings) warning_texts.push_back(m.text);
  ASSERT_EQ(error_texts.size(), 3u);
  EXPECT_EQ(error_texts[0], "Duplicate map key");
  // rfind with position 0 can only match at the start, so this is a prefix test that leaves the
  // rest of the long message open.
  EXPECT_EQ(error_texts[1].rfind("The name of the node / relationship variable in command 'CREATE INDEX", 0), 0u);
  EXPECT_EQ(error_texts[2], "Not supported yet");
  EXPECT_EQ(warning_texts, (std::vector<std::string>{"Real divide by zero", "No such variable: 'n'"}));

  // Only the errors are rendered: the warning texts appear nowhere, and the
  // index mismatch without location is its header line alone.
  std::vector<SyntaxDiagnostic> reported;
  for (auto& m : d->errors) reported.push_back({m});
  std::string out;
  ASSERT_TRUE(build_error_report(reported, text, out).ok());
  EXPECT_EQ(out.find("Real divide by zero"), std::string::npos);
  EXPECT_NE(out.find("Error: Duplicate map key\n"), std::string::npos);
  // The next header follows directly on the end of the index message, which shows that no source
  // frame was drawn between them.
  EXPECT_NE(out.find("for property lookup\nError: Not supported yet\n"), std::string::npos) << out;

  // A single reversed range, 4 to 1, fails the call for the whole list; no partial result is
  // returned.
  auto failing = statement_errors_to_diagnostics(std::vector<SemanticError>{{E::DuplicateMapKey{TokenRange{4, 1}}}},
                                                 std::nullopt, text, table);
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error(), FrontEndError::SpanHadNegativeLength);
}

TEST(InternalFailureText, ListOfCodeNames) {
  // Codes are printed by their names inside brackets, as a list even when there is only one.
  const std::vector<FrontEndError> one = {FrontEndError::LexingFailure};
  EXPECT_EQ(internal_failure_text(one), "parser is unsound: [LexingFailure]");
}

}  // namespace
}  // namespace nuxo::ql
