/*
 * Tests constant folding on single binary operations, on negation and on whole analysed trees. The
 * tables pair an input with the debug text of the expected value. Two outcomes must stay apart: an
 * empty result, shown as "not constant", means the folder declined, while NullV means it folded to
 * null. The last test folds a very deep sum on a thread with a small stack.
 */
#include "core/engine/ir/arith_folding.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <limits>
#include <string>

#include "ql/analyzer/debug_print.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using Op = ConstArithOp;
// The two ends of the signed 64-bit range. The tables step over them by one to show that folding
// declines where the result would not fit.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::string folded(const std::optional<PrimV>& v) { return v ? ql::debug_text(*v) : "not constant"; }

// Integer division truncates toward zero, so -7 / 2 gives -3, and a remainder takes the sign of
// the dividend, so -7 % 3 gives -1. Pow yields a float even for two integers: 2 ^ 3 is 8.0. The
// value 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating
// point would change it. For kMin and -1, division overflows, but the remainder is a plain 0.
TEST(ConstArithFolding, BinaryTable) {
  struct Case {
    Op op;
    PrimV l;
    PrimV r;
    const char* expected;
  };
  const Case cases[] = {
      {Op::Plus, IntV{1}, IntV{2}, "IntV(3)"},
      {Op::Plus, IntV{1}, FloatV{2.5}, "FloatV(3.5)"},
      {Op::Mul, IntV{2}, IntV{3}, "IntV(6)"},
      {Op::Mul, IntV{2}, FloatV{3.0}, "FloatV(6.0)"},
      {Op::Minus, FloatV{0.5}, IntV{2}, "FloatV(-1.5)"},
      // Integers fold exactly, beyond 2^53 too; overflow is left to run time.
      {Op::Plus, IntV{9007199254740993}, IntV{0}, "IntV(9007199254740993)"},
      {Op::Minus, IntV{kMin + 1}, IntV{1}, "IntV(-9223372036854775808)"},
      {Op::Plus, IntV{kMax}, IntV{1}, "not constant"},
      {Op::Minus, IntV{kMin}, IntV{1}, "not constant"},
      {Op::Mul, IntV{4611686018427387904}, IntV{2}, "not constant"},
      {Op::Mul, IntV{kMin}, IntV{-1}, "not constant"},
      {Op::Div, IntV{7}, IntV{2}, "IntV(3)"},
      {Op::Div, IntV{-7}, IntV{2}, "IntV(-3)"},
      {Op::Div, IntV{7}, IntV{0}, "not constant"},
      {Op::Div, FloatV{7.0}, IntV{0}, "not constant"},
      {Op::Div, IntV{7}, FloatV{0.0}, "not constant"},
      {Op::Div, FloatV{1.0}, FloatV{0.0}, "not constant"},
      {Op::Div, FloatV{1.0}, IntV{4}, "FloatV(0.25)"},
      {Op::Div, IntV{kMin}, IntV{-1}, "not constant"},
      {Op::Mod, IntV{7}, IntV{3}, "IntV(1)"},
      {Op::Mod, IntV{-7}, IntV{3}, "IntV(-1)"},
      {Op::Mod, FloatV{7.5}, IntV{2}, "not constant"},
      {Op::Mod, IntV{7}, IntV{0}, "not constant"},
      {Op::Mod, IntV{kMin}, IntV{-1}, "IntV(0)"},
      {Op::Pow, IntV{2}, IntV{3}, "FloatV(8.0)"},
      {Op::Pow, FloatV{4.0}, FloatV{0.5}, "FloatV(2.0)"},
      // Null propagates before the numeric test.
      {Op::Mul, NullV{}, IntV{3}, "NullV"},
      {Op::Minus, StringV{"x"}, NullV{}, "NullV"},
      {Op::Plus, NullV{}, StringV{"a"}, "NullV"},
      {Op::Div, IntV{1}, NullV{}, "NullV"},
      {Op::Mod, NullV{}, IntV{0}, "NullV"},
      {Op::Pow, NullV{}, FloatV{1.0}, "NullV"},
      // No numeric view.
      {Op::Plus, StringV{"a"}, StringV{"b"}, "not constant"},
      {Op::Plus, StringV{"a"}, IntV{1}, "not constant"},
      {Op::Plus, BoolV{true}, IntV{1}, "not constant"},
      {Op::Plus, IntListV{{1, 2}}, IntV{1}, "not constant"},
      {Op::Pow, StringV{"a"}, IntV{2}, "not constant"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folded(fold_const_binary(c.op, c.l, c.r)), c.expected)
        << ql::debug_text(c.l) << " op " << static_cast<int>(c.op) << " " << ql::debug_text(c.r);
  }
}

