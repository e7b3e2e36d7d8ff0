/*
 * Checks how WHERE expressions are simplified while compiling: constant arithmetic is folded, and
 * length() and coalesce() calls are replaced when their result is already known. The fixture ties
 * a function registry, path names and path lengths into one context, which the rewriting tests
 * use. The tests cover the rewrite of a whole tree, then the operation on one call, then the
 * search for aggregate calls. Expressions are compared by their debug text.
 */
#include "core/engine/ir/where_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/where_aggregates.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using ql::debug_text;

class WhereRewrite : public ::testing::Test {
 protected:
  ExprE rewrite(const ExprE& e) { return lower_where_expr_tree(e, context_); }

  FunctionRegistry registry_ = build_function_registry();
  // The number of a path is its index in lengths_: p leads to 2, and q to an empty entry, which
  // means the length is not fixed.
  NameMap paths_{{"p", 0}, {"q", 1}};
  // p has two relationships; q a variable-length one.
  std::vector<std::optional<std::int64_t>> lengths_{2, std::nullopt};
  // Members are initialised in the order of their declaration, so this one must stay below the
  // three it is built from.
  WhereRewriteContext context_{registry_, paths_, lengths_};
};

TEST_F(WhereRewrite, FoldsWhatIsKnownWhenCompiling) {
  struct Case {
    ExprE in;
    ExprE out;
  };
  std::vector<Case> cases;
  // p has index 0 and lengths_[0] is 2, so length(p) = 2 becomes 2 = 2. The comparison itself is
  // not reduced to true.
  cases.push_back({eq(call("length", {var("p")}), lit(std::int64_t{2})), eq(lit(std::int64_t{2}), lit(std::int64_t{2}))});
  // A variable-length path, or one the context does not know, keeps the call.
  cases.push_back({eq(call("length", {var("q")}), lit(std::int64_t{2})), eq(call("length", {var("q")}), lit(std::int64_t{2}))});
  cases.push_back({call("length", {var("z")}), call("length", {var("z")})});
  // The null is passed over and 3 is the first value known not to be null, so it replaces the
  // call.
  cases.push_back({call("coalesce", {null(), lit(std::int64_t{3})}), lit(std::int64_t{3})});
  // n.x is unknown until a row is read, so the call stays, but its arguments are still folded: 1 +
  // 2 becomes 3.
  cases.push_back({call("coalesce", {prop("n", "x"), add(lit(std::int64_t{1}), lit(std::int64_t{2}))}),
                   call("coalesce", {prop("n", "x"), lit(std::int64_t{3})})});
  cases.push_back({call("coalesce"), call("coalesce")});
  cases.push_back({gt(prop("n", "x"), add(lit(std::int64_t{1}), lit(std::int64_t{2}))), gt(prop("n", "x"), lit(std::int64_t{3}))});
  // Items of an IN list are left as they are, even a coalesce(null, 1) that would fold elsewhere.
  cases.push_back({in_(prop("n", "x"), list({call("coalesce", {null(), lit(std::int64_t{1})})})),
                   in_(prop("n", "x"), list({call("coalesce", {null(), lit(std::int64_t{1})})}))});
  for (const Case& c : cases) EXPECT_EQ(debug_text(rewrite(c.in)), debug_text(c.out));

  // EXISTS { MATCH (a)-->(b) WHERE b.y = 1 + 1 RETURN b }: the inner WHERE folds.
  auto query = [](ExprE where) {
    // Building input and expected query with the same lambda leaves the inner WHERE as their sole
    // difference.
    return exists_query({Clause{Match{{part({node_el("a"), rel_el(std::nullopt), node_el("b")})}, Where{std::move(where)}}},
                         Clause{return_({var("b")})}});
  };
  EXPECT_EQ(debug_text(rewrite(query(eq(prop("b", "y"), add(lit(std::int64_t{1}), lit(std::int64_t{1})))))),
            debug_text(query(eq(prop("b", "y"), lit(std::int64_t{2})))));
}

// The registry's operation on a call refuses a wrong argument count (the
// rewrite then keeps the call for the WHERE builder to refuse).
TEST_F(WhereRewrite, CallArgumentCounts) {
  auto operation = [&](const char* name, std::vector<ExprE> args) {
    // There are three outcomes: an error, an empty optional when the call cannot be rewritten, and
    // a new expression. The name has to be registered, because the lookup result is dereferenced
    // directly.
    auto r = rewrite_where_call(*lookup_scalar_function(registry_, name), args, context_);
    if (!r) return "error: " + r.error();
    return *r ? debug_text(**r) : std::string("declined");
  };
  EXPECT_EQ(operation("coalesce", {}), "error: coalesce() expects at least 1 argument");
  EXPECT_EQ(operation("length", {var("p"), var("q")}), "error: length() expects exactly 1 argument");
  EXPECT_EQ(operation("coalesce", {null(), lit(std::int64_t{4})}), debug_text(lit(std::int64_t{4})));
  EXPECT_EQ(operation("length", {var("p")}), debug_text(lit(std::int64_t{2})));
  // An unknown length is not an error; the operation declines, and the tree rewrite above then
  // keeps length(q).
  EXPECT_EQ(operation("length", {var("q")}), "declined");
}

TEST_F(WhereRewrite, AggregateCalls) {
  EXPECT_TRUE(contains_aggregate_call(gt(call("count", {var("n")}), lit(std::int64_t{1})), registry_));
  // The search goes into the arguments of ordinary functions, so the sum inside abs is found.
  EXPECT_TRUE(contains_aggregate_call(gt(call("abs", {call("sum", {prop("n", "v")})}), lit(std::int64_t{0})), registry_));
  EXPECT_FALSE(contains_aggregate_call(gt(call("coalesce", {prop("n", "x"), lit(std::int64_t{1})}), lit(std::int64_t{0})), registry_));
  // It does not go into list literals: a count inside a list is not reported.
  EXPECT_FALSE(contains_aggregate_call(eq(list({call("count", {var("n")})}), ints({1})), registry_));
}

}  // namespace
}  // namespace nuxo::core
