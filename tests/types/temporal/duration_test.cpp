#include "types/temporal/duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "temporal_test_support.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::error_of;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHour = 3'600'000'000'000;

struct Counters {
  std::int64_t months;
  std::int64_t days;
  Int128 nanos;
};

void expect_counters(const Result<DurationValue, ValueError>& r, Counters want) {
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->months, want.months);
  EXPECT_EQ(r->days, want.days);
  EXPECT_TRUE(r->time_nanos == want.nanos) << static_cast<long double>(r->time_nanos);
}

TEST(Duration, NewFoldsUnitsWithoutNormalising) {
  expect_counters(duration_new(1, 14, 0, 0, 0, 0, 0, 0, 0, 0), {26, 0, 0});
  expect_counters(duration_new(0, 0, 2, -1, 0, 0, 0, 0, 0, 0), {0, 13, 0});
  expect_counters(duration_new(0, 0, 0, 0, 36, 0, 0, 0, 0, 0), {0, 0, 36 * kHour});
  expect_counters(duration_new(0, 0, 0, 0, 1, 1, 1, 1, 1, 1), {0, 0, kHour + 61'001'001'001});
  expect_counters(duration_new(0, 1, 0, -1, 0, 0, 0, 0, 0, 0), {1, -1, 0});
}

TEST(Duration, NewRefusesCountersBeyond64Bits) {
  const char* range = "duration field outside supported range";
  EXPECT_EQ(error_of(duration_new(kMax, 0, 0, 0, 0, 0, 0, 0, 0, 0)), range);
  EXPECT_EQ(error_of(duration_new(0, 0, kMax, 0, 0, 0, 0, 0, 0, 0)), range);
  EXPECT_EQ(error_of(duration_new(0, kMax, 0, 0, 0, 0, 0, 0, 0, 0)), "<ok>");
  EXPECT_EQ(error_of(duration_new(1, kMax, 0, 0, 0, 0, 0, 0, 0, 0)), range);
  // Hours and minutes at the maximum: the whole hours no longer fit 64 bits,
  // so the value could not be written; it is refused when built.
  EXPECT_EQ(error_of(duration_new(0, 0, 0, 0, kMax, kMax, 0, 0, 0, 0)), range);
  EXPECT_EQ(error_of(duration_new(0, 0, 0, 0, kMin, -60, 0, 0, 0, 0)), range);
  EXPECT_EQ(error_of(duration_new(0, 0, 0, 0, kMax, 59, 59, 999, 999, 999)), "<ok>");
}

TEST(Duration, FromSpanAppliesTheSignAndRefusesOverflow) {
  CalendarSpan span;
  span.empty = false;
  span.negative = true;
  span.years = 1;
  span.months = 2;
  span.weeks = 1;
  span.days = 3;
  span.minutes = 90;
  auto d = duration_from_span(span);
  expect_counters(d, {-14, -10, -90 * 60'000'000'000LL});
  EXPECT_EQ(d->inner, span);

  CalendarSpan huge;
  huge.empty = false;
  huge.hours = kMax;
  huge.minutes = kMax;
  EXPECT_EQ(error_of(duration_from_span(huge)), "duration field outside supported range");
  CalendarSpan many_years;
  many_years.empty = false;
  many_years.years = kMax;
  EXPECT_EQ(error_of(duration_from_span(many_years)), "duration field outside supported range");
}

TEST(Duration, FromPartsKeepsCountersAndSplitsNanos) {
  const Int128 big = static_cast<Int128>(kMax) * kHour;
  expect_counters(duration_from_parts(-14, 3, big), {-14, 3, big});
  EXPECT_EQ(error_of(duration_from_parts(0, 0, big + kHour)), "duration field outside supported range");

  auto split = split_time_nanos(-(kHour + 61'500'000'000LL));
  ASSERT_TRUE(split.ok());
  EXPECT_EQ(split->hours, -1);
  EXPECT_EQ(split->minutes, -1);
  EXPECT_EQ(split->seconds, -1);
  EXPECT_EQ(split->nanoseconds, -500'000'000);
}

TEST(Duration, FloatPartsCascadeFractionsDownward) {
  const double z = 0;
  expect_counters(duration_from_float_parts(1.5, z, z, z, z, z, z, z, z, z), {18, 0, 0});
  expect_counters(duration_from_float_parts(z, 1.5, z, z, z, z, z, z, z, z), {1, 15, 18'873'000'000'000});
  expect_counters(duration_from_float_parts(z, z, z, -1.5, z, z, z, z, z, z), {0, -1, -12 * kHour});
  expect_counters(duration_from_float_parts(z, z, 0.5, z, z, z, z, z, z, z), {0, 3, 12 * kHour});
  // Nanosecond totals round half to even.
  expect_counters(duration_from_float_parts(z, z, z, z, z, z, z, z, z, 0.5), {0, 0, 0});
  expect_counters(duration_from_float_parts(z, z, z, z, z, z, z, z, z, 1.5), {0, 0, 2});
  expect_counters(duration_from_float_parts(z, z, z, z, z, z, z, z, z, 2.5), {0, 0, 2});
  expect_counters(duration_from_float_parts(z, z, z, z, z, z, z, z, z, -2.5), {0, 0, -2});

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(error_of(duration_from_float_parts(inf, z, z, z, z, z, z, z, z, z)), "duration field must be finite");
  EXPECT_EQ(error_of(duration_from_float_parts(z, z, z, z, nan, z, z, z, z, z)), "duration field must be finite");
  EXPECT_EQ(error_of(duration_from_float_parts(1e300, z, z, z, z, z, z, z, z, z)),
            "duration field outside supported range");
}

TEST(Duration, FloatRoutinesAtTheirLimits) {
  auto w = float_whole_and_fraction(9223372036854775808.0);  // 2^63 saturates
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w->whole, kMax);
  w = float_whole_and_fraction(-2.75);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w->whole, -2);
  EXPECT_DOUBLE_EQ(w->fraction, -0.75);
  EXPECT_EQ(error_of(float_whole_and_fraction(1.8446744073709552e19)), "duration field outside supported range");

  EXPECT_EQ(error_of(float_to_nanos(1e39)), "duration field outside supported range");
  EXPECT_EQ(error_of(float_to_nanos(std::nan(""))), "duration field must be finite");
  EXPECT_TRUE(*float_to_nanos(3.4999999) == 3);
  EXPECT_TRUE(*float_to_nanos(-3.5) == -4);
}

}  // namespace
}  // namespace nuxo::types