// The range has one more negative value than positive ones: -kMax fits, while -kMin would be 2^63
// and does not. Negating 0.0 must give -0.0, so a float has to have its sign flipped; computing
// 0.0 - x would lose it.
TEST(ConstArithFolding, NegationTable) {
  struct Case {
    PrimV v;
    const char* expected;
  };
  const Case cases[] = {
      {NullV{}, "NullV"},
      {IntV{5}, "IntV(-5)"},
      {IntV{kMax}, "IntV(-9223372036854775807)"},
      {IntV{kMin}, "not constant"},
      {FloatV{0.0}, "FloatV(-0.0)"},
      {FloatV{-2.5}, "FloatV(2.5)"},
      {StringV{"a"}, "not constant"},
      {BoolV{false}, "not constant"},
  };
  for (const Case& c : cases) EXPECT_EQ(folded(fold_const_neg(c.v)), c.expected) << ql::debug_text(c.v);
}

namespace qa = ql::analyzer;
qa::ExprE lit(PrimV v) { return qa::ValueE{std::move(v)}; }
qa::ExprE arith(qa::ArithmeticOp op, qa::ExprE l, qa::ExprE r) { return qa::operation(op, std::move(l), std::move(r)); }
qa::ExprE neg(qa::ExprE e) { return qa::operation(qa::ArithmeticOp::Neg, std::move(e)); }

// Folding works from the inside out: (1 + 2) * 4 becomes 3 * 4 and then 12. A step that declines
// makes the whole tree decline. Constant operands are not enough by themselves: the comparison 1 =
// 1 and the list [1] are not folded, as neither is arithmetic.
TEST(ConstArithFolding, AnalysedExpressions) {
  using A = qa::ArithmeticOp;
  struct Case {
    qa::ExprE expr;
    const char* expected;
  };
  const Case cases[] = {
      {lit(StringV{"abc"}), R"(StringV("abc"))"},
      {lit(IntListV{{1, 2}}), "IntListV([1, 2])"},
      {arith(A::Plus, lit(IntV{9007199254740993}), lit(IntV{0})), "IntV(9007199254740993)"},
      {arith(A::Plus, lit(IntV{kMax}), lit(IntV{1})), "not constant"},
      {neg(lit(IntV{kMin})), "not constant"},
      {neg(neg(lit(IntV{kMax}))), "IntV(9223372036854775807)"},
      {arith(A::Mul, lit(IntV{2}), lit(IntV{3})), "IntV(6)"},
      {arith(A::Div, lit(IntV{7}), lit(IntV{2})), "IntV(3)"},
      {arith(A::Div, lit(FloatV{1.0}), lit(FloatV{0.0})), "not constant"},
      {arith(A::Mul, arith(A::Plus, lit(IntV{1}), lit(IntV{2})), lit(IntV{4})), "IntV(12)"},
      {arith(A::Plus, lit(NullV{}), lit(StringV{"a"})), "NullV"},
      // A variable anywhere makes the whole expression not constant.
      {arith(A::Plus, qa::GeneralOpE{qa::PropertyAccess{qa::VarE{"n"}, lit(StringV{"x"})}}, lit(IntV{1})),
       "not constant"},
      {arith(A::Plus, lit(IntV{1}), qa::VarE{"x"}), "not constant"},
      {qa::operation(qa::ComparisonOp::Equals, lit(IntV{1}), lit(IntV{1})), "not constant"},
      {qa::ListE{{lit(IntV{1})}}, "not constant"},
  };
  for (const Case& c : cases) EXPECT_EQ(folded(fold_const_arith(c.expr)), c.expected) << ql::debug_text(c.expr);
}

TEST(ConstArithFolding, DeepArithmeticFoldsOnSmallStack) {
  // 1 + 1 + ... + 1, 100,000 terms, on a 256 KiB stack.
  struct Run {
    // Static, because pthread_create takes a plain function pointer. The out argument points at a
    // string owned by the test thread, which reads it only after the join.
    static void* fold(void* out) {
      qa::ExprE sum = lit(IntV{1});
      // Each round makes the previous sum the left operand, so the tree is about 100,000 levels
      // deep. With 262,144 bytes of stack that leaves under 3 bytes a level, so one call frame per
      // level cannot fit. The tree is also destroyed on this thread, so its teardown has to manage
      // within the same stack.
      for (int i = 1; i < 100'000; ++i) sum = arith(qa::ArithmeticOp::Plus, std::move(sum), lit(IntV{1}));
      *static_cast<std::string*>(out) = folded(fold_const_arith(sum));
      return nullptr;
    }
  };
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // The size must be in the attributes before the thread is created, as it cannot be changed for a
  // running one.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  std::string result;
  ASSERT_EQ(pthread_create(&thread, &attr, &Run::fold, &result), 0);
  // The join also orders the write to result before the comparison below.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(result, "IntV(100000)");
}

}  // namespace
}  // namespace nuxo::core
