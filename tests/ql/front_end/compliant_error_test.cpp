// A compliant-parser error as the user's diagnostic: rule path, innermost
// rule, the expected pseudo-kind and the text found.
#include "ql/front_end/compliant_error.h"

#include <gtest/gtest.h>

#include "ql/parser/parser_fixture.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

using parser::TokenParseError;
using testing::tokens_of;

TEST(CompliantError, FieldsOfTheFailure) {
  const std::string_view text = "CREATE INDEX IF NOT x";
  const TokenList tokens = tokens_of(text);
  // IfNotExists over "IF NOT", inside CreateCommand > CreateIndex.
  TokenParseError error = parser::label_parse_error(
      GrammarRule::CreateCommand, {0, 1},
      parser::label_parse_error(GrammarRule::CreateIndex, {1, 2},
                                parser::pseudo_kind_error(TokenPseudoKind::plain(TokenPseudoKind::Kind::IfNotExists),
                                                          {2, 4})));
  auto failure = compliant_error_to_diagnostic(error, tokens);
  ASSERT_TRUE(failure);
  ASSERT_TRUE(failure->location);
  EXPECT_EQ(failure->location->byte_start, 13u);
  EXPECT_EQ(failure->location->byte_end, 19u);
  EXPECT_EQ(failure->rule, GrammarRule::CreateIndex);
  ASSERT_TRUE(failure->rule_start);
  EXPECT_EQ(failure->rule_start->byte_start, 7u);
  EXPECT_EQ(failure->rule_path, "CreateCommand > CreateIndex");
  EXPECT_EQ(failure->expected, "IfNotExists");
  EXPECT_EQ(failure->found, "IF NOT");

  // A token that no rule wanted names nothing expected.
  auto leftover = compliant_error_to_diagnostic(
      parser::syntax_error_expected_found(parser::ExpectedPattern::InputEnd, 4, {4, 5}), tokens);
  ASSERT_TRUE(leftover);
  EXPECT_EQ(leftover->expected, std::nullopt);
  EXPECT_EQ(leftover->found, "x");
  EXPECT_EQ(leftover->rule, std::nullopt);

  // At the end of the input there is no token to point at.
  auto at_end = compliant_error_to_diagnostic(
      parser::syntax_error_expected_found(parser::ExpectedPattern::UnspecifiedToken, std::nullopt, {5, 5}), tokens);
  ASSERT_TRUE(at_end);
  EXPECT_EQ(at_end->location, std::nullopt);
  EXPECT_EQ(at_end->found, std::nullopt);
}

TEST(CompliantError, InternalErrorsYieldTheirCode) {
  const TokenList tokens = tokens_of("RETURN 1");
  auto failure = compliant_error_to_diagnostic(
      parser::label_parse_error(GrammarRule::Statement, {0, 1},
                                parser::internal_parse_error(FrontEndError::PunctGroupDelimiterInfoMissing)),
      tokens);
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error(), FrontEndError::PunctGroupDelimiterInfoMissing);
}

}  // namespace
}  // namespace nuxo::ql
