/*
 * Builds syntax trees by hand and checks that very deep ones can be freed, compared, copied and
 * printed on a small stack, then checks operator spans, equality and the numeric codes of enums
 * and variants. The shape builders loop instead of recursing, wrapping the tree so far in one more
 * level per round, so building needs no deep stack of its own. The deep tests build on the calling
 * thread and pass the operation under test to run_on_small_stack, which joins its thread before
 * the results are read.
 */
#include "ql/syntax/syntax_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ql/support/small_stack.h"
#include "ql/syntax/tree_builders.h"
#include "ql/syntax/tree_printer.h"

namespace nuxo::ql::syntax {
namespace NUXO_FILE_LOCAL {

using namespace builders;

// A 256 KiB stack leaves under 3 bytes per level at this depth, so plain recursion over such a
// tree cannot finish.
constexpr int kDepth = 100'000;

Expression infix_chain(int depth) {  // 1 + 1 + ... folds to the left
  Expression e = int_lit(1);
  // The depth lies in the left operands: depth 2 gives Add(Add(1, 1), 1), with two operators and
  // three literals.
  for (int i = 0; i < depth; ++i) e = infix(InfixOperator::Add, std::move(e), int_lit(1));
  return e;
}

Expression nested_parens(int depth) {
  Expression e = var("x");
  for (int i = 0; i < depth; ++i) e = paren(std::move(e));
  return e;
}

// Depth 2 gives [[[], 0], 1]: the nested list comes first and an integer follows, so each level
// has a sibling beside the deep child.
Expression nested_lists(int depth) {
  Expression e = list_of({});
  for (int i = 0; i < depth; ++i) e = list_of(vec<Expression>(std::move(e), int_lit(i)));
  return e;
}

// The whole chain comes from one fold over a flat vector, so this shape also covers the prefix
// fold with 100,000 operators.
Expression not_chain(int depth) {
  std::vector<PrefixItem> nots(static_cast<std::size_t>(depth), PrefixItem{PrefixOperator::Not, {}});
  return fold_prefix_operators(nots, var("x"));
}

Expression nested_maps_in_patterns(int depth) {  // [(a {k: [(a {k: ...})-->() | 1]})-->() | 1]
  Expression e = int_lit(0);
  for (int i = 0; i < depth; ++i) {
    NodePattern a = node("a");
    // e is moved from here and assigned again at the end of the round, so its moved-from state is
    // never read.
    a.properties = MapLiteral{vec<MapEntry>(MapEntry{nm("k"), std::move(e)}), {}};
    PatternComprehension c{
        std::nullopt,
        RelationshipsPattern{std::move(a), PatternElementChain{rel(RelationshipDirection::Right), node("")}, {}},
        std::nullopt, box(int_lit(1))};
    // One round nests a map entry, node properties, a pattern and a comprehension, so freeing the
    // tree has to pass through several node types per level.
    e = atom(box(std::move(c)));
  }
  return e;
}

Expression nested_exists(int depth) {  // EXISTS { MATCH (n) WHERE EXISTS { ... } RETURN n }
  Expression e = var("x");
  for (int i = 0; i < depth; ++i) {
    ReadingClause::Match m{false, pattern_of(vec<PatternPart>(part(node("n")))), box(std::move(e))};
    SinglePartQuery q{
        vec<ReadingClause>(ReadingClause{std::move(m), {}}), {}, returning(vec<ProjectionItem>(item(var("n")))), {}};
    // The previous tree sits in the WHERE of the MATCH, so each round adds a whole query around
    // it, not just one expression node.
    e = atom(ExistentialSubquery{box(RegularQuery{SingleQuery{std::move(q), {}}, {}, {}})});
  }
  return e;
}

// Depth 0 is a plain Integer; each round boxes the type so far as the element of a new List.
Type nested_list_types(int depth) {
  Type t{vec<TypePart>(TypePart{TypeAtom{TypeAtomKind::Integer, std::nullopt}, false, {}})};
  for (int i = 0; i < depth; ++i) {
    t = Type{vec<TypePart>(TypePart{TypeAtom{TypeAtomKind::List, box(std::move(t))}, false, {}})};
  }
  return t;
}

// Starts from an empty map, so depth 1 gives {k: {}} and depth 2 gives {k: {k: {}}}.
OptionMap nested_option_maps(int depth) {
  OptionMap m;
  for (int i = 0; i < depth; ++i) m = OptionMap{vec<OptionEntry>(OptionEntry{nm("k"), box(std::move(m))})};
  return m;
}

// The name becomes part of the test's name, so it must be unique and use characters GoogleTest
// accepts there. Holding a function delays building the tree until the test body runs.
struct DeepShape {
  const char* name;
  std::function<Expression()> build;
};

class DeepTree : public ::testing::TestWithParam<DeepShape> {};

// Built on the main thread, freed on a thread with a 256 KiB stack.
TEST_P(DeepTree, FreesOnASmallStack) {
  // The optional lets the test choose where the destructor runs: reset() destroys the tree on the
  // small thread, and nothing is left to free when this scope ends.
  std::optional<Expression> tree = GetParam().build();
  testing::run_on_small_stack([&] { tree.reset(); });
  EXPECT_FALSE(tree.has_value());
}

// The last two shapes use fewer rounds, 25,000 and 10,000, because each round adds several nested
// nodes.
INSTANTIATE_TEST_SUITE_P(Shapes, DeepTree,
                         ::testing::Values(DeepShape{"InfixChain", [] { return infix_chain(kDepth); }},
                                           DeepShape{"Parentheses", [] { return nested_parens(kDepth); }},
                                           DeepShape{"ListLiterals", [] { return nested_lists(kDepth); }},
                                           DeepShape{"NotChain", [] { return not_chain(kDepth); }},
                                           DeepShape{"MapsInPatternComprehensions",
                                                     [] { return nested_maps_in_patterns(kDepth / 4); }},
                                           DeepShape{"ExistsSubqueries", [] { return nested_exists(kDepth / 10); }}),
                         [](const ::testing::TestParamInfo<DeepShape>& info) { return std::string(info.param.name); });

TEST(DeepTree, TypesAndOptionMapsFreeOnASmallStack) {
  std::optional<Type> type = nested_list_types(kDepth);
  std::optional<OptionMap> options = nested_option_maps(kDepth);
  testing::run_on_small_stack([&] {
    type.reset();
    options.reset();
  });
}

// Far deeper than a 256 KiB stack holds without the stack guard.
TEST(DeepTree, CompareCopyAndPrintOnASmallStack) {
  // 20,000 levels leave about 13 bytes of a 256 KiB stack for each.
  constexpr int kCompareDepth = kDepth / 5;
  Expression a = infix_chain(kCompareDepth);
  Expression b = infix_chain(kCompareDepth);
  Expression c = infix_chain(kCompareDepth);
  // c differs at the bottom: its innermost left operand is 2.
  Expression* bottom = &c;
  while (auto* op = std::get_if<InfixOperation>(&bottom->node)) bottom = &*op->left;
  *bottom = int_lit(2);
  bool same = false;
  bool different = true;
  bool copied = false;
  std::size_t printed = 0;
  testing::run_on_small_stack([&] {
    same = a == b;
    // The chains differ only in their deepest left operand, so the comparison cannot answer before
    // it has gone all the way down.
    different = !(a == c);
    printed = print_tree(a).size();
    // The copy dies at the end of this lambda, so it is freed on the small stack as well.
    Expression d = a;
    copied = d == b;
  });
  EXPECT_TRUE(same);
  EXPECT_TRUE(copied);
  EXPECT_TRUE(different);
  // Each operator adds the 8 characters of "Add(, 1)" around its left operand, and the innermost
  // literal adds 1: 20,000 * 8 + 1 = 160,001.
  EXPECT_EQ(printed, kCompareDepth * std::string("Add(, 1)").size() + 1);
}

TEST(ExpressionSpans, InfixFoldSpansBothOperands) {
  // a <= b at tokens 0, 1, 2
  Expression e = infix(InfixOperator::LessOrEqual, var("a", {0, 1}), var("b", {2, 3}), {1, 2});
  const auto& op = std::get<InfixOperation>(e.node);
  // Ranges are half-open: {0, 3} covers tokens 0, 1 and 2, from the start of the left operand to
  // the end of the right.
  EXPECT_EQ(op.span, (TokenRange{0, 3}));
  EXPECT_EQ(op.operator_span, (TokenRange{1, 2}));
  EXPECT_EQ(op.left_span, (TokenRange{0, 1}));
  EXPECT_EQ(op.right_span, (TokenRange{2, 3}));
  EXPECT_EQ(static_cast<int>(op.op), 7);
  EXPECT_EQ(expr_span(e), (TokenRange{0, 3}));
}

TEST(ExpressionSpans, PrefixFoldPutsTheLastOperatorInnermost) {
  // NOT NOT x at tokens 0, 1, 2: the outer NOT spans all three.
  std::vector<PrefixItem> nots{{PrefixOperator::Not, {0, 1}}, {PrefixOperator::Not, {1, 2}}};
  // Items are listed outermost first, so the second NOT wraps x and spans {1, 3}, then the first
  // wraps that and spans {0, 3}.
  Expression e = fold_prefix_operators(nots, var("x", {2, 3}));
  const auto& outer = std::get<PrefixOperation>(e.node);
  EXPECT_EQ(outer.span, (TokenRange{0, 3}));
  EXPECT_EQ(outer.operator_span, (TokenRange{0, 1}));
  const auto& inner = std::get<PrefixOperation>(outer.operand->node);
  EXPECT_EQ(inner.span, (TokenRange{1, 3}));
  EXPECT_EQ(outer.operand_span, inner.span);
  EXPECT_EQ(print_tree(e), "Not(Not(x))");
  // With no operators the fold gives back the operand without a wrapper.
  EXPECT_EQ(print_tree(fold_prefix_operators({}, var("y"))), "y");
}

TEST(SyntaxTreeEquality, SeesEveryField) {
  EXPECT_EQ(infix(InfixOperator::Add, var("a"), var("b")), infix(InfixOperator::Add, var("a"), var("b")));
  EXPECT_NE(infix(InfixOperator::Add, var("a"), var("b")), infix(InfixOperator::Subtract, var("a"), var("b")));
  EXPECT_NE(var("a", {0, 1}), var("a", {1, 2}));  // spans count
  // The value is 31 both times; the radix alone makes the literals unequal.
  EXPECT_NE(int_lit(31, {}, IntegerRadix::Hexadecimal), int_lit(31));
}

// The stored codes are part of the tree's contract.
TEST(SyntaxTreeCodes, MatchTheGrammar) {
  EXPECT_EQ(static_cast<int>(InfixOperator::NotEqual), 4);
  EXPECT_EQ(static_cast<int>(InfixOperator::GreaterThan), 6);
  EXPECT_EQ(static_cast<int>(InfixOperator::In), 12);
  EXPECT_EQ(static_cast<int>(InfixOperator::Power), 18);
  EXPECT_EQ(static_cast<int>(PrefixOperator::Minus), 2);
  EXPECT_EQ(static_cast<int>(RelationshipDirection::Both), 3);
  EXPECT_EQ(static_cast<int>(TypeAtomKind::TimestampWithoutTimeZone), 16);
  EXPECT_EQ(static_cast<int>(TypeAtomKind::Any), 35);
  // A variant index follows the order of the alternatives, so inserting one before Vacuum would
  // change this number.
  EXPECT_EQ((Command{Vacuum{}, {}}.node.index()), 7u);
  EXPECT_EQ((Statement{Analyze{}, {}}.node.index()), 3u);
  EXPECT_EQ(OptionValue{box(OptionMap{})}.index(), 3u);
  EXPECT_EQ((PragmaArg{PragmaArg::String{"v"}, {}}.value.index()), 2u);
}

}  // namespace
}  // namespace nuxo::ql::syntax
