#include "ql/analyzer/expression.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ql/analyzer/clause.h"
#include "ql/analyzer/debug_print.h"
#include "ql/analyzer/pattern.h"

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {

ExprE var(std::string name) { return VarE{std::move(name)}; }

template <class T>
std::vector<T> one(T value) {
  std::vector<T> out;
  out.push_back(std::move(value));
  return out;
}

// Wraps `child` in a parent of one of the shapes through which expressions
// own expressions: operand lists, boxes, list items, map entries, CASE
// alternatives, comprehensions, pattern properties and subquery clauses.
ExprE wrap(std::size_t level, ExprE child) {
  switch (level % 9) {
    case 0: return operation(ArithmeticOp::Neg, std::move(child));
    case 1: return AliasE{std::move(child), "a"};
    case 2: return ListE{one(std::move(child))};
    case 3: return GeneralOpE{PropertyAccess{std::move(child), var("k")}};
    case 4: {
      Return r{one(std::move(child)), false, {}, std::nullopt, std::nullopt};
      return ExistentialSubqueryE{ExistentialSubquery{RegularQuery{one(Clause{std::move(r)})}}};
    }
    case 5: {
      NodePattern n{"n", {}, one(MapEntry{"p", std::move(child)})};
      return PatternComprehensionE{PatternComprehension{std::nullopt, one(PatternElement{std::move(n)}),
                                                        std::nullopt, var("n")}};
    }
    case 6: return CaseE{GCase{one(When{std::move(child), var("r")}), ValueE{NullV{}}}};
    case 7: return MapE{one(MapEntry{"k", std::move(child)})};
    default: return ListComprehensionE{Iterator{"x", std::move(child)}, std::nullopt, std::nullopt};
  }
}

ExprE deep_expression(std::size_t depth) {
  ExprE e = var("leaf");
  for (std::size_t level = 0; level < depth; ++level) e = wrap(level, std::move(e));
  return e;
}

void* run_body(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

// Runs `body` on a thread whose stack is 256 KiB.
void on_small_stack(std::function<void()> body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, &run_body, &body), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
}

// Freeing is iterative: the depth costs no stack at all.
TEST(DeepExpressions, FreeOnASmallStack) {
  on_small_stack([] {
    ExprE deep = deep_expression(100'000);
    std::vector<Clause> clauses;
    clauses.push_back(Clause{Unwind{std::move(deep), "x"}});
    EXPECT_EQ(debug_text(deep), "VarE(\"\")");  // moved from
  });  // the clause frees the deep expression as the body ends
}

// Copying, comparing and printing recurse through the stack guard: deep
// enough to leave the thread's own stack many times over.
TEST(DeepExpressions, CopyCompareAndPrintOnASmallStack) {
  constexpr std::size_t kDepth = 10'000;
  on_small_stack([] {
    const ExprE original = deep_expression(kDepth);
    ExprE copy = original;
    EXPECT_TRUE(copy == original);
    EXPECT_FALSE(deep_expression(kDepth - 1) == original);

    // The top (level kDepth - 1) and the bottom are negations.
    const std::string text = debug_text(copy);
    EXPECT_EQ(text.rfind("ArithmeticE(Neg(ListComprehensionE(ListComprehension { iterator: ", 0), 0u)
        << text.substr(0, 80);
    EXPECT_NE(text.find("ArithmeticE(Neg(VarE(\"leaf\")))"), std::string::npos);

    copy = var("shallow");  // frees the deep copy by assignment
    EXPECT_EQ(debug_text(copy), "VarE(\"shallow\")");
  });
}

TEST(Expressions, CopiesAreDeepAndIndependent) {
  ExprE a = operation(BooleanOp::And, var("x"), operation(ComparisonOp::IsNull, var("y")));
  ExprE b = a;
  auto& operand = std::get<ComparisonOpE>(std::get<BooleanOpE>(b.node).operands[1].node);
  std::get<VarE>(operand.operands[0].node).name = "z";
  EXPECT_EQ(debug_text(a), R"(BooleanOpE(And(VarE("x"), ComparisonOpE(IsNull(VarE("y"))))))");
  EXPECT_EQ(debug_text(b), R"(BooleanOpE(And(VarE("x"), ComparisonOpE(IsNull(VarE("z"))))))");
  EXPECT_FALSE(a == b);

  // Self-assignment keeps the value.
  ExprE& same = a;
  a = same;
  EXPECT_EQ(debug_text(a), R"(BooleanOpE(And(VarE("x"), ComparisonOpE(IsNull(VarE("y"))))))");
}

// Assigning a part of a tree to the tree keeps the part alive until it is
// in place.
TEST(Expressions, AssigningAChildToItsParent) {
  ExprE e = AliasE{operation(ArithmeticOp::Neg, var("x")), "a"};
  e = std::move(*std::get<AliasE>(e.node).expr);
  EXPECT_EQ(debug_text(e), R"(ArithmeticE(Neg(VarE("x"))))");
  e = std::get<ArithmeticE>(e.node).operands[0];
  EXPECT_EQ(debug_text(e), R"(VarE("x"))");
}

TEST(Expressions, OperandCounts) {
  EXPECT_EQ(operand_count(ComparisonOp::IsNotNull), 1u);
  EXPECT_EQ(operand_count(ComparisonOp::GreaterThanOrEqual), 2u);
  EXPECT_EQ(operand_count(BooleanOp::Not), 1u);
  EXPECT_EQ(operand_count(BooleanOp::Contains), 2u);
  EXPECT_EQ(operand_count(ArithmeticOp::Neg), 1u);
  EXPECT_EQ(operand_count(ArithmeticOp::Pow), 2u);
  EXPECT_EQ(kParameterPropertiesKey.size(), 26u);
  EXPECT_EQ(kParameterPropertiesKey.front(), '\0');
}

}  // namespace
}  // namespace nuxo::ql::analyzer
