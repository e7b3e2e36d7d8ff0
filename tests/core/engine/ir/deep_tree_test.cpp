// Deep IR trees on a 256 KiB thread stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/engine/ir/debug_print.h"
#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using E = IRExprT;
using F = IRFilterT;

// 256 KiB over 100,000 levels leaves less than three bytes per level, so one stack frame per level
// cannot fit.
constexpr int kDepth = 100'000;

// Runs fn on a new thread and waits for it. A failed ASSERT in here returns from this helper
// alone, and the calling test goes on.
template <class Fn>
void run_on_small_stack(Fn fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  // Captures nothing, so it converts to the plain function pointer that pthread_create takes; fn
  // travels through the void pointer.
  auto entry = [](void* arg) -> void* {
    (*static_cast<Fn*>(arg))();
    return nullptr;
  };
  // The thread gets the address of a local, which stays valid because the join below waits for the
  // thread to end.
  ASSERT_EQ(pthread_create(&thread, &attr, entry, &fn), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
}

// ((x + 1) + 1) + ... with `levels` additions.
E deep_sum(int levels) {
  E e = E::Var{"x"};
  // The tree so far is moved into the left operand, so a step costs the same at any depth.
  for (int i = 0; i < levels; ++i) e = E::Binary{IRBinOp::Add, std::move(e), E(E::Const{IntV{1}})};
  return e;
}

TEST(DeepIRTree, HundredThousandLevelsAreBuiltAndFreedOnSmallStack) {
  run_on_small_stack([] {
    // Goes out of scope at the end of the lambda, so the tree is also freed on the small stack.
    E e = deep_sum(kDepth);
    EXPECT_TRUE(std::holds_alternative<E::Binary>(e.node));
  });
}

// Copying and printing recurse like freeing; 5,000 levels are far beyond
// the stack without the guard. Covers every recursive path of the tree
// types: boxed operands, list elements held by value, NOT, and a pattern
// count inside each level's WHERE.
TEST(DeepIRTree, CopyPrintAndFreeOnSmallStack) {
  constexpr int kLevels = 5'000;
  run_on_small_stack([] {
    E sum = deep_sum(kLevels);
    E sum_copy = sum;
    std::string expected;
    for (int i = 0; i < kLevels; ++i) expected += "Binary(Add, ";
    expected += R"(Var("x"))";
    for (int i = 0; i < kLevels; ++i) expected += ", Const(IntV(1)))";
    EXPECT_EQ(ql::debug_text(sum_copy), expected);
    sum_copy = sum;  // frees the old copy, copies again

    E list = E::Const{NullV{}};
    for (int i = 0; i < kLevels; ++i) {
      E::List outer;
      outer.items.push_back(std::move(list));
      list = std::move(outer);
    }
    E list_copy = list;
    // A level adds the 8 characters of List([]) and the innermost constant has 12: 5,000 * 8 + 12
    // = 40,012.
    EXPECT_EQ(ql::debug_text(list_copy).size(),
              kLevels * std::string_view("List([])").size() + std::string_view("Const(NullV)").size());

    F filter = F::Pred{IRPredicateT{IROperandT::Prop{VarKind::Node, "n", "x"}, PropOp::Eq, IROperandT::Const{IntV{1}}}};
    for (int i = 0; i < kLevels; ++i) {
      // Even steps add a NOT and odd steps a pattern count. The last step, 4,999, is odd, so the
      // printed text starts with Pred.
      if (i % 2 == 0) {
        filter = F::Not{std::move(filter)};
      } else {
        IRExistsPatternT pattern{{IRPatternElemT::Node{std::nullopt, std::nullopt, {}, {}}}, std::move(filter)};
        filter = F::Pred{IRPredicateT{IROperandT::Expr{E::PatternCount{std::move(pattern)}}, PropOp::IsNotNull,
                                      std::nullopt}};
      }
    }
    F filter_copy = filter;
    EXPECT_TRUE(ql::debug_text(filter_copy).starts_with("Pred(IRPredicateT { lhs: Expr(PatternCount("));
  });
}

TEST(IRTree, CopiesAreIndependent) {
  E a = E::Binary{IRBinOp::Mul, E(E::Var{"x"}), E(E::Const{IntV{2}})};
  E b = a;
  // Changes both a field of the node and a boxed operand; a shared operand would alter the
  // original as well.
  std::get<E::Binary>(b.node).op = IRBinOp::Sub;
  *std::get<E::Binary>(b.node).lhs = E::Var{"y"};
  EXPECT_EQ(ql::debug_text(a), R"(Binary(Mul, Var("x"), Const(IntV(2))))");
  EXPECT_EQ(ql::debug_text(b), R"(Binary(Sub, Var("y"), Const(IntV(2))))");
}

TEST(IRTree, NodeTakesOverItsOwnChild) {
  E e = E::Binary{IRBinOp::Add, E(E::Binary{IRBinOp::Sub, E(E::Var{"a"}), E(E::Var{"b"})}), E(E::Var{"c"})};
  // The source lives inside the target, so the assignment must take the child out before it frees
  // the old tree.
  e = std::move(*std::get<E::Binary>(e.node).lhs);
  EXPECT_EQ(ql::debug_text(e), R"(Binary(Sub, Var("a"), Var("b")))");
  // The same with a copy: the child has to be copied before its parent is freed.
  e = *std::get<E::Binary>(e.node).rhs;
  EXPECT_EQ(ql::debug_text(e), R"(Var("b"))");

  F f = F::Not{F(F::Not{F(F::Or{{}})})};
  f = std::move(*std::get<F::Not>(f.node).child);
  EXPECT_EQ(ql::debug_text(f), "Not(Or([]))");
}

}  // namespace
}  // namespace nuxo::core
