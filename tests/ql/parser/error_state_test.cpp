// The furthest-failure slot, its tie rule and the steps that record into it:
// choices, labels, replacements, lookahead, nested groups and whole parses.
#include "ql/parser/error_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/parser/combinators.h"
#include "ql/parser/extension_words.h"
#include "ql/parser/groups.h"
#include "ql/parser/name_chains.h"
#include "ql/parser/parser.h"
#include "ql/parser/token_matchers.h"
#include "ql/parser/parser_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::describe;
using testing::tokens_of;

// A plain ExpectedFound error whose found token and one-token span both come from the same index.
// It prints as "Unspecified #1 [1,2]" for index 1.
TokenParseError unspecified(std::size_t at) {
  return syntax_error_expected_found(ExpectedPattern::UnspecifiedToken, at, {at, at + 1});
}
TokenParseError input_end(std::size_t at) {
  return syntax_error_expected_found(ExpectedPattern::InputEnd, at, {at, at + 1});
}
// A custom error with an empty span, used as the counterpart to the two plain ones above: at an
// equal position it gives way to them.
TokenParseError name_expected(std::size_t at) {
  return pseudo_kind_error(TokenPseudoKind::plain(TokenPseudoKind::Kind::SymbolicNameString), {at, at});
}

// The position decides first. Only at equal positions does the kind of error matter: a plain one
// displaces a custom one, and otherwise the earlier record stays.
TEST(ErrorState, FurthestPositionAndTieRule) {
  struct Record {
    std::size_t pos;
    TokenParseError error;
  };
  struct Case {
    const char* name;
    std::vector<Record> records;
    std::string pending;
  };
  // In the last case the labelled error wraps a plain one but counts as custom, so the InputEnd
  // recorded after it at position 1 takes the slot. Without the label the first case applies and
  // the earlier error would stay.
  const Case cases[] = {
      {"same position: the first stays", {{1, unspecified(1)}, {1, input_end(1)}}, "@1 Unspecified #1 [1,2]"},
      {"further wins", {{0, unspecified(0)}, {2, unspecified(2)}}, "@2 Unspecified #2 [2,3]"},
      {"nearer loses", {{2, unspecified(2)}, {0, input_end(0)}}, "@2 Unspecified #2 [2,3]"},
      {"custom then plain: plain", {{1, name_expected(1)}, {1, unspecified(1)}}, "@1 Unspecified #1 [1,2]"},
      {"plain then custom: plain", {{1, unspecified(1)}, {1, name_expected(1)}}, "@1 Unspecified #1 [1,2]"},
      {"custom then custom: the first",
       {{1, name_expected(1)}, {1, internal_parse_error(FrontEndError::PunctGroupDelimiterInfoMissing)}},
       "@1 SymbolicNameString [1,1]"},
      {"a label makes an error custom",
       {{1, label_parse_error(GrammarRule::Atom, {0, 1}, unspecified(1))}, {1, input_end(1)}},
       "@1 InputEnd #1 [1,2]"},
  };
  for (const Case& c : cases) {
    // A fresh state for each case, since the slot keeps its best error for as long as the state
    // lives.
    ErrorState state;
    for (const Record& r : c.records) state.add_alternative_error(r.pos, r.error);
    EXPECT_EQ(describe(state.pending()), c.pending) << c.name;
  }
}

// Adding an error from its parts must follow the same position and tie rule as adding a finished
// one. The three calls take it through a loss by position, a win over a custom error and a tie
// between plain ones.
TEST(ErrorState, ExpectedAlternativeIsBuiltOnlyWhenKept) {
  ErrorState state;
  state.add_alternative_error(3, name_expected(3));
  state.add_expected_alternative(1, ExpectedPattern::UnspecifiedToken, 1, {1, 2});  // loses
  EXPECT_EQ(describe(state.pending()), "@3 SymbolicNameString [3,3]");
  state.add_expected_alternative(3, ExpectedPattern::UnspecifiedToken, 3, {3, 4});  // displaces the custom one
  EXPECT_EQ(describe(state.pending()), "@3 Unspecified #3 [3,4]");
  state.add_expected_alternative(3, ExpectedPattern::AnyToken, std::nullopt, {3, 3});  // tie: first stays
  EXPECT_EQ(describe(state.pending()), "@3 Unspecified #3 [3,4]");
}

