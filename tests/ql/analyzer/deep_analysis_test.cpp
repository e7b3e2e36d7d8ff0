// Inputs nest as deep as the parser allows; analysing them, and freeing what
// analysis builds, must not overflow the small stack of a host thread.

#include <gtest/gtest.h>

#include <string>

#include "ql/analyzer/analysis_fixture.h"
#include "ql/syntax/tree_builders.h"
#include "ql/support/small_stack.h"

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {

using namespace syntax::builders;
using syntax::Expression;

constexpr int kDepth = 100'000;

// The column name of RETURN `e`.
std::string analyse_statement_on(Expression e) {
  auto s = statement(regular_query(single_part({}, {}, returning(vec<syntax::ProjectionItem>(item(std::move(e)))))));
  static const std::vector<TokenSpan> no_spans;
  auto a = analyze_statement(s, "", no_spans);
  const auto& q = std::get<Query>(std::get<StatementAnalysis::Analyzed>(a.outcome).statement.node);
  return std::get<AliasE>(std::get<Return>(q.clauses.at(0).node).exprs.at(0).node).name;
}

// ((((1)))) 100,000 deep, through the statement: analysed, its column
// named from the source, and everything freed.
TEST(DeepAnalysis, NestedParenthesesOnASmallStack) {
  ql::testing::run_on_small_stack([] {
    Expression parens = int_lit(1);
    for (int i = 0; i < kDepth; ++i) parens = paren(std::move(parens));
    EXPECT_EQ(analyse_statement_on(std::move(parens)).size(), 2u * kDepth + 1);
  });
}

// The other recursive shapes, less deep: 1 + 1 + ..., [[[1]]], 0 < 1 < ...,
// NOT NOT ... true, a.k.k.k...
TEST(DeepAnalysis, OtherNestingsOnASmallStack) {
  constexpr int kShallower = 10'000;
  ql::testing::run_on_small_stack([] {
    Expression sum = int_lit(1);
    for (int i = 0; i < kShallower; ++i) sum = infix(syntax::InfixOperator::Add, std::move(sum), int_lit(1));
    Expression lists = int_lit(1);
    for (int i = 0; i < kShallower; ++i) lists = list_of(vec<Expression>(std::move(lists)));
    Expression chain = int_lit(0);
    for (int i = 1; i <= kShallower; ++i) chain = infix(syntax::InfixOperator::LessThan, std::move(chain), int_lit(i));
    Expression nots = bool_lit(true);
    for (int i = 0; i < kShallower; ++i) nots = prefix(syntax::PrefixOperator::Not, std::move(nots));
    Expression lookups = param("m");
    for (int i = 0; i < kShallower; ++i) lookups = prop(std::move(lookups), "k");

    AnalysisContext context;
    auto a = analyze_expression(context, sum);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, InferredType::integer(kShallower + 1));
    auto b = analyze_expression(context, lists);
    ASSERT_TRUE(b);
    auto c = analyze_expression(context, chain);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, InferredType::boolean(true));
    auto d = analyze_expression(context, nots);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, InferredType::boolean(true));
    auto e = analyze_expression(context, lookups);
    ASSERT_TRUE(e);
    EXPECT_TRUE(context.errors.empty());
  });
}

}  // namespace
}  // namespace nuxo::ql::analyzer
