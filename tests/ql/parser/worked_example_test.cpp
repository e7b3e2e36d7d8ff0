// A worked example of rules written over the parse kernel, in the shape the
// Cypher rules take:
//
//   sum  := term { "+" term }                 recursive, entered through recurse
//   term := INTEGER | list | "(" sum ")"      labelled Atom
//   list := "[" [ sum { "," sum } ] "]"        labelled ListLiteral
//
// One function template per rule serves both modes: emit mode yields the
// value (here the sum of every integer), check mode only decides. Groups are
// matched in place by their group ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ql/parser/combinators.h"
#include "ql/parser/groups.h"
#include "ql/parser/parse_mode.h"
#include "ql/parser/parser.h"
#include "ql/parser/token_matchers.h"
#include "ql/parser/token_predicates.h"
#include "ql/parser/parser_fixture.h"
#include "ql/support/small_stack.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::describe;
using testing::tokens_of;

constexpr ParseMode kEmit = ParseMode::Emit;
constexpr ParseMode kCheck = ParseMode::Check;

// Declared first because list and term use sum, which in turn uses term.
template <ParseMode M>
Parsed<M, std::int64_t> sum(Parser& p);

template <ParseMode M>
Parsed<M, std::int64_t> integer(Parser& p) {
  const std::optional<std::uint64_t> value = p.next_picked(select_integer_literal);
  if (!value) return std::nullopt;
  return emit<M>([&] { return *value; });
}

// The label is outside the group, so it also covers failures at the brackets. In "[1,]" the comma
// is given back and is not the "]" wanted at 2, yet the error reported is the further one, the
// missing item at 3.
template <ParseMode M>
Parsed<M, std::int64_t> list(Parser& p) {
  return labelled(p, GrammarRule::ListLiteral, [](Parser& p) {
    return delimited_group(p, PunctKind::LBracket, PunctKind::RBracket, [](Parser& p) -> Parsed<M, std::int64_t> {
      // Counts{} sets no minimum, so "[]" succeeds and sums to 0.
      auto items = separated(p, Counts{}, sum<M>, [](Parser& p) { return expect_punct(p, PunctKind::Comma); });
      if (!items) return std::nullopt;
      // The loop is left out of check mode, where the items carry no integers to add.
      if constexpr (M == ParseMode::Emit) {
        std::int64_t total = 0;
        for (std::int64_t item : *items) total += item;
        return total;
      } else {
        return Checked{};
      }
    });
  });
}

// The alternatives start with different tokens, an integer, "[" or "(", so at most one of them
// gets past its first token.
template <ParseMode M>
Parsed<M, std::int64_t> term(Parser& p) {
  return labelled(p, GrammarRule::Atom, [](Parser& p) {
    return choice(p, integer<M>, list<M>, [](Parser& p) {
      return delimited_group(p, PunctKind::LParen, PunctKind::RParen, sum<M>);
    });
  });
}

// Each cycle in the grammar passes through sum, from a list or from a parenthesis, so recurse is
// needed in this rule alone.
template <ParseMode M>
Parsed<M, std::int64_t> sum(Parser& p) {
  return recurse(p, [](Parser& p) -> Parsed<M, std::int64_t> {
    Parsed<M, std::int64_t> first = term<M>(p);
    if (!first) return std::nullopt;
    // In "1 +" the plus is taken, no term follows at 2, and the sum ends after the 1. The whole
    // parse then fails on the leftover plus and reports the further error at 2.
    auto rest = repeat(p, Counts{}, [](Parser& p) -> Parsed<M, std::int64_t> {
      if (!expect_punct(p, PunctKind::Plus)) return std::nullopt;
      return term<M>(p);
    });
    // The auto... makes the body a template, so it has to compile only where emit calls it; in
    // check mode first and rest hold no integers.
    return emit<M>([&](auto...) {
      std::int64_t total = *first;
      for (std::int64_t v : *rest) total += v;
      return total;
    });
  });
}

