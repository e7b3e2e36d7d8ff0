/*
 * Checks how the first words of a statement decide its kind, and what is reported for a command
 * that has a kind but cannot be read. head_of turns the result of statement_head into text, either
 * a kind number or a record, and command_of does the same for malformed_command. The tests pass
 * the kind to command_of themselves, so the two steps are checked independently.
 */
#include "ql/parser/diagnostic/statement_head.h"

#include <gtest/gtest.h>

#include "ql/parser/diagnostic/diagnostic_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::describe;
using testing::tokens_of;

std::string head_of(std::string_view text) {
  const TokenList tokens = tokens_of(text);
  Parser p(tokens);
  std::optional<StatementHeadValue> head = statement_head(p);
  if (!head) return "fail";
  // The number is the enumerator's value, so reordering StatementKind changes the expected strings
  // below.
  if (const auto* kind = std::get_if<StatementKind>(&*head)) return "kind " + std::to_string(static_cast<int>(*kind));
  return describe(std::get<DiagnosticResult>(*head));
}

TEST(StatementHead, ClassifiesByTheFirstWords) {
  struct Case {
    std::string_view text;
    std::string head;
  };
  // Only the leading words count: CREATE (n is kind 7 although its parenthesis is never closed,
  // and letter case is ignored. A misspelt word gives a suggestion placed on that word, such as
  // token 3 for INDX in CREATE OR REPLACE INDX i.
  const Case cases[] = {
      {"CREATE INDEX i", "kind 0"},
      {"create or replace constraint c", "kind 1"},
      {"DROP INDEX", "kind 2"},
      {"DROP CONSTRAINT c", "kind 3"},
      {"analyze", "kind 4"},
      {"Pragma x", "kind 5"},
      {"EXPLAIN MATCH", "kind 6"},
      {"CREATE (n", "kind 7"},
      {"CREATE VECTOR INDEX", "kind 7"},
      {"OPTIONAL MATCH", "kind 7"},
      {"CREAT INDEX i", "DidYouMean(CREATE [0,1] in Statement)"},
      {"CREATE OR REPLACE INDX i", "DidYouMean(INDEX [3,4] in Statement)"},
      {"CREATE OR REPLAC INDEX i", "DidYouMean(REPLACE [2,3] in Statement)"},
      {"DROP REPLAC INDEX", "DidYouMean(REPLACE [1,2] in Statement)"},
      {"EXPLAN MATCH", "DidYouMean(EXPLAIN [0,1] in Statement)"},
      // Nothing close: one Malformed record over the first token.
      {"FOO (n)", "Malformed([0,1] in Statement)"},
      {"+ 1", "Malformed([0,1] in Statement)"},
      {"", "fail"},
  };
  for (const Case& c : cases) EXPECT_EQ(head_of(c.text), c.head) << c.text;
}

TEST(StatementHead, NeverSuggestsTheWordThatWasWritten) {
  // CREATE alone is no CREATE clause (no token follows) and no misspelling.
  EXPECT_EQ(head_of("CREATE"), "Malformed([0,1] in Statement)");
}

std::string command_of(std::string_view text, StatementKind kind) {
  const TokenList tokens = tokens_of(text);
  Parser p(tokens);
  std::optional<DiagnosticResult> r = malformed_command(p, kind);
  return r ? describe(*r) : "fail";
}

// The record starts behind the command's own words. CREATE OR REPLACE CONSTRAINT x y has four of
// them, so the rest is [4,6]. When nothing follows, as in DROP INDEX, the record covers the words
// themselves, [0,2], rather than an empty range. Empty input gives no record at all.
TEST(MalformedCommand, ReportsEverythingAfterTheLeadingWords) {
  EXPECT_EQ(command_of("CREATE INDEX foo bar", StatementKind::CreateIndex), "Malformed([2,4] in CommandCreateIndex)");
  EXPECT_EQ(command_of("CREATE INDEX", StatementKind::CreateIndex), "Malformed([0,2] in CommandCreateIndex)");
  EXPECT_EQ(command_of("CREATE OR REPLACE CONSTRAINT x y", StatementKind::CreateConstraint),
            "Malformed([4,6] in CommandCreateConstraint)");
  EXPECT_EQ(command_of("DROP INDEX", StatementKind::DropIndex), "Malformed([0,2] in CommandDropIndex)");
  EXPECT_EQ(command_of("pragma 1 2", StatementKind::Pragma), "Malformed([1,3] in NuxoExtPragma)");
  EXPECT_EQ(command_of("ANALYZE", StatementKind::Analyze), "Malformed([0,1] in NuxoExtAnalyze)");
  EXPECT_EQ(command_of("EXPLAIN MATCH (n)", StatementKind::Explain), "Malformed([1,5] in NuxoExtExplain)");
  // Leading words the command does not take (OR without REPLACE; DROP takes
  // no OR REPLACE): the whole statement is malformed.
  EXPECT_EQ(command_of("CREATE OR INDEX x", StatementKind::CreateIndex), "Malformed([0,4] in CommandCreateIndex)");
  EXPECT_EQ(command_of("DROP OR REPLACE INDEX x", StatementKind::DropIndex), "Malformed([0,5] in CommandDropIndex)");
  EXPECT_EQ(command_of("", StatementKind::DropIndex), "fail");
}

}  // namespace
}  // namespace nuxo::ql::parser
