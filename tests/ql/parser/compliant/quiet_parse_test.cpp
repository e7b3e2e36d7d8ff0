// A parse that records no error must take the same path as one that does:
// parse_whole trusts its verdict, tree and stop, and parses again only to
// collect the errors of a failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ql/parser/compliant/grammar_fixture.h"
#include "ql/parser/compliant/query_corpus.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using namespace parser;

// Runs each grammar rule twice over the same tokens, with error recording on and then off, and
// compares the printed tree, spans included, and the token where the parser stopped. Queries start
// at token 0 only. Expressions and patterns start at every third token, so many runs begin in the
// middle of a construct and exercise failing paths too.
struct Run {
  std::optional<std::string> tree;
  std::size_t stop = 0;
  friend bool operator==(const Run&, const Run&) = default;
};

template <class T>
Run run_from(const TokenList& tokens, std::size_t start, EmitRule<T> rule, Recording recording) {
  const Parser whole(tokens, recording);
  Parser p = Parser::nested_input(whole, {start, tokens.size()});
  Parsed<ParseMode::Emit, T> value = rule(p);
  // The nested parser has to take its recording mode from the parser it is made from, or both runs
  // would use the same mode and the comparison would prove nothing.
  EXPECT_EQ(p.errors().recording(), recording == Recording::On);
  if (recording == Recording::Off) {
    EXPECT_FALSE(p.errors().pending());
    EXPECT_TRUE(p.errors().secondary().empty());
  }
  Run run;
  // The tree stays empty when the rule fails, so two failing runs are equal only if they also stop
  // at the same token.
  if (value) run.tree = syntax::print_tree(*value, {.spans = true});
  run.stop = p.pos();
  return run;
}

template <class T>
void expect_alike(const TokenList& tokens, std::size_t start, EmitRule<T> rule, const char* name,
                  std::string_view text, std::size_t& matched) {
  const Run recorded = run_from<T>(tokens, start, rule, Recording::On);
  EXPECT_EQ(run_from<T>(tokens, start, rule, Recording::Off), recorded)
      << name << " from token " << start << " of " << text;
  matched += recorded.tree.has_value();
}

TEST(QuietParse, TakesTheSamePathAsARecordingOne) {
  std::size_t matched = 0;
  for (std::string_view text : kQueryCorpus) {
    const TokenList tokens = tokens_of(text);
    expect_alike<syntax::Query>(tokens, 0, query<ParseMode::Emit>, "query", text, matched);
    for (std::size_t start = 0; start < tokens.size(); start += 3) {
      expect_alike<syntax::Expression>(tokens, start, expression<ParseMode::Emit>, "expression", text, matched);
      expect_alike<syntax::Pattern>(tokens, start, pattern<ParseMode::Emit>, "pattern", text, matched);
    }
  }
  // Two failures also compare equal, so this floor on matches keeps the test from passing on
  // failures alone.
  EXPECT_GT(matched, 500u);
}

}  // namespace
}  // namespace nuxo::ql::testing