// Each case parses one text with one rule and states what is left pending.
struct StepCase {
  const char* name;
  const char* text;
  // A plain function pointer, so the lambdas in the tables cannot capture; whatever a case needs
  // has to be written inside its rule.
  bool (*rule)(Parser&);
  bool matched;
  std::size_t stop;  // cursor after the rule
  // Written as "@position error", or "none" when the slot is empty. The position is where the
  // error competes, which can differ from the span printed after it.
  std::string pending;
};

// The cursor and the pending error are checked for failed rules too, because steps differ in what
// they leave behind: a failed choice is back at its start, while a failed labelled rule stays
// where it stopped.
void run_step_cases(const std::vector<StepCase>& cases) {
  for (const StepCase& c : cases) {
    const TokenList tokens = tokens_of(c.text);
    Parser p(tokens);
    EXPECT_EQ(c.rule(p), c.matched) << c.name;
    EXPECT_EQ(p.pos(), c.stop) << c.name;
    EXPECT_EQ(describe(p.errors().pending()), c.pending) << c.name;
  }
}

// Reduces the matched token to a bool so that keyword steps can be joined with && and || inside
// the rules below.
bool kw(Parser& p, KeywordId id) { return expect_kw(p, id).has_value(); }

TEST(ErrorState, ThroughChoicesLabelsAndLookahead) {
  run_step_cases({
      {"two alternatives failing at one token keep the first error", "x",
       [](Parser& p) {
         // Both alternatives fail at token 0 with plain errors, so the keyword error, recorded
         // first, stays.
         return choice(p, [](Parser& p) { return expect_kw(p, KeywordId::Match); },
                       [](Parser& p) { return p.end_of_input() ? p.peek() : std::nullopt; })
             .has_value();
       },
       false, 0, "@0 Unspecified #0 [0,1]"},
      {"the same alternatives the other way round", "x",
       [](Parser& p) {
         // Swapping the alternatives swaps the result: InputEnd is now the first plain error at
         // token 0.
         return choice(p, [](Parser& p) { return p.end_of_input() ? p.peek() : std::nullopt; },
                       [](Parser& p) { return expect_kw(p, KeywordId::Match); })
             .has_value();
       },
       false, 0, "@0 InputEnd #0 [0,1]"},
      {"a failure at 2 beats a later one at 0", "MATCH (x",
       [](Parser& p) {
         // The first alternative reads MATCH and the parenthesis and fails at token 2. The second
         // fails at token 0, which is nearer, so the error at 2 survives although the choice has
         // gone back to 0.
         return choice(p,
                       [](Parser& p) {
                         return kw(p, KeywordId::Match) && expect_punct(p, PunctKind::LParen)
                                    ? expect_punct(p, PunctKind::RParen)
                                    : std::nullopt;
                       },
                       [](Parser& p) { return expect_kw(p, KeywordId::Return); })
             .has_value();
       },
       false, 0, "@2 Unspecified #2 [2,3]"},
      {"Custom then ExpectedFound at one position keeps ExpectedFound", "explains",
       [](Parser& p) {
         // The word explains is not the extension word, which gives a custom error at 0. The
         // keyword step then fails at the same token with a plain error and displaces it.
         return choice(p, [](Parser& p) { return expect_extension_word(p, ExtensionWord::Explain); },
                       [](Parser& p) -> std::optional<NameRef> {
                         if (!kw(p, KeywordId::Match)) return std::nullopt;
                         return NameRef{};
                       })
             .has_value();
       },
       false, 0, "@0 Unspecified #0 [0,1]"},
      {"ExpectedFound then Custom keeps ExpectedFound", "explains",
       [](Parser& p) {
         // Joined with || instead of choice: the failed keyword step leaves the cursor at 0, so
         // the second step looks at the same token. Its custom error comes too late to displace
         // the plain one.
         return kw(p, KeywordId::Match) || expect_extension_word(p, ExtensionWord::Explain).has_value();
       },
       false, 0, "@0 Unspecified #0 [0,1]"},
      {"a labelled failure sits at the inner error with the rule's span", "MATCH a b c",
       [](Parser& p) {
         // MATCH, a and b are consumed, then c at token 3 is not a parenthesis. The label's span
         // [0,3] runs from the rule's start to the cursor, while the inner error keeps its own
         // span [3,4].
         return labelled(p, GrammarRule::Match, [](Parser& p) -> std::optional<TokenRef> {
                  if (!kw(p, KeywordId::Match) || !expect_name(p) || !expect_name(p)) return std::nullopt;
                  return expect_punct(p, PunctKind::LParen);
                }).has_value();
       },
       false, 3, "@3 Match[0,3] > Unspecified #3 [3,4]"},
      {"nested labels chain outermost first", "(n:)",
       [](Parser& p) {
         // In (n:) the name is missing at token 3, behind the colon. The label chain steps back to
         // the colon when it fails, so the two outer labels end at 2, but NodeLabel was closed
         // while the cursor stood at 3 and reads [2,3]. The error itself still competes at 3.
         return labelled(p, GrammarRule::NodePattern, [](Parser& p) -> std::optional<Checked> {
                  if (!expect_punct(p, PunctKind::LParen) || !expect_name(p)) return std::nullopt;
                  return labelled(p, GrammarRule::NodeLabels, parse_label_chain<ParseMode::Check>);
                }).has_value();
       },
       false, 2, "@3 NodePattern[0,2] > NodeLabels[2,2] > NodeLabel[2,3] > SymbolicNameString [3,3]"},
      {"a labelled rule that succeeds leaves the inner error unlabelled", "MATCH x",
       [](Parser& p) {
         // The optional WHERE fails at the end of the rule and leaves its error pending. Since the
         // rule as a whole succeeds, no Match label is put around that error, but it stays
         // available should a later step fail no further on.
         return labelled(p, GrammarRule::Match, [](Parser& p) -> std::optional<Checked> {
                  if (!kw(p, KeywordId::Match)) return std::nullopt;
                  (void)maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::Where); });
                  return Checked{};
                }).has_value();
       },
       true, 1, "@1 Unspecified #1 [1,2]"},
      {"a successful lookahead drops errors beyond its start", "a b",
       [](Parser& p) {
         // The name is read and the missing comma leaves an error at 1. On success the cursor
         // returns to 0, and an error beyond that point would describe tokens that have not been
         // consumed, so it is dropped.
         return lookahead(p, [](Parser& p) -> std::optional<Checked> {
                  if (!expect_name(p)) return std::nullopt;
                  (void)maybe(p, [](Parser& p) { return expect_punct(p, PunctKind::Comma); });
                  return Checked{};
                }).has_value();
       },
       true, 0, "none"},
      {"a successful lookahead keeps an error at its start", "a",
       [](Parser& p) {
         // The keyword fails at 0 and any_token then matches. The error lies exactly at the
         // lookahead's start, not beyond it, and is therefore kept.
         return lookahead(p, [](Parser& p) {
                  return choice(p, [](Parser& p) { return expect_kw(p, KeywordId::Match); },
                                [](Parser& p) { return p.any_token(); });
                }).has_value();
       },
       true, 0, "@0 Unspecified #0 [0,1]"},
      {"a failed lookahead keeps its error where it was made", "a b",
       [](Parser& p) {
         // On failure the cursor goes back to 0 but the error stays at 1, so it can still win as
         // the furthest one.
         return lookahead(p, [](Parser& p) {
                  return expect_name(p) ? expect_punct(p, PunctKind::Comma) : std::nullopt;
                }).has_value();
       },
       false, 0, "@1 Unspecified #1 [1,2]"},
      {"lookahead or end: succeeds at the end though its rule fails", "",
       [](Parser& p) { return lookahead_or_end(p, expect_name); }, true, 0, "@0 Unspecified end [0,0]"},
      {"lookahead or end: fails before a token its rule refuses", "1",
       [](Parser& p) { return lookahead_or_end(p, expect_name); }, false, 0, "@0 Unspecified #0 [0,1]"},
      {"a replaced failure takes the replacement's span at the failing token", "a . 5",
       [](Parser& p) {
         (void)expect_name(p);
         // With a minimum of zero links the chain succeeds without reading any: the dot is
         // followed by 5, so the cursor returns to 1, before the dot. The failed name leaves a
         // custom error with the empty span [2,2] at the 5.
         return parse_dot_name_chain<ParseMode::Check>(p, Counts::at_least(0)).has_value();
       },
       true, 1, "@2 SymbolicNameString [2,2]"},
  });
}