TEST(WorkedExample, EmitAndCheckModesAgree) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"1", 1, {}},
      {"1 + 2 + (3 + [4, 5])", 15, {}},
      {"[]", 0, {}},
      {"[[1], [], (2)]", 3, {}},
      {"1 +", std::nullopt, {"Atom[2,2] > Unspecified end [2,2]"}},
      {"(1 2)", std::nullopt, {"Atom[0,0] > Unspecified #2 [2,3]"}},  // a choice rewinds: the label starts at 0
      {"[1, x]", std::nullopt, {"Atom[0,0] > ListLiteral[0,2] > Atom[3,3] > Unspecified #3 [3,4]"}},
      {"[1,]", std::nullopt, {"Atom[0,0] > ListLiteral[0,2] > Atom[3,3] > Unspecified #3 [3,4]"}},
      {"(1]", std::nullopt, {}},  // lexical: no tokens to parse
  };
  for (const Case& c : cases) {
    // tokenize is called directly because tokens_of expects text that lexes cleanly and does not
    // pass on group diagnostics, while "(1]" is meant to fail before parsing.
    auto lexed = tokenize(c.text);
    ASSERT_TRUE(lexed.ok());
    if (!std::holds_alternative<TokenResult>(*lexed) ||
        !std::get<TokenResult>(*lexed).group_diagnostics.empty()) {
      EXPECT_FALSE(c.value) << c.text;
      continue;
    }
    const TokenList& tokens = std::get<TokenResult>(*lexed).tokens;
    ParseOutcome<std::int64_t> emitted = parse_whole(tokens, sum<kEmit>);
    ParseOutcome<Checked> checked = parse_whole(tokens, sum<kCheck>);
    EXPECT_EQ(emitted.value, c.value) << c.text;
    EXPECT_EQ(checked.value.has_value(), c.value.has_value()) << c.text;
    // Check mode must fail with the same errors as emit mode, not only agree on success.
    EXPECT_EQ(emitted.errors, checked.errors) << c.text;
    std::vector<std::string> errors;
    for (const TokenParseError& e : emitted.errors) errors.push_back(describe(e));
    EXPECT_EQ(errors, c.errors) << c.text;
  }
}

// close is repeated as given, so it must close one level from the inside out, as ")]" does for
// "[(1 + ".
std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// Each level adds 1 to the innermost 2, so 2,000 levels give 2,002. Each also enters sum twice,
// once in the bracket and once in the parenthesis.
TEST(WorkedExample, DeepMixedNestingOnA256KiBStack) {
  const std::string text = nested(2'000, "[(1 + ", "2", ")]");
  std::optional<std::int64_t> value;
  // Lexing runs on the small stack too. The value leaves through the captured variable, since the
  // tokens end with the lambda.
  testing::run_on_small_stack([&] {
    const TokenList tokens = tokens_of(text);
    value = parse_whole(tokens, sum<kEmit>).value;
  });
  EXPECT_EQ(value, 2'002);
}

// The leanest recursive rule: nest := INTEGER | "(" nest ")", labelled Atom;
// `Leaf` picks what the innermost token must be.
template <class Leaf>
std::optional<std::int64_t> nest(Parser& p) {
  return recurse(p, [](Parser& p) {
    return labelled(p, GrammarRule::Atom, [](Parser& p) {
      return choice(p, [](Parser& p) { return p.next_picked(Leaf{}); },
                    [](Parser& p) { return delimited_group(p, PunctKind::LParen, PunctKind::RParen, nest<Leaf>); });
    });
  });
}

struct IntegerLeaf {
  std::optional<std::int64_t> operator()(TokenRef t) const {
    if (auto v = select_integer_literal(t)) return static_cast<std::int64_t>(*v);
    return std::nullopt;
  }
};
// Refuses the 7 inside the parentheses, so that the failure comes at the deepest level. The 0 only
// signals a match.
struct NameLeaf {
  std::optional<std::int64_t> operator()(TokenRef t) const {
    if (!t.is_name()) return std::nullopt;
    return 0;
  }
};

// Parses `depth` parentheses around 7 with nest<Leaf>, on a 256 KiB stack.
template <class Leaf>
ParseOutcome<std::int64_t> parse_nested_parentheses(std::size_t depth) {
  const std::string text = nested(depth, "(", "7", ")");
  ParseOutcome<std::int64_t> out;
  testing::run_on_small_stack([&] {
    const TokenList tokens = tokens_of(text);
    out = parse_whole(tokens, nest<Leaf>);
  });
  return out;
}

// 256 KiB over 100,000 levels is under 3 bytes each, so the parse cannot keep a frame per level on
// that stack.
TEST(Kernel, HundredThousandLevelsOnA256KiBStack) {
  const ParseOutcome<std::int64_t> out = parse_nested_parentheses<IntegerLeaf>(100'000);
  EXPECT_EQ(out.value, 7);
  EXPECT_TRUE(out.errors.empty());
}

// The 7 is token 10,000, after as many opening parentheses. Labels are stored innermost first, so
// the front one is at the 7 and the back one at 0. Their spans are empty because each choice goes
// back to its start.
TEST(Kernel, ADeepFailureCarriesEveryLabelFlat) {
  constexpr std::size_t kDepth = 10'000;
  const ParseOutcome<std::int64_t> out = parse_nested_parentheses<NameLeaf>(kDepth);  // fails at the 7
  EXPECT_FALSE(out.value);
  ASSERT_EQ(out.errors.size(), 1u);
  const TokenParseError& e = out.errors[0];
  ASSERT_EQ(e.labels.size(), kDepth + 1);  // one Atom per level
  EXPECT_EQ(e.labels.front().span, (TokenRange{kDepth, kDepth}));
  EXPECT_EQ(e.labels.back().span, (TokenRange{0, 0}));
  EXPECT_EQ(std::get<TokenParseError::ExpectedFound>(e.cause).found, kDepth);
}

}  // namespace
}  // namespace nuxo::ql::parser
