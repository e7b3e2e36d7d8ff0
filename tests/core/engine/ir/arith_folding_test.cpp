#include "core/engine/ir/arith_folding.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ql/analyzer/debug_print.h"

namespace nuxo::core {
namespace {

using Op = ConstArithOp;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::string folded(const std::optional<PrimV>& v) { return v ? ql::debug_text(*v) : "not constant"; }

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
      {Op::Mod, IntV{kMin}, IntV{-1}, "not constant"},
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

TEST(ConstArithFolding, NestedOperationsFoldThroughTheirOperands) {
  // (1 + 2) * 4 and -(-9223372036854775807 - 1)
  auto sum = fold_const_binary(Op::Plus, IntV{1}, IntV{2});
  ASSERT_TRUE(sum);
  EXPECT_EQ(folded(fold_const_binary(Op::Mul, *sum, IntV{4})), "IntV(12)");
  auto low = fold_const_binary(Op::Minus, IntV{-kMax}, IntV{1});
  ASSERT_TRUE(low);
  EXPECT_EQ(folded(fold_const_neg(*low)), "not constant");
}

}  // namespace
}  // namespace nuxo::core