bool single_name_group(Parser& p) {
  // The contents rule reads one name, so a group holding two leaves a token over and fails.
  return nested_group(p, PunctKind::LParen, expect_name).has_value();
}

// A nested failure competes at the opener's position, though its parts use two scales. In a (b c)
// d the leftover c is token 3 of the outer input but token 1 of the group, which gives "@1
// InputEnd #3 [1,2]". The cursor ends behind the closer even when the group fails.
TEST(ErrorState, NestedGroupFailuresSitAtTheOpeningToken) {
  run_step_cases({
      {"contents left over: InputEnd in nested positions, at the opener", "a (b c) d",
       [](Parser& p) { return expect_name(p) && single_name_group(p); }, false, 5, "@1 InputEnd #3 [1,2]"},
      {"of two groups the later opener wins", "(b c) (d e)",
       [](Parser& p) {
         (void)maybe(p, single_name_group);
         // The first group has failed and left its error at its opener, token 0. Moving to the
         // second opener by hand lets the error at 4 compete with it and win.
         p.seek(4);
         return single_name_group(p);
       },
       false, 8, "@4 InputEnd #6 [1,2]"},
      {"an ExpectedFound already at the opener stays", "x y (b c)",
       [](Parser& p) {
         (void)maybe(p, [](Parser& p) { return expect_name(p) && expect_name(p) ? expect_name(p) : std::nullopt; });
         // The optional step has read x and y and failed on the parenthesis, leaving a plain error
         // at 2. The group then fails with an InputEnd at that same position, a tie the earlier
         // error wins.
         p.seek(2);
         return single_name_group(p);
       },
       false, 6, "@2 Unspecified #2 [2,3]"},
      {"contents used up: no error at the opener", "(b)",
       [](Parser& p) { return single_name_group(p); }, true, 3, "none"},
  });
}

