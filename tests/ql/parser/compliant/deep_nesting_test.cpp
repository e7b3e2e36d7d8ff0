// Deeply nested input parses, and its tree is freed, on a thread whose stack
// is 256 KiB: the recursive rules continue on fresh stack segments, and trees
// are freed without recursion. Expressions nest only as deep as their budget
// allows: the parse stops at the first level past it.
#include <gtest/gtest.h>

#include <string>

#include "ql/parser/compliant/grammar_fixture.h"
#include "ql/support/small_stack.h"
#include "ql/syntax/expression_cost.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using parser::ParseOutcome;
using parser::query;

constexpr std::size_t kDepth = 5'000;
// List literals cost one level each: as many as the budget holds. So many
// parentheses nest too, counted apart from the levels.
constexpr std::size_t kListDepth = syntax::kExpressionDepthBudget;
constexpr std::size_t kParenthesesDepth = syntax::kExpressionDepthBudget;

std::string nested(std::string_view before, std::string_view open, std::string_view inner, std::string_view close,
                   std::string_view after, std::size_t depth = kDepth) {
  std::string s(before);
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  s += after;
  return s;
}

// Parses `text` as a query in both modes on a small stack and frees the tree
// there too; yields what `inspect` reads from the tree.
template <class Inspect>
void parse_on_small_stack(const std::string& text, Inspect inspect) {
  run_on_small_stack([&] {
    const TokenList tokens = tokens_of(text);
    {
      ParseOutcome<syntax::Query> emitted = parser::parse_whole(tokens, query<ParseMode::Emit>);
      ASSERT_TRUE(emitted.value) << describe(emitted.errors.back());
      inspect(*emitted.value);
    }  // the tree is freed here, on the small stack
    const ParseOutcome<parser::Checked> checked = parser::parse_whole(tokens, query<ParseMode::Check>);
    EXPECT_TRUE(checked.value);
  });
}

// The projected expression of RETURN e.
const syntax::Expression& returned(const syntax::Query& q) {
  const auto& single = std::get<syntax::SinglePartQuery>(std::get<syntax::RegularQuery>(q.node).first.node);
  return *single.return_body->items.items.at(0).expression;
}

const syntax::Atom& atom_of(const syntax::Expression& e) { return *std::get<Box<syntax::Atom>>(e.node); }

TEST(DeepNesting, ParenthesesAsDeepAsTheBudget) {
  parse_on_small_stack(nested("RETURN ", "(", "1", ")", "", kParenthesesDepth), [](const syntax::Query& q) {
    const syntax::Expression* e = &returned(q);
    std::size_t depth = 0;
    while (const auto* paren = std::get_if<syntax::Parenthesized>(&atom_of(*e).node)) {
      e = &*paren->inner;
      ++depth;
    }
    EXPECT_EQ(depth, kParenthesesDepth);
    EXPECT_EQ(atom_of(*e).span, (TokenRange{1 + kParenthesesDepth, 2 + kParenthesesDepth}));
  });
}

TEST(DeepNesting, ListLiteralsAsDeepAsTheBudget) {
  parse_on_small_stack(nested("RETURN ", "[", "1", "]", "", kListDepth), [](const syntax::Query& q) {
    const syntax::Expression* e = &returned(q);
    std::size_t depth = 0;
    while (const auto* list = std::get_if<syntax::ListLiteral>(&atom_of(*e).node)) {
      ASSERT_EQ(list->items.size(), 1u);
      e = &list->items[0];
      ++depth;
    }
    EXPECT_EQ(depth, kListDepth);
  });
}

TEST(DeepNesting, ParenthesisedPatternElementsAsDeepAsTheBudget) {
  const std::string text = nested("MATCH ", "(", "(a)-->(b)", ")", " RETURN a", kParenthesesDepth);
  parse_on_small_stack(text, [](const syntax::Query& q) {
    const auto& single = std::get<syntax::SinglePartQuery>(std::get<syntax::RegularQuery>(q.node).first.node);
    const auto& match = std::get<syntax::ReadingClause::Match>(single.reading.at(0).node);
    EXPECT_EQ(match.pattern.parts.at(0).element.chain.size(), 1u);
  });
}

TEST(DeepNesting, AFailureDeepInsideKeepsEveryLabel) {
  run_on_small_stack([] {
    const std::string text = nested("RETURN ", "[", "1,", "]", "", kListDepth);
    const TokenList tokens = tokens_of(text);
    const ParseOutcome<syntax::Query> out = parser::parse_whole(tokens, query<ParseMode::Emit>);
    EXPECT_FALSE(out.value);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_GT(out.errors[0].labels.size(), 2 * kListDepth);  // Atom and ListLiteral per level
  });
}

