// The atom keeps its outcomes per position and replays them when it is tried
// again. The replay must change nothing: expressions and queries over every
// start of the corpus parse alike with the memo, with a memo that keeps no
// error (replays stand in for errors bound to lose, or parse again), and
// without one. And nested comprehensions, which the ordered choice of the
// atom tries twice at every level, parse in time polynomial in their depth.
#include <gtest/gtest.h>

#include <string>

#include "ql/parser/compliant/grammar_fixture.h"
#include "ql/parser/compliant/query_corpus.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using namespace parser;

struct Outcome {
  std::string tree;
  std::size_t stop = 0;
  std::string pending;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

enum class Memo { Kept, ErrorsNotKept, Off };

template <class T, ParseMode M>
Outcome run_from(const TokenList& tokens, std::size_t start, Parsed<M, T> (*rule)(Parser&), Memo memo) {
  const Parser whole(tokens);
  Parser p = Parser::nested_input(whole, {start, tokens.size()});
  if (memo == Memo::Off) p.memo().disable();
  if (memo == Memo::ErrorsNotKept) p.memo().limit_labels(0);
  Parsed<M, T> value = rule(p);
  std::string tree = "fails";
  if constexpr (M == ParseMode::Emit) {
    if (value) tree = syntax::print_tree(*value, {.spans = true});
  } else {
    if (value) tree = "matches";
  }
  return {tree, p.pos(), describe(p.errors().pending())};
}

template <class T, ParseMode M>
void expect_memo_changes_nothing(const TokenList& tokens, std::size_t start, Parsed<M, T> (*rule)(Parser&),
                                 std::string_view text) {
  const Outcome off = run_from<T, M>(tokens, start, rule, Memo::Off);
  EXPECT_EQ((run_from<T, M>(tokens, start, rule, Memo::Kept)), off) << "from token " << start << " of " << text;
  EXPECT_EQ((run_from<T, M>(tokens, start, rule, Memo::ErrorsNotKept)), off) << "from token " << start << " of " << text;
}

TEST(AtomMemo, ReplaysChangeNothing) {
  std::size_t runs = 0;
  for (std::string_view text : kQueryCorpus) {
    const TokenList tokens = tokens_of(text);
    for (std::size_t start = 0; start < tokens.size(); ++start) {
      expect_memo_changes_nothing<syntax::Expression, ParseMode::Emit>(tokens, start, expression<ParseMode::Emit>,
                                                                       text);
      if (start % 2 == 0) {
        expect_memo_changes_nothing<syntax::Expression, ParseMode::Check>(tokens, start, expression<ParseMode::Check>,
                                                                          text);
      }
      ++runs;
    }
    expect_memo_changes_nothing<syntax::Query, ParseMode::Emit>(tokens, 0, query<ParseMode::Emit>, text);
  }
  EXPECT_GT(runs, 2500u);
}

std::string nested_comprehensions(std::size_t depth, std::string_view innermost) {
  std::string s = "RETURN ";
  for (std::size_t i = 0; i < depth; ++i) s += "[x IN ";
  s += innermost;
  for (std::size_t i = 0; i < depth; ++i) s += " WHERE x | x]";
  return s;
}

// Without the memo each level parses the next one twice (as a list item, then
// as the comprehension's list): 2^40 parses here.
TEST(AtomMemo, NestedComprehensionsParseOnce) {
  const std::string text = nested_comprehensions(40, "xs");
  const TokenList tokens = tokens_of(text);
  const ParseOutcome<syntax::Query> out = parse_whole(tokens, query<ParseMode::Emit>);
  ASSERT_TRUE(out.value);
  EXPECT_EQ(parse_all<syntax::Query>(nested_comprehensions(2, "xs"), query<ParseMode::Emit>),
            "RegularQuery(SinglePart([], [], Return([ListComprehension(x, ListComprehension(x, xs, x, x), x, x)])))");
}

// A failure deep inside: each level's error carries the labels of all the
// levels inside it, more than the memo keeps at this depth; the replays stand
// in for those errors, which lose to the list literal's failure at the same
// token.
TEST(AtomMemo, NestedComprehensionsFailOnce) {
  const std::string text = nested_comprehensions(700, "[1,]");
  const TokenList tokens = tokens_of(text);
  const ParseOutcome<syntax::Query> emitted = parse_whole(tokens, query<ParseMode::Emit>);
  const ParseOutcome<Checked> checked = parse_whole(tokens, query<ParseMode::Check>);
  EXPECT_FALSE(emitted.value);
  EXPECT_FALSE(checked.value);
  EXPECT_EQ(emitted.errors, checked.errors);
}

}  // namespace
}  // namespace nuxo::ql::testing
