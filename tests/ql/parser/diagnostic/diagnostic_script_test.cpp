#include "ql/parser/diagnostic/diagnostic_script.h"

#include <gtest/gtest.h>

#include <string>

#include "ql/parser/diagnostic/diagnostic_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::ExplainCase;
using testing::expect_explained;

TEST(DiagnosticScript, StatementsAreCutAtEverySemicolon) {
  const ExplainCase cases[] = {
      {"", "none"},
      {"RETURN 1;", "none"},
      {";; RETURN 1", "Leading(;[0,2] in StatementSeparation)"},
      {"RETURN 1;;;", "Trailing(;[3,5] in StatementSeparation)"},
      {"RETURN 1;; RETURN a,",
       "Repeating(;[3,4] in StatementSeparation); Trailing(,[6,7] in Projection)"},
      // Only the second statement reports; its spans count script tokens.
      {"MATCH (n) RETURN n; RETURN x AS",
       "MissingAfter(Variable Name after AS[9,10] in Projection) | group Not Implemented Yet[7,10]"},
      // A ";" inside brackets still ends the statement.
      {"RETURN [1; 2]",
       "Malformed([1,3] in Projection); Malformed([4,5] in Statement) | group Not Implemented Yet[4,6]"},
      {"CREAT (n)", "DidYouMean(CREATE [0,1] in Statement) | group Not Implemented Yet[0,4]"},
      {"CREATE INDEX i FOR", "Malformed([2,4] in CommandCreateIndex) | group Not Implemented Yet[0,4]"},
      // The statement after EXPLAIN is explained as if it stood alone.
      {"explain RETURN a,", "Trailing(,[3,4] in Projection) | group Not Implemented Yet[0,4]"},
      {"explain", "Malformed([0,1] in NuxoExtExplain) | group Not Implemented Yet[0,1]"},
      // DROP takes no OR REPLACE: classified DROP INDEX, malformed as a whole.
      {"DROP OR REPLACE INDEX i", "Malformed([0,5] in CommandDropIndex) | group Not Implemented Yet[0,5]"},
  };
  expect_explained(cases, [](Parser& p) { return diagnostic_script(p); });
}

// Once the records fill a report, a rejected statement is counted, not
// explained: the work after them is one check per statement.
TEST(DiagnosticScript, StatementsPastAFullReportAreOnlyCounted) {
  std::string script;
  for (int i = 0; i < 250; ++i) script += i % 2 == 0 ? "RETRUN 1;\n" : "RETURN 1;\n";
  const TokenList tokens = testing::tokens_of(script);
  std::optional<Diagnosis> diagnosis = diagnose_script(tokens);
  ASSERT_TRUE(diagnosis.has_value());
  const auto* diagnosed = std::get_if<DiagnosedScript>(&*diagnosis);
  ASSERT_NE(diagnosed, nullptr);
  EXPECT_EQ(diagnosed->records.size(), 100u);
  EXPECT_EQ(diagnosed->unexplained, 25u);
  // A script within the limit is explained whole.
  const TokenList few = testing::tokens_of("RETRUN 1; RETURN 1; RETRUN 2");
  diagnosis = diagnose_script(few);
  ASSERT_TRUE(diagnosis.has_value());
  diagnosed = std::get_if<DiagnosedScript>(&*diagnosis);
  ASSERT_NE(diagnosed, nullptr);
  EXPECT_EQ(diagnosed->records.size(), 2u);
  EXPECT_EQ(diagnosed->unexplained, 0u);
}

}  // namespace
}  // namespace nuxo::ql::parser
