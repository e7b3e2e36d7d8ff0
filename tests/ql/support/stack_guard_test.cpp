#include "ql/support/stack_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <memory>
#include <string>

#include "ql/support/known_stack.h"
#include "ql/support/small_stack.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

thread_local std::size_t t_max_segments = 0;

// Each level keeps a buffer live across the recursive call, so a million
// levels need far more than a default 8 MiB stack.
std::uint64_t descend(std::uint64_t depth) {
  return guarded_recursion([&]() -> std::uint64_t {
    t_max_segments = std::max(t_max_segments, stack_segments_in_use());
    if (depth == 0) return 0;
    volatile unsigned char buffer[128];
    std::memset(const_cast<unsigned char*>(buffer), static_cast<int>(depth & 0xFF), sizeof buffer);
    std::uint64_t below = descend(depth - 1);
    return below + buffer[depth % sizeof buffer] + 1;
  });
}

std::uint64_t expected_sum(std::uint64_t depth) {
  std::uint64_t sum = 0;
  for (std::uint64_t d = 1; d <= depth; ++d) sum += (d & 0xFF) + 1;
  return sum;
}

TEST(StackGuard, MillionLevelsOfRecursionDoNotOverflow) {
  t_max_segments = 0;
  constexpr std::uint64_t kDepth = 1'000'000;
  EXPECT_EQ(descend(kDepth), expected_sum(kDepth));
  EXPECT_GT(t_max_segments, 1u);  // the recursion really ran on grown segments
  EXPECT_EQ(stack_segments_in_use(), 0u);
}

TEST(StackGuard, ShallowBodiesRunInPlace) {
  ASSERT_TRUE(remaining_stack().has_value());
  EXPECT_GT(*remaining_stack(), kStackReserve);
  std::size_t seen = 99;
  guarded_recursion([&] { seen = stack_segments_in_use(); });
  EXPECT_EQ(seen, 0u);
}

std::uint64_t throw_at_bottom(std::uint64_t depth) {
  return guarded_recursion([&]() -> std::uint64_t {
    volatile unsigned char buffer[256] = {};
    if (depth == 0) throw std::runtime_error("bottom");
    return throw_at_bottom(depth - 1) + buffer[0];
  });
}

TEST(StackGuard, ExceptionsCrossSegmentsAsValues) {
  try {
    (void)throw_at_bottom(200'000);
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "bottom");
  }
  EXPECT_EQ(stack_segments_in_use(), 0u);
  // The thread keeps working normally afterwards.
  EXPECT_EQ(descend(50'000), expected_sum(50'000));
}

TEST(StackGuard, ThreadWithSmallStack) {
  std::uint64_t result = 0;
  std::size_t segments = 0;
  testing::run_on_small_stack([&] {
    t_max_segments = 0;
    result = descend(100'000);
    segments = t_max_segments;
  });
  EXPECT_EQ(result, expected_sum(100'000));
  EXPECT_GT(segments, 0u);
}

struct SegmentCounts {
  std::size_t after_first = 0;
  std::size_t after_many = 0;
};

void* repeated_crossings_thread(void* out) {
  auto* counts = static_cast<SegmentCounts*>(out);
  (void)descend(5'000);
  counts->after_first = stack_segments_mapped();
  for (int i = 0; i < 50; ++i) (void)descend(5'000);
  counts->after_many = stack_segments_mapped();
  return nullptr;
}

// Guarded calls that keep crossing onto a segment reuse the one the thread
// kept, and the thread gives it back when it exits.
TEST(StackGuard, AThreadKeepsOneSegmentUntilItExits) {
  const std::size_t before = stack_segments_mapped();
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t th;
  SegmentCounts counts;
  ASSERT_EQ(pthread_create(&th, &attr, &repeated_crossings_thread, &counts), 0);
  ASSERT_EQ(pthread_join(th, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(counts.after_first, before + 1);
  EXPECT_EQ(counts.after_many, before + 1);
  EXPECT_EQ(stack_segments_mapped(), before);
}

// On a stack of unknown bounds each outermost guarded call moves to a
// segment of its own; inside on_known_stack the thread moves once and every
// guarded call runs in place.
TEST(StackGuard, AnEntryOnAForeignStackMovesOnce) {
  std::size_t per_call = 0;
  std::size_t per_entry = 0;
  std::uint64_t sum = 0;
  testing::run_on_foreign_stack([&] {
    EXPECT_FALSE(remaining_stack().has_value());
    const std::size_t start = stack_switches();
    for (int i = 0; i < 10; ++i) (void)descend(10);
    per_call = stack_switches() - start;
    const std::size_t before = stack_switches();
    sum = on_known_stack([] {
      std::uint64_t total = 0;
      for (int i = 0; i < 10; ++i) total += descend(10);
      return total;
    });
    per_entry = stack_switches() - before;
  });
  EXPECT_EQ(per_call, 10u);
  EXPECT_EQ(per_entry, 1u);
  EXPECT_EQ(sum, 10 * expected_sum(10));
}

TEST(StackGuard, OnAKnownStackAnEntryRunsInPlace) {
  const std::size_t before = stack_switches();
  EXPECT_EQ(on_known_stack([] { return descend(10); }), expected_sum(10));
  EXPECT_EQ(stack_switches(), before);
}

TEST(StackGuard, MoveOnlyResults) {
  auto p = guarded_recursion([] { return std::make_unique<std::string>("kept"); });
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, "kept");
}

}  // namespace
}  // namespace nuxo::ql
