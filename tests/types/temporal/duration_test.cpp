/*
 * Checks how durations are built and scaled. A duration is held as three separate counters,
 * months, days and nanoseconds, and the tests compare these instead of text. Integer fields,
 * spans, ready counters, floats and mixed exact amounts are folded into them: years into months,
 * weeks into days, hours and smaller units into nanoseconds. The counters are not carried into one
 * another, and values beyond the supported range come back as errors.
 */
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
// One hour in nanoseconds, the unit of the time counter.
constexpr std::int64_t kHour = 3'600'000'000'000;

// The time counter needs 128 bits: kMax hours are accepted, and that many nanoseconds are far
// beyond 64 bits.
struct Counters {
  std::int64_t months;
  std::int64_t days;
  Int128 nanos;
};

void expect_counters(const Result<DurationValue, ValueError>& r, Counters want) {
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->months, want.months);
  EXPECT_EQ(r->days, want.days);
  // The comparison is exact; the cast to long double serves the failure message and may print a
  // rounded number.
  EXPECT_TRUE(r->time_nanos == want.nanos) << static_cast<long double>(r->time_nanos);
}

TEST(Duration, NewFoldsUnitsWithoutNormalising) {
  // Arguments run from years, months, weeks and days down to nanoseconds. One year and 14 months
  // fold to 12 + 14 = 26 months.
  expect_counters(duration_new(1, 14, 0, 0, 0, 0, 0, 0, 0, 0), {26, 0, 0});
  expect_counters(duration_new(0, 0, 2, -1, 0, 0, 0, 0, 0, 0), {0, 13, 0});
  // 36 hours stay in the time counter and do not become a day and a half, as a day is a counter of
  // its own.
  expect_counters(duration_new(0, 0, 0, 0, 36, 0, 0, 0, 0, 0), {0, 0, 36 * kHour});
  // One of each unit below the hour adds 61 s + 1 ms + 1 us + 1 ns, or 61'001'001'001 ns.
  expect_counters(duration_new(0, 0, 0, 0, 1, 1, 1, 1, 1, 1), {0, 0, kHour + 61'001'001'001});
  expect_counters(duration_new(0, 1, 0, -1, 0, 0, 0, 0, 0, 0), {1, -1, 0});
}

TEST(Duration, NewRefusesCountersBeyond64Bits) {
  const char* range = "duration field outside supported range";
  // The limit applies to the folded counter: kMax years times 12 overflows, while kMax months
  // alone fit and one extra year breaks them.
  EXPECT_EQ(error_of(duration_new(kMax, 0, 0, 0, 0, 0, 0, 0, 0, 0)), range);
  EXPECT_EQ(error_of(duration_new(0, 0, kMax, 0, 0, 0, 0, 0, 0, 0)), range);
  EXPECT_EQ(error_of(duration_new(0, kMax, 0, 0, 0, 0, 0, 0, 0, 0)), "<ok>");
  EXPECT_EQ(error_of(duration_new(1, kMax, 0, 0, 0, 0, 0, 0, 0, 0)), range);
  // Hours and minutes at the maximum: the whole hours no longer fit 64 bits,
  // so the value could not be written; it is refused when built.
  EXPECT_EQ(error_of(duration_new(0, 0, 0, 0, kMax, kMax, 0, 0, 0, 0)), range);
  // Sixty minutes make one more whole hour below kMin, so this is refused; 59 minutes and smaller
  // parts in the next line leave the whole hours at kMax.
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
  // The sign reaches every counter: -(12 + 2) months, -(7 + 3) days and -90 minutes.
  expect_counters(d, {-14, -10, -90 * 60'000'000'000LL});
  // The span is kept as it was given, so 1 year 2 months can still be told from 14 months.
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
  // The largest whole-hour total whose hours still fit 64 bits; a further hour is refused although
  // 128 bits could hold it.
  const Int128 big = static_cast<Int128>(kMax) * kHour;
  expect_counters(duration_from_parts(-14, 3, big), {-14, 3, big});
  EXPECT_EQ(error_of(duration_from_parts(0, 0, big + kHour)), "duration field outside supported range");

  // One hour and 61.5 seconds split into 1 h, 1 min, 1 s and 500'000'000 ns. Division goes toward
  // zero, so a negative total gives fields that share its sign.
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
  // Half a month counts as 15.2184375 days, from an average month of 30.436875 days. The 15 whole
  // days go to the day counter and 0.2184375 of a day is 18'873 s.
  expect_counters(duration_from_float_parts(z, 1.5, z, z, z, z, z, z, z, z), {1, 15, 18'873'000'000'000});
  // The whole part and the fraction both keep the sign: -1 day and -12 hours.
  expect_counters(duration_from_float_parts(z, z, z, -1.5, z, z, z, z, z, z), {0, -1, -12 * kHour});
  expect_counters(duration_from_float_parts(z, z, 0.5, z, z, z, z, z, z, z), {0, 3, 12 * kHour});
  // Nanosecond totals round half to even.
  expect_counters(duration_from_float_parts(z, z, z, z, z, z, z, z, z, 0.5), {0, 0, 0});
  expect_counters(duration_from_float_parts(z, z, z, z, z, z, z, z, z, 1.5), {0, 0, 2});
  expect_counters(duration_from_float_parts(z, z, z, z, z, z, z, z, z, 2.5), {0, 0, 2});
  expect_counters(duration_from_float_parts(z, z, z, z, z, z, z, z, z, -2.5), {0, 0, -2});

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Infinity and NaN have an error of their own; 1e300 is finite and fails the range check
  // instead.
  EXPECT_EQ(error_of(duration_from_float_parts(inf, z, z, z, z, z, z, z, z, z)), "duration field must be finite");
  EXPECT_EQ(error_of(duration_from_float_parts(z, z, z, z, nan, z, z, z, z, z)), "duration field must be finite");
  EXPECT_EQ(error_of(duration_from_float_parts(1e300, z, z, z, z, z, z, z, z, z)),
            "duration field outside supported range");
}

// Integers and decimals are exact at any size; a float counts with its exact
// binary value; the nanosecond total rounds once, a half to even.
TEST(Duration, AmountsKeepEveryBit) {
  using A = DurationAmount;
  const A z = std::int64_t{0};
  // The parse result is dereferenced without a check, so callers must pass text that the parser
  // accepts.
  const auto decimal = [](const char* text) -> A { return *parse_decimal_amount(text); };
  // Fills the seventh and tenth places, seconds and nanoseconds, and leaves the rest at integer
  // zero.
  const auto seconds_and_nanos = [&](A s, A ns) { return DurationAmounts{z, z, z, z, z, z, s, z, z, ns}; };
  // Doubles cannot hold odd integers above 2^53, so a total that passed through one would lose its
  // last unit.
  const Int128 beyond_doubles = 9'007'199'254'740'993;  // 2^53 + 1
  const Int128 two_60 = static_cast<Int128>(1) << 60;
  struct Case {
    const char* name;
    DurationAmounts parts;
    Counters want;
  };
  // Amounts of different kinds may be mixed in one duration. For example, -1.5 days with 30 hours
  // leaves -1 day and -12 + 30 = 18 hours. A tie at 2.5 ns goes to 2 when written as a decimal,
  // but the float 2.5e-9 is really slightly larger and goes to 3.
  const Case cases[] = {
      {"integer seconds and nanoseconds", seconds_and_nanos(std::int64_t{9'007'199}, std::int64_t{254'740'993}),
       {0, 0, beyond_doubles}},
      {"decimal seconds", seconds_and_nanos(decimal("9007199.254740993"), z), {0, 0, beyond_doubles}},
      // The float nearest 9007199.254740993 is 9007199254740993.0149... ns.
      {"float seconds", seconds_and_nanos(9007199.254740993, z), {0, 0, beyond_doubles}},
      {"integer nanoseconds past 2^53", seconds_and_nanos(z, std::int64_t{9'007'199'254'740'993}),
       {0, 0, beyond_doubles}},
      {"float seconds with integer nanoseconds", seconds_and_nanos(1.5, static_cast<std::int64_t>(two_60 + 1)),
       {0, 0, two_60 + 1'500'000'001}},
      {"decimal tie rounds to even", seconds_and_nanos(decimal("0.0000000025"), z), {0, 0, 2}},
      {"negative decimal tie", seconds_and_nanos(decimal("-0.0000000015"), z), {0, 0, -2}},
      // 2.5e-9 as a float lies above 2.5 ns.
      {"float just above a tie", seconds_and_nanos(2.5e-9, z), {0, 0, 3}},
      {"tiny float", seconds_and_nanos(z, 1e-300), {0, 0, 0}},
      // A tenth of a month is 3.0436875 days.
      {"float month fraction", {z, 0.1, z, z, z, z, z, z, z, z}, {0, 3, 3'774'600'000'000}},
      {"decimal month fraction", {z, decimal("0.1"), z, z, z, z, z, z, z, z}, {0, 3, 3'774'600'000'000}},
      {"decimal year fraction", {decimal("+1.5"), decimal(".5"), z, z, z, z, z, z, z, z}, {18, 15, 18'873'000'000'000}},
      {"negative fraction with positive hours", {z, z, z, -1.5, std::int64_t{30}, z, z, z, z, z}, {0, -1, 18 * kHour}},
      {"largest float month below 2^63", {z, 9223372036854774784.0, z, z, z, z, z, z, z, z},
       {9'223'372'036'854'774'784, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_counters(duration_from_amounts(c.parts), c.want);
  }
  const char* range = "duration field outside supported range";
  // This float is exactly 2^63, one past the 64-bit maximum. The next lower double, 2^63 - 1024,
  // is the last accepted month count in the table.
  EXPECT_EQ(error_of(duration_from_amounts({z, 9223372036854775808.0, z, z, z, z, z, z, z, z})), range);
  EXPECT_EQ(error_of(duration_from_amounts({z, z, z, z, z, z, z, z, z, 1e300})), range);
  EXPECT_EQ(error_of(duration_from_amounts({z, z, z, z, z, z, z, z, z, std::numeric_limits<double>::infinity()})),
            "duration field must be finite");

  // A number needs at least one digit, may have one point and takes no exponent. The last text
  // fails because its 20-digit whole part is too large.
  EXPECT_FALSE(parse_decimal_amount("."));
  EXPECT_FALSE(parse_decimal_amount("1.2.3"));
  EXPECT_FALSE(parse_decimal_amount("1e3"));
  EXPECT_FALSE(parse_decimal_amount("-"));
  EXPECT_FALSE(parse_decimal_amount("99999999999999999999.5"));
  // Fraction digits past the nineteenth are dropped.
  const auto long_fraction = parse_decimal_amount("-0.12345678901234567891");
  ASSERT_TRUE(long_fraction);
  EXPECT_TRUE(long_fraction->negative);
  // The fraction is stored as an integer over 10^scale. Nineteen decimal digits always fit an
  // unsigned 64-bit integer, and twenty may not.
  EXPECT_EQ(long_fraction->fraction, 1234567890123456789u);
  EXPECT_EQ(long_fraction->scale, 19);
}

TEST(Duration, ScalingIsExact) {
  auto big = duration_from_parts(0, 0, 9'007'199'254'740'993);
  ASSERT_TRUE(big.ok());
  expect_counters(duration_scaled(*big, std::int64_t{1}), {0, 0, 9'007'199'254'740'993});
  // The total is 2^53 + 1, so even a factor of 1.0 would change it if the total were converted to
  // double.
  expect_counters(duration_scaled(*big, 1.0), {0, 0, 9'007'199'254'740'993});
  expect_counters(duration_scaled(*big, -3.0), {0, 0, -27'021'597'764'222'979});
  expect_counters(duration_scaled(*big, 0.5), {0, 0, 4'503'599'627'370'496});  // a half to even
  auto months = duration_from_parts(kMax, -7, -1);
  ASSERT_TRUE(months.ok());
  // As a double, kMax would round up to 2^63 and overflow, so an unchanged result shows that the
  // months are multiplied exactly.
  expect_counters(duration_scaled(*months, 1.0), {kMax, -7, -1});
  expect_counters(duration_scaled(*months, -1.0), {-kMax, 7, 1});
  EXPECT_EQ(error_of(duration_scaled(*months, std::int64_t{2})), "duration field outside supported range");
  EXPECT_EQ(error_of(duration_scaled(*months, 2.0)), "duration field outside supported range");
  // A small time times a huge factor that still fits.
  auto five_ns = duration_from_parts(0, 0, -5);
  ASSERT_TRUE(five_ns.ok());
  // The expected value casts 1e30 to an integer first, which yields the double's exact value and
  // not a round power of ten.
  expect_counters(duration_scaled(*five_ns, 1e30), {0, 0, -5 * static_cast<Int128>(1e30)});
}

}  // namespace
}  // namespace nuxo::types
