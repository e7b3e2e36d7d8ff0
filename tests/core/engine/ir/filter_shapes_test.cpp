/*
 * Checks two questions asked of a filter tree: whether it contains an Or and whether it contains a
 * Not. The builders put trees together from And, Or, Not and a null-test leaf, so each case reads
 * like the formula it stands for. One test pairs small trees with both expected answers. The other
 * repeats the questions on trees 200,000 levels deep.
 */
#include "core/engine/ir/filter_shapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using F = IRFilterIdT;

F leaf(std::string key) {
  return F(F::Pred{IRPredicateIdT{IROperandIdT::Prop{VarKind::Node, 0, std::move(key)}, PropOp::IsNull, std::nullopt}});
}
F all(std::vector<F> children) { return F(F::And{std::move(children)}); }
F any(std::vector<F> children) { return F(F::Or{std::move(children)}); }
F negate(F child) { return F(F::Not{std::move(child)}); }

TEST(FilterShapes, OrAndNotReachability) {
  struct Case {
    const char* name;
    F filter;
    bool has_or;
    bool has_not;
  };
  // An empty Or still counts as an Or, so the answer follows from the kind of node and not from
  // its children.
  const std::vector<Case> cases = {
      {"leaf", leaf("a"), false, false},
      {"and of two comparisons", all({leaf("a"), leaf("b")}), false, false},
      {"empty and", all({}), false, false},
      {"empty or", any({}), true, false},
      {"not (a or b)", negate(any({leaf("a"), leaf("b")})), true, true},
      {"or holding a not", any({leaf("a"), negate(leaf("b"))}), true, true},
      {"or nested in an and", all({leaf("a"), all({leaf("b"), any({leaf("c")})})}), true, false},
      {"not nested in an and", all({leaf("a"), negate(leaf("b"))}), false, true},
      {"existential leaf", F(F::ExistsSubquery{IRExistsSubqueryT{}}), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter_contains_or(c.filter), c.has_or) << c.name;
    EXPECT_EQ(filter_contains_not(c.filter), c.has_not) << c.name;
  }
}

// An And holding only `child`, built without copying it (an initializer list
// would copy the whole subtree).
F and_of(F child) {
  std::vector<F> children;
  children.push_back(std::move(child));
  return all(std::move(children));
}

// Both walks are iterative: chains far deeper than the stack allows.
TEST(FilterShapes, DeepChainsDoNotRecurse) {
  F deep = leaf("x");
  // Each pass adds a Not and an And, so the leaf ends up under 200,000 nodes, and the search for
  // an Or has to go all the way down before it can answer false.
  for (int i = 0; i < 100000; ++i) deep = and_of(negate(std::move(deep)));
  EXPECT_FALSE(filter_contains_or(deep));
  EXPECT_TRUE(filter_contains_not(deep));
  F deep_or = any({leaf("x")});
  // The single Or sits at the bottom here, so the answer true depends on reaching the deepest
  // part.
  for (int i = 0; i < 100000; ++i) deep_or = negate(and_of(std::move(deep_or)));
  EXPECT_TRUE(filter_contains_or(deep_or));
  EXPECT_TRUE(filter_contains_not(deep_or));
}

}  // namespace
}  // namespace nuxo::core