// Past the budget the parse stops at the first level too deep, whatever lies
// further in (here a fault that would otherwise be reported), in both modes:
// the list that opens at token 1 + kListDepth, with kListDepth levels above it.
TEST(DeepNesting, PastTheBudgetTheParseStopsAtTheFirstLevelTooDeep) {
  run_on_small_stack([] {
    const std::string text = nested("RETURN ", "[", "1 +", "]", "", kDepth);
    const TokenList tokens = tokens_of(text);
    const parser::NestingStop expected{{1 + kListDepth, 2 + kListDepth + 2 * (kDepth - kListDepth) + 1}, kListDepth};
    const ParseOutcome<syntax::Query> emitted = parser::parse_whole(tokens, query<ParseMode::Emit>);
    EXPECT_FALSE(emitted.value);
    EXPECT_TRUE(emitted.errors.empty());
    EXPECT_EQ(emitted.too_deep, expected);
    EXPECT_EQ(parser::parse_whole(tokens, query<ParseMode::Check>).too_deep, expected);
  });
}

// The first level too deep of other forms, in both modes: parentheses past
// their own count, around an expression or a pattern element, and
// comprehensions at their cost (48 levels), not read as the list literals
// they begin like. Each level of these comprehensions is 3 tokens.
TEST(DeepNesting, EachFormStopsAtItsFirstLevelTooDeep) {
  constexpr std::size_t kComprehensions = syntax::kExpressionDepthBudget / syntax::kSubqueryCost;
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t start;  // the token the stop's span starts at
    std::size_t levels;
  };
  const Case cases[] = {
      {"parentheses", nested("RETURN ", "(", "1 +", ")", ""), 1 + kParenthesesDepth, kParenthesesDepth},
      {"pattern elements", nested("MATCH ", "(", "(a)", ")", " RETURN a"), 1 + kParenthesesDepth, kParenthesesDepth},
      {"comprehensions", nested("RETURN ", "[x IN ", "[1]", " | x]", ""), 1 + 3 * kComprehensions, kComprehensions},
      {"comprehensions with WHERE", nested("RETURN ", "[x IN ", "[1]", " WHERE x]", ""), 1 + 3 * kComprehensions,
       kComprehensions},
  };
  run_on_small_stack([&] {
    for (const Case& c : cases) {
      const TokenList tokens = tokens_of(c.text);
      const ParseOutcome<syntax::Query> emitted = parser::parse_whole(tokens, query<ParseMode::Emit>);
      EXPECT_TRUE(emitted.errors.empty()) << c.name;
      ASSERT_TRUE(emitted.too_deep) << c.name;
      EXPECT_EQ(emitted.too_deep->span.start, c.start) << c.name;
      EXPECT_EQ(emitted.too_deep->levels, c.levels) << c.name;
      EXPECT_EQ(parser::parse_whole(tokens, query<ParseMode::Check>).too_deep, emitted.too_deep) << c.name;
    }
  });
}

// A prefix operator is a level over its own operand only: NOTs before an
// AND or OR, or a sign before ^, do not count for the operand after that
// operator; in the prefix's operand they do. Each pair of cases differs only
// in where the lists stand.
TEST(DeepNesting, PrefixLevelsHoldOverTheirOperandOnly) {
  constexpr std::size_t kNots = 600;
  constexpr std::size_t kLists = 600;  // with the NOTs, past the budget
  // With the ^ (2) and a sign (2), past the budget; with the ^ alone, at it.
  constexpr std::size_t kPowerLists = syntax::kExpressionDepthBudget - 2;
  std::string nots;
  for (std::size_t i = 0; i < kNots; ++i) nots += "NOT ";
  const std::string lists = nested("", "[", "1", "]", "", kLists);
  const std::string power_lists = nested("", "[", "1", "]", "", kPowerLists);
  struct Case {
    std::string_view name;
    std::string text;
    bool too_deep;
  };
  const Case cases[] = {
      {"lists under the NOTs", "RETURN " + nots + lists, true},
      {"lists after NOTs and AND", "RETURN " + nots + "x AND " + lists, false},
      {"lists after NOTs and XOR", "RETURN " + nots + "x XOR " + lists, false},
      {"lists after NOTs and OR", "RETURN " + nots + "x OR " + lists, false},
      {"lists compared under the NOTs", "RETURN " + nots + "x = " + lists, true},
      {"lists under a sign after ^", "RETURN x ^ -" + power_lists, true},
      {"lists after a sign and ^", "RETURN -x ^ " + power_lists, false},
  };
  run_on_small_stack([&] {
    for (const Case& c : cases) {
      const TokenList tokens = tokens_of(c.text);
      const ParseOutcome<syntax::Query> emitted = parser::parse_whole(tokens, query<ParseMode::Emit>);
      EXPECT_EQ(emitted.too_deep.has_value(), c.too_deep) << c.name;
      EXPECT_EQ(emitted.value.has_value(), !c.too_deep) << c.name;
      EXPECT_EQ(parser::parse_whole(tokens, query<ParseMode::Check>).too_deep, emitted.too_deep) << c.name;
    }
  });
}

}  // namespace
}  // namespace nuxo::ql::testing
