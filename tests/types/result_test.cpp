/*
 * Checks how a Result is built, tested and emptied: a bare value means success, a value wrapped in
 * Err means failure, and Status is the form with no value.
 */
#include "types/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nuxo {
namespace NUXO_FILE_LOCAL {

// Both return paths convert implicitly: half(4) yields 2, half(3) yields the error "odd".
Result<int, std::string> half(int n) {
  if (n % 2 != 0) return Err(std::string("odd"));
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto a = half(4);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, 2);
  auto b = half(3);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "odd");
  EXPECT_EQ(b.value_or(-1), -1);
}

TEST(Result, SameTypeOnBothSidesIsUnambiguous) {
  Result<std::string, std::string> ok = std::string("v");
  // With equal types on both sides, the Err wrapper alone decides which side is filled.
  Result<std::string, std::string> bad = Err(std::string("e"));
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "v");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "e");
}

TEST(Result, MoveOnlyValuesAndVoid) {
  Result<std::unique_ptr<int>, std::string> p = std::make_unique<int>(7);
  // A unique_ptr cannot be copied, so value() must be called on an rvalue to move the pointer out.
  std::unique_ptr<int> owned = std::move(p).value();
  EXPECT_EQ(*owned, 7);

  // A default-constructed Status is a success.
  Status<std::string> fine;
  Status<std::string> failed = Err(std::string("no"));
  EXPECT_TRUE(fine);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no");
}

}  // namespace
}  // namespace nuxo
