// Aggregates inside projection items, and the names an item may read.
#include "core/engine/ir/aggregate_hoisting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/projection_scope_check.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// Renders one hoisting run as lines of text. The rewritten items come first, in order, followed by
// one line for each aggregate taken out of them, so a test can compare the whole outcome as a list
// of strings.
class Hoisting : public ::testing::Test {
 protected:
  // Hoists from each item in turn with one counter, as a projection does.
  std::vector<std::string> hoist(const std::vector<ExprE>& items) {
    // Shared by all items of one run, so numbering carries on from item to item: the first hoisted
    // call is __agg_0 and the next __agg_1, even when they come from different items. Each new run
    // starts again at 0.
    std::size_t counter = 0;
    std::vector<ExprE> hoisted;
    std::vector<std::string> out;
    for (const ExprE& item : items) {
      HoistedAggregates h = hoist_nested_aggregates(item, registry_, counter, hoisted, true);
      // The prefix records the hoisted flag: + when an aggregate was taken out of the item, - when
      // none was.
      out.push_back((h.hoisted ? "+ " : "- ") + ql::debug_text(h.expr));
    }
    for (const ExprE& h : hoisted) out.push_back(ql::debug_text(h));
    return out;
  }

  FunctionRegistry registry_ = build_function_registry();
};

TEST_F(Hoisting, NestedCallsBecomeNumberedNames) {
  EXPECT_EQ(hoist({add(call("sum", {var("a")}), lit(std::int64_t{1})), mul(call("AVG", {var("b")}), lit(std::int64_t{2}))}),
            (std::vector<std::string>{
                R"(+ ArithmeticE(Plus(VarE("__agg_0"), ValueE(IntV(1)))))",
                R"(+ ArithmeticE(Mul(VarE("__agg_1"), ValueE(IntV(2)))))",
                R"(AliasE(Alias(FunctionE { name: "sum", args: [VarE("a")], distinct: false }, "__agg_0")))",
                R"(AliasE(Alias(FunctionE { name: "AVG", args: [VarE("b")], distinct: false }, "__agg_1")))",
            }));
  // A top-level call stays, under AS too; max(count(n)) keeps max.
  EXPECT_EQ(hoist({as(call("count", {var("n")}), "c"), call("max", {call("count", {var("n")})})}),
            (std::vector<std::string>{
                R"(- AliasE(Alias(FunctionE { name: "count", args: [VarE("n")], distinct: false }, "c")))",
                R"(+ FunctionE { name: "max", args: [VarE("__agg_0")], distinct: false })",
                R"(AliasE(Alias(FunctionE { name: "count", args: [VarE("n")], distinct: false }, "__agg_0")))",
            }));
  // Into CASE and comprehensions as well, percentiles included.
  const auto inside = hoist({CaseE{GCase{{When{gt(call("count", {var("n")}), lit(std::int64_t{0})), lit(std::int64_t{1})}}, null()}},
                             call("size", {comprehension("y", var("ys"), std::nullopt, call("count", {var("y")}))}),
                             add(call("percentileDisc", {var("x"), lit(0.5)}), lit(std::int64_t{1}))});
  // Three rewritten items plus three hoisted calls. Index 5 is therefore the last hoisted call,
  // which carries __agg_2 because this run counted from 0.
  ASSERT_EQ(inside.size(), 6u);
  EXPECT_TRUE(inside[0].starts_with("+ ") && inside[1].starts_with("+ ") && inside[2].starts_with("+ "));
  EXPECT_TRUE(inside[5].ends_with(R"("__agg_2")))"));
}

// Detection reaches through list access and arithmetic, so collect(x)[0] counts as holding an
// aggregate. It answers false for one inside a comprehension or a CASE, although hoisting does
// reach into both; the two functions must not be assumed to agree.
TEST_F(Hoisting, AggregateDetection) {
  EXPECT_TRUE(hybrid_expr_has_aggregate(at(call("collect", {var("x")}), lit(std::int64_t{0}))));
  EXPECT_TRUE(hybrid_expr_has_aggregate(add(call("percentileCont", {var("x"), lit(0.5)}), lit(std::int64_t{1}))));
  EXPECT_FALSE(hybrid_expr_has_aggregate(call("size", {comprehension("y", var("ys"), std::nullopt, call("count", {var("y")}))})));
  EXPECT_FALSE(hybrid_expr_has_aggregate(CaseE{GCase{{When{call("count", {var("n")}), lit(std::int64_t{1})}}, null()}}));
}

// The shortcut applies to a count over a property of a variable that is not in the graph set:
// row.x matches, while n.x does not because n is listed there. Other aggregates, such as sum, give
// no match.
TEST_F(Hoisting, CountOverAPropertyOfAScalar) {
  const NameSet graph{"n"};
  auto count = count_of_var_property(call("COUNT", {prop("row", "x")}, true), graph);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->var, "row");
  EXPECT_EQ(count->key, "x");
  EXPECT_TRUE(count->distinct);
  // The display text is normalised: the call was written COUNT, yet it appears in lower case with
  // DISTINCT spelled out.
  EXPECT_EQ(count->display, "count(DISTINCT row.x)");
  EXPECT_FALSE(count_of_var_property(call("count", {prop("n", "x")}), graph));
  EXPECT_FALSE(count_of_var_property(call("sum", {prop("row", "x")}), graph));
}

// Names in either set are defined, and so is an iterator inside its own comprehension. The source
// is checked first and outside the iterator's scope: [x IN xs | x + y] reports xs before y, and [x
// IN x | 1] reports x. A comprehension nested in the WHERE may use the outer x as its source,
// which is why that case passes.
TEST(ProjectionScope, UndefinedVariables) {
  const NameSet graph{"n"};
  const NameSet known{"w"};
  const std::vector<std::pair<ExprE, std::string>> cases = {
      {add(prop("n", "a"), var("w")), "ok"},
      {call("count", {var("*")}), "ok"},
      {prop(var("n"), "undefinedKeyIsNoVariable"), "ok"},
      {comprehension("x", var("xs"), std::nullopt, add(var("x"), var("y"))), "error: Invalid query: undefined variable 'xs'"},
      {comprehension("x", var("w"), std::nullopt, add(var("x"), var("y"))), "error: Invalid query: undefined variable 'y'"},
      {comprehension("x", var("x"), std::nullopt, lit(std::int64_t{1})), "error: Invalid query: undefined variable 'x'"},
      {comprehension("x", var("w"), comprehension("x", var("x"), std::nullopt, var("x")), var("x")), "ok"},
      {CaseE{SCase{var("w"), {When{lit(std::int64_t{1}), var("z")}}, null()}}, "error: Invalid query: undefined variable 'z'"},
  };
  for (const auto& [expr, expected] : cases) {
    EXPECT_EQ(lowered_text(check_expr_vars_defined(expr, graph, known)), expected) << ql::debug_text(expr);
  }
  EXPECT_TRUE(is_user_visible_name("n"));
  EXPECT_FALSE(is_user_visible_name("__ob_1"));
}

}  // namespace
}  // namespace nuxo::core
