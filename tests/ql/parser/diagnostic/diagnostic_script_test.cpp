#include "ql/parser/diagnostic/diagnostic_script.h"

#include <gtest/gtest.h>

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
      {"explain RETURN a,", "Malformed([1,4] in NuxoExtExplain) | group Not Implemented Yet[0,4]"},
      // DROP takes no OR REPLACE: classified DROP INDEX, malformed as a whole.
      {"DROP OR REPLACE INDEX i", "Malformed([0,5] in CommandDropIndex) | group Not Implemented Yet[0,5]"},
  };
  expect_explained(cases, diagnostic_script);
}

}  // namespace
}  // namespace nuxo::ql::parser
