// Lowering very deep expressions on a small thread stack, and the same
// lowering on two threads at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/hybrid_block.h"
#include "core/engine/ir/row_drivers.h"
#include "core/engine/ir/scalar_expr.h"
#include "core/engine/lowering_text.h"
#include "ql/support/small_stack.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

const int kDepth = 100'000;
// The block driver and the UNWIND lowering walk and copy the tree several
// times (the split blocks own their clauses, hoisting keeps the original
// items): linear, but slow at full depth under the sanitizers. Still far past
// what a small stack holds without the guard.
const int kBlockDepth = 10'000;

// ((x + 1) + 1) + ... and [[[...[x]...]]], built without recursion.
ExprE deep_sum(int levels) {
  ExprE e = var("x");
  for (int i = 0; i < levels; ++i) e = add(std::move(e), lit(std::int64_t{1}));
  return e;
}
ExprE deep_list(int levels) {
  ExprE e = var("x");
  for (int i = 0; i < levels; ++i) {
    std::vector<ExprE> items;  // not list({e}): an initializer list copies
    items.push_back(std::move(e));
    e = list(std::move(items));
  }
  return e;
}

// Lowers a statement block by block; the segments' debug forms.
std::string lower_statement(const FunctionRegistry& registry, const std::vector<Clause>& clauses) {
  auto blocks = split_statement_blocks(clauses);
  if (!blocks) return "error: " + query_error_to_text(blocks.error());
  BlockScope scope;
  std::string out;
  for (const QueryBlock& block : *blocks) {
    auto segment = lower_hybrid_block(registry, block, scope);
    if (!segment) return out + "error: " + query_error_to_text(segment.error());
    out += ql::debug_text(*segment) + "\n";
  }
  return out;
}

TEST(DeepLowering, ReturnBlockOnASmallStack) {
  ql::testing::run_on_small_stack([] {
    // UNWIND [1] AS x RETURN ((x + 1) + 1) + ...: checked, hoisted, named,
    // lowered and freed.
    const FunctionRegistry registry = build_function_registry();
    std::vector<ExprE> items;  // moved, not copied through initializer lists
    items.push_back(deep_sum(kBlockDepth));
    std::vector<Clause> statement;
    statement.push_back(unwind(ints({1}), "x"));
    statement.push_back(Clause{return_(std::move(items))});
    auto blocks = split_statement_blocks(statement);
    ASSERT_TRUE(blocks.ok());
    BlockScope scope;
    auto segment = lower_hybrid_block(registry, (*blocks)[0], scope);
    ASSERT_TRUE(segment.ok()) << segment.error().message;
    const auto& item = std::get<ReturnItem::Scalar>(segment->projection->items.at(0).node);
    EXPECT_EQ(item.alias.size(), 1 + 2 * static_cast<std::size_t>(kBlockDepth));  // x+1+1...
  });
}

TEST(DeepLowering, UnwindListOnASmallStack) {
  ql::testing::run_on_small_stack([] {
    // Lowered element by element and resolved.
    const NameMap nodes;
    const NameMap rels;
    const NameMap paths;
    const NameMap scalars{{"x", 0}};
    auto source = lower_unwind_source(deep_list(kBlockDepth + 1), DriverScopes{nodes, rels, paths, scalars});
    ASSERT_TRUE(source.ok());
  });
}

TEST(DeepLowering, ScalarExpressionOnASmallStack) {
  ql::testing::run_on_small_stack([] {
    const NameSet none;
    auto lowered = lower_scalar_expr(deep_sum(kDepth), GraphVarScope{none, none});
    ASSERT_TRUE(lowered.ok());
  });
}

TEST(DeepLowering, SameIrOnTwoThreads) {
  const FunctionRegistry registry = build_function_registry();
  With with = with_({as(mul(var("x"), lit(std::int64_t{2})), "y"), as(call("collect", {var("x")}), "xs")});
  with.order_by = {desc(var("y"))};
  Return ret = return_({var("y"), add(call("size", {var("xs")}), call("count", {var("*")})),
                        call("date", {map({{"year", lit(std::int64_t{2020})}, {"month", var("y")}})})});
  ret.limit = Limit{lit(std::int64_t{10})};
  const std::vector<Clause> statement{unwind(call("range", {lit(std::int64_t{1}), lit(std::int64_t{100})}), "x"),
                                      Clause{with}, Clause{ret}};
  const std::string expected = lower_statement(registry, statement);
  ASSERT_EQ(expected.find("error"), std::string::npos) << expected;

  std::string first;
  std::string second;
  std::thread a([&] {
    for (int i = 0; i < 20; ++i) first = lower_statement(registry, statement);
  });
  std::thread b([&] {
    for (int i = 0; i < 20; ++i) second = lower_statement(registry, statement);
  });
  a.join();
  b.join();
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
}

}  // namespace
}  // namespace nuxo::core