// The nested parser counts from the first token inside the brackets. Its value is handed out
// unchanged, together with the offset needed to place it in the outer input: b is [0,1] inside,
// and adding 2 gives [2,3] outside.
TEST(ErrorState, NestedGroupValuesAndSecondaryErrorsMoveOut) {
  const TokenList tokens = tokens_of("a [b] c");
  Parser p(tokens);
  ASSERT_TRUE(expect_name(p));
  auto nested = nested_group(p, PunctKind::LBracket, [](Parser& inner) -> std::optional<NameRef> {
    EXPECT_EQ(inner.size(), 1u);
    // Recorded at nested position 0, which would be token 2 outside. It arrives at the opening
    // bracket instead, as checked at the end of the test.
    inner.errors().add_secondary_error(0, pseudo_kind_error(TokenPseudoKind::plain(TokenPseudoKind::Kind::Dash), {0, 1}));
    return expect_name(inner);
  });
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->value.text, "b");
  EXPECT_EQ(nested->value.span, (TokenRange{0, 1}));  // nested positions
  EXPECT_EQ(nested->offset, 2u);                       // shift to the outer input
  EXPECT_EQ(p.pos(), 4u);
  ASSERT_EQ(p.errors().secondary().size(), 1u);
  EXPECT_EQ(p.errors().secondary()[0].pos, 1u);  // the opening bracket
}

// Secondary errors are all kept in order instead of competing for one slot, so choice has to
// remove those of an alternative it gives up. Of three recorded here, the one from before the
// choice and the one from the successful alternative remain.
TEST(ErrorState, AbandonedAlternativesLoseTheirSecondaryErrors) {
  const TokenList tokens = tokens_of("a b");
  Parser p(tokens);
  p.errors().add_secondary_error(0, unspecified(0));
  auto r = choice(
      p,
      [](Parser& p) -> std::optional<Checked> {
        p.errors().add_secondary_error(1, unspecified(1));
        (void)expect_name(p);
        // Fails after consuming a name, so both the cursor and the list of secondary errors must
        // be put back before the next alternative runs.
        return std::nullopt;
      },
      [](Parser& p) -> std::optional<Checked> {
        if (!expect_name(p)) return std::nullopt;
        p.errors().add_secondary_error(1, input_end(1));
        return Checked{};
      });
  ASSERT_TRUE(r);
  ASSERT_EQ(p.errors().secondary().size(), 2u);
  EXPECT_EQ(describe(p.errors().secondary()[0].error), "Unspecified #0 [0,1]");
  EXPECT_EQ(describe(p.errors().secondary()[1].error), "InputEnd #1 [1,2]");
}

// A whole parse must match and use up the input. For a b the rule succeeds after a, but the failed
// optional comma has already left a plain error at token 1, so the InputEnd for the leftover b
// loses the tie.
TEST(ParseWhole, ErrorListOfAWholeParse) {
  struct Case {
    const char* name;
    const char* text;
    bool matched;
    std::vector<std::string> errors;
  };
  auto rule = [](Parser& p) -> std::optional<Checked> {
    if (!expect_name(p)) return std::nullopt;
    (void)maybe(p, [](Parser& p) { return expect_punct(p, PunctKind::Comma); });
    return Checked{};
  };
  const Case cases[] = {
      {"matched and used up", "a", true, {}},
      {"tokens left over: InputEnd unless an ExpectedFound is there first", "a b", false,
       {"Unspecified #1 [1,2]"}},
      {"an empty input where a token is needed", "", false, {"Unspecified end [0,0]"}},
  };
  for (const Case& c : cases) {
    const TokenList tokens = tokens_of(c.text);
    ParseOutcome<Checked> out = parse_whole(tokens, rule);
    EXPECT_EQ(out.value.has_value(), c.matched) << c.name;
    std::vector<std::string> errors;
    for (const TokenParseError& e : out.errors) errors.push_back(describe(e));
    EXPECT_EQ(errors, c.errors) << c.name;
  }
  const TokenList tokens = tokens_of("a b");
  // The same text without the optional comma: nothing was recorded at token 1 beforehand, so here
  // the leftover b is reported as InputEnd.
  ParseOutcome<Checked> leftover = parse_whole(tokens, [](Parser& p) -> std::optional<Checked> {
    if (!expect_name(p)) return std::nullopt;
    return Checked{};
  });
  ASSERT_EQ(leftover.errors.size(), 1u);
  EXPECT_EQ(describe(leftover.errors[0]), "InputEnd #1 [1,2]");
  // A rule that fails without recording anything still yields one error, an empty one placed at
  // the cursor, here [1,1]. A failed parse thus does not come back with an empty list in this
  // case.
  ParseOutcome<Checked> silent = parse_whole(tokens, [](Parser& p) -> std::optional<Checked> {
    p.seek(1);
    return std::nullopt;
  });
  ASSERT_EQ(silent.errors.size(), 1u);
  EXPECT_EQ(describe(silent.errors[0]), "none end [1,1]");
}

// A whole parse first runs without recording; a rule that succeeds but
// records a secondary error on the way is run again, so the error is kept.
TEST(ParseWhole, KeepsTheSecondaryErrorsOfASuccess) {
  const TokenList tokens = tokens_of("a");
  // Counted through a capture, so the test can see how often the rule was run.
  std::size_t runs = 0;
  ParseOutcome<Checked> out = parse_whole(tokens, [&](Parser& p) -> std::optional<Checked> {
    ++runs;
    p.errors().add_secondary_error(0, unspecified(0));
    if (!expect_name(p)) return std::nullopt;
    return Checked{};
  });
  EXPECT_TRUE(out.value);
  // One error although the rule recorded it in both runs: the list holds the result of a single
  // run, not the sum of the two.
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_EQ(describe(out.errors[0]), "Unspecified #0 [0,1]");
  EXPECT_EQ(runs, 2u);

  // The counterpart: a success that records no secondary error has nothing to recover, so one run
  // is enough.
  runs = 0;
  out = parse_whole(tokens, [&](Parser& p) -> std::optional<Checked> {
    ++runs;
    if (!expect_name(p)) return std::nullopt;
    return Checked{};
  });
  EXPECT_TRUE(out.value);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(runs, 1u);
}

// The rule fails silently, which leaves labelled no error to wrap. It puts an internal error in
// that place, and the label's span [0,0] is empty because no token was consumed.
TEST(ErrorState, LabelledFailureWithoutAnErrorIsAFault) {
  const TokenList tokens = tokens_of("a");
  Parser p(tokens);
  EXPECT_FALSE(labelled(p, GrammarRule::Atom, [](Parser&) -> std::optional<Checked> { return std::nullopt; }));
  EXPECT_EQ(describe(p.errors().pending()), "@0 Atom[0,0] > Internal(ParserFailedWithEmptyErrorList)");
}

}  // namespace
}  // namespace nuxo::ql::parser

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

// While a step has the pending alternative aside, an error recorded below its
// position, or a custom one at it, is bound to lose once it is put back.
TEST(ErrorState, AlternativesSetAsideRaiseTheFloor) {
  const TokenList tokens = tokens_of("a b c d");
  Parser p(tokens);
  ErrorState& errors = p.errors();
  // With nothing set aside there is no floor, and not even a custom error at position 0 counts as
  // beaten.
  EXPECT_FALSE(errors.aside_floor());
  EXPECT_FALSE(errors.beaten_by_aside(0, true));
  errors.add_alternative_error(2, unspecified(2));
  {
    // Takes the error at 2 out of the slot for the length of the block. From here on the floor is
    // 2, so callers can tell early that an error is bound to lose.
    combinators_detail::PendingAside outer(p);
    EXPECT_EQ(errors.aside_floor(), 2u);
    EXPECT_TRUE(errors.beaten_by_aside(1, false));
    EXPECT_TRUE(errors.beaten_by_aside(2, true));
    EXPECT_FALSE(errors.beaten_by_aside(2, false));  // a plain error there may win the tie
    EXPECT_FALSE(errors.beaten_by_aside(3, true));
    // Now the slot holds an error at 1 while the one at 2 is aside. The two checks are separate:
    // beaten_by_pending compares with the slot alone, so a custom error at 2 is not beaten by it,
    // although it is beaten by the one aside.
    errors.add_alternative_error(1, unspecified(1));
    EXPECT_TRUE(errors.beaten_by_pending(0, false));
    EXPECT_TRUE(errors.beaten_by_pending(1, true));
    EXPECT_TRUE(errors.beaten_by_pending(1, false));  // the pending one is plain and first
    EXPECT_FALSE(errors.beaten_by_pending(2, true));
    {
      // Sets the error at 1 aside as well. The floor is the furthest position set aside, so it
      // remains 2 instead of dropping to 1, and the slot is empty inside this block.
      combinators_detail::PendingAside inner(p);  // a lower alternative leaves the floor
      EXPECT_EQ(errors.aside_floor(), 2u);
      EXPECT_FALSE(errors.pending());
      (void)inner.finish();
    }
    // The inner step has finished but the outer one is still open, so its floor must hold.
    EXPECT_EQ(errors.aside_floor(), 2u);
    (void)outer.finish();
  }
  EXPECT_FALSE(errors.aside_floor());
  // Putting the outer error back makes it compete with the one at 1 recorded meanwhile, and the
  // further one wins.
  EXPECT_EQ(describe(errors.pending()), "@2 Unspecified #2 [2,3]");
}

}  // namespace
}  // namespace nuxo::ql::parser
