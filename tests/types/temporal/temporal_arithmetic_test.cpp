/*
 * Checks the operators that add, subtract, multiply and divide temporal values and durations.
 * Operands are pointers to values or plain numbers, and a result is one of three things: a value,
 * an error, or nothing when the pair has no temporal meaning. The shown helper turns all three
 * into text for the tables. Separate tests cover how counters combine, what happens at the numeric
 * limits, and exact scaling.
 */
#include "types/temporal/temporal_arithmetic.h"

#include <gtest/gtest.h>

#include <limits>

#include "temporal_test_support.h"
#include "types/temporal/duration.h"
#include "types/temporal/int_math.h"
#include "types/temporal/temporal_text_read.h"
#include "types/temporal/temporal_text_write.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::dur;
using testing::hms;
using testing::ldt;
using testing::ymd;

// Result of a dispatch as text: the written value, "n/a", or the error.
std::string shown(const ArithmeticResult& r) {
  // The error must be ruled out before the optional inside is looked at, and the optional before
  // its value; hence the double dereference at the end.
  if (!r) return "error: " + r.error().message;
  if (!*r) return "n/a";
  return format_temporal(**r);
}

enum class Op { Add, Sub };

TEST(TemporalArithmetic, AddAndSubtractDurationsFromEveryKind) {
  // The table holds pointers to these locals, so they have to be declared outside it and outlive
  // the loop.
  const DateValue jan31 = ymd(2024, 1, 31);
  const DateValue jan31_2023 = ymd(2023, 1, 31);
  const DateValue mar31 = ymd(2024, 3, 31);
  const DateValue leap_day = ymd(2024, 2, 29);
  const DateValue new_year = ymd(2024, 1, 1);
  const DateValue last = ymd(9999, 12, 31);
  const LocalTimeValue t2330 = hms(23, 30);
  const LocalTimeValue t0030 = hms(0, 30);
  const LocalTimeValue noon = hms(12, 0);
  const ZonedTimeValue noon_plus1{noon, UtcOffsetValue{3600}};
  const LocalDateTimeValue late = ldt(2024, 1, 31, 23, 30);
  const LocalDateTimeValue early = ldt(2024, 1, 1, 0, 30);
  const LocalDateTimeValue jan31_noon = ldt(2024, 1, 31, 12, 0);
  // Without a zone name the offset is fixed and arithmetic works; the named value below holds the
  // same local time and offset but is refused.
  const ZonedDateTimeValue fixed{std::nullopt, ldt(2024, 1, 1, 0, 0), UtcOffsetValue{3600}};
  const ZonedDateTimeValue named{"Europe/Paris", ldt(2024, 1, 1, 0, 0), UtcOffsetValue{3600}};

  struct Case {
    ArithmeticOperand value;
    Op op;
    const char* duration;
    const char* expected;
  };
  const char* named_zone = "error: named-zone datetime duration arithmetic is not implemented";
  // Months are applied first and clamp to the month's end, then days, then time. From January 31
  // at noon, P1M1DT12H goes to February 29, March 1 and then March 2 at midnight. A plain date
  // takes only whole days from the time part, cut toward zero, so both PT23H and PT-1H leave it
  // unchanged. A plain time ignores days and wraps: noon less 36 hours is midnight.
  const Case cases[] = {
      {&jan31, Op::Add, "P1M", "2024-02-29"},
      {&jan31_2023, Op::Add, "P1M", "2023-02-28"},
      {&mar31, Op::Sub, "P1M", "2024-02-29"},
      {&leap_day, Op::Add, "P1Y", "2025-02-28"},
      {&new_year, Op::Add, "PT23H", "2024-01-01"},
      {&new_year, Op::Add, "PT24H", "2024-01-02"},
      {&new_year, Op::Add, "PT-1H", "2024-01-01"},
      {&new_year, Op::Add, "PT-24H", "2023-12-31"},
      {&jan31, Op::Add, "P1M-1D", "2024-02-28"},  // months first, then days
      {&new_year, Op::Sub, "P1M-1D", "2023-12-02"},
      {&last, Op::Add, "P1D", "error: invalid calendar date"},
      {&new_year, Op::Add, "P100000000Y", "error: year must be in -9999..=9999"},
      {&new_year, Op::Add, "P-3000000000000000000D", "error: year must be in -9999..=9999"},
      {&new_year, Op::Add, "P-5000000D", "error: invalid calendar date"},
      {&t2330, Op::Add, "PT1H", "00:30"},
      {&t0030, Op::Sub, "PT1H", "23:30"},
      {&noon, Op::Add, "P1D", "12:00"},
      {&noon, Op::Add, "PT-36H", "00:00"},
      {&noon_plus1, Op::Add, "PT1H", "13:00+01:00"},
      {&noon_plus1, Op::Sub, "PT12H30M", "23:30+01:00"},
      {&late, Op::Add, "PT1H", "2024-02-01T00:30"},
      {&early, Op::Sub, "PT1H", "2023-12-31T23:30"},
      {&jan31_noon, Op::Add, "P1M", "2024-02-29T12:00"},
      {&jan31_noon, Op::Add, "P1M1DT12H", "2024-03-02T00:00"},
      {&fixed, Op::Add, "PT1H", "2024-01-01T01:00+01:00"},
      {&fixed, Op::Sub, "P1D", "2023-12-31T00:00+01:00"},
      {&named, Op::Add, "PT1H", named_zone},
      {&named, Op::Sub, "PT1H", named_zone},
  };
  for (const Case& c : cases) {
    const DurationValue d = dur(c.duration);
    // The operand points at d, which therefore has to stay alive through both calls.
    const ArithmeticOperand right = &d;
    const std::string got = shown(c.op == Op::Add ? temporal_add(c.value, right) : temporal_sub(c.value, right));
    EXPECT_EQ(got, c.expected) << (c.op == Op::Add ? "+ " : "- ") << c.duration;
    // Addition must give the same result with the duration on the left. Subtraction is left out
    // because a duration minus a date has no meaning.
    if (c.op == Op::Add) {
      EXPECT_EQ(shown(temporal_add(right, c.value)), got) << "reversed + " << c.duration;
    }
  }
}

TEST(TemporalArithmetic, DurationSumsKeepCountersApart) {
  const DurationValue month = dur("P1M");
  const DurationValue minus_day = dur("P-1D");
  auto sum = temporal_add(&month, &minus_day);
  ASSERT_TRUE(sum.ok() && sum->has_value());
  // This refers to the value inside sum, so sum must outlive it. One month and minus one day stay
  // side by side, as a month has no fixed number of days.
  const auto& d = std::get<DurationValue>(**sum);
  EXPECT_EQ(d.months, 1);
  EXPECT_EQ(d.days, -1);

  const DurationValue hour = dur("PT1H");
  const DurationValue minus_90m = dur("PT-90M");
  EXPECT_EQ(shown(temporal_add(&hour, &minus_90m)), "PT-30M");
  // Subtracting a negative duration adds it: 60 + 90 minutes is 2 h 30 min.
  EXPECT_EQ(shown(temporal_sub(&hour, &minus_90m)), "PT2H30M");

  DurationValue max_months;
  max_months.months = std::numeric_limits<std::int64_t>::max();
  // The field is set directly to reach the limit; one more month no longer fits 64 bits.
  EXPECT_EQ(shown(temporal_add(&max_months, &month)), "error: duration field outside supported range");
}

TEST(TemporalArithmetic, NegationAtTheCounterMinimum) {
  const DateValue date = ymd(2024, 1, 1);
  const LocalTimeValue time = hms(12, 0);
  DurationValue min_nanos;
  // The lowest two's complement value has no positive counterpart, and subtraction negates the
  // duration first, so it has to report an error before any date or time is touched.
  min_nanos.time_nanos = kInt128Min;
  DurationValue min_months;
  min_months.months = std::numeric_limits<std::int64_t>::min();
  min_months.time_nanos = kInt128Min;

  EXPECT_EQ(shown(temporal_sub(&date, &min_nanos)), "error: duration arithmetic overflow");
  EXPECT_EQ(shown(temporal_sub(&time, &min_nanos)), "error: duration arithmetic overflow");
  // Months are checked before nanoseconds.
  EXPECT_EQ(shown(temporal_sub(&date, &min_months)), "error: duration field outside supported range");
  // A time ignores months, so only the nanoseconds are negated.
  EXPECT_EQ(shown(temporal_sub(&time, &min_months)), "error: duration arithmetic overflow");
  const DurationValue zero;
  // Even zero minus this value fails, because the result would be one above the 128-bit maximum.
  EXPECT_EQ(shown(temporal_sub(&zero, &min_nanos)), "error: duration arithmetic overflow");

  DurationValue max_nanos;
  max_nanos.time_nanos = kInt128Max;
  // Adding the clock time to the largest nanosecond total overflows 128 bits, and the message
  // names the kind of operand.
  EXPECT_EQ(shown(temporal_add(&time, &max_nanos)), "error: time duration arithmetic overflow");
  const LocalDateTimeValue dt = ldt(2024, 1, 1, 12, 0);
  EXPECT_EQ(shown(temporal_add(&dt, &max_nanos)), "error: datetime duration arithmetic overflow");
  // For a date the nanoseconds are reduced to whole days first, which avoids the 128-bit overflow,
  // but that day count is too large for 64 bits.
  EXPECT_EQ(shown(temporal_add(&date, &max_nanos)), "error: duration field outside supported range");

  DurationValue days_and_nanos;
  days_and_nanos.days = std::numeric_limits<std::int64_t>::max();
  // Exactly one day in nanoseconds. Each counter is valid alone; adding that day to the maximum
  // day count is what overflows.
  days_and_nanos.time_nanos = 86'400'000'000'000;
  EXPECT_EQ(shown(temporal_add(&date, &days_and_nanos)), "error: date duration arithmetic overflow");
}

TEST(TemporalArithmetic, ScalingDurations) {
  const DurationValue month = dur("P1M");
  const DurationValue second = dur("PT1S");
  const DurationValue day = dur("P1D");
  const DurationValue one_ns = dur("PT0.000000001S");
  const DurationValue three_ns = dur("PT0.000000003S");
  const DurationValue big = dur("PT2501H59M59.254740993S");  // 2^53 + 1 ns

  auto scaled = temporal_mul(&month, 1.5);
  ASSERT_TRUE(scaled.ok() && scaled->has_value());
  const auto& m = std::get<DurationValue>(**scaled);
  EXPECT_EQ(m.months, 1);
  EXPECT_EQ(m.days, 15);
  // Half a month is 15.2184375 days; the fraction of a day is 18'873 s, written as 5 h 14 min 33
  // s.
  EXPECT_TRUE(m.time_nanos == 18'873'000'000'000);
  EXPECT_EQ(format_duration(m), "P1M15DT5H14M33S");

  struct Case {
    ArithmeticResult got;
    const char* expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Results round to the nearest nanosecond, with a half going to even: 0.5 ns becomes 0 and 1.5
  // ns becomes 2. Halving 2^53 + 1 ns gives 4503599627370496.5 and so ends in 496, while dividing
  // by 0.5 doubles it exactly to 2^54 + 2. An infinite divisor yields zero, but an infinite factor
  // is an error, and negative zero counts as zero when dividing.
  const Case cases[] = {
      {temporal_mul(&second, 0.5), "PT0.5S"},
      {temporal_mul(&day, 2.0), "P2D"},
      {temporal_mul(&day, std::int64_t{3}), "P3D"},
      {temporal_mul(std::int64_t{3}, &day), "P3D"},
      {temporal_mul(3.0, &day), "P3D"},
      {temporal_div(&second, std::int64_t{3}), "PT0.333333333S"},
      {temporal_mul(&one_ns, 0.5), "PT0S"},
      {temporal_mul(&three_ns, 0.5), "PT0.000000002S"},
      {temporal_div(&day, std::int64_t{0}), "error: duration division by zero"},
      // Integer factors and whole divisors never go through a float.
      {temporal_mul(&big, std::int64_t{1}), "PT2501H59M59.254740993S"},
      {temporal_mul(1.0, &big), "PT2501H59M59.254740993S"},
      {temporal_div(&big, std::int64_t{2}), "PT1250H59M59.627370496S"},
      {temporal_div(&big, 2.0), "PT1250H59M59.627370496S"},
      {temporal_div(&big, -1.0), "PT-2501H-59M-59.254740993S"},
      {temporal_div(&big, 0.5), "PT5003H59M58.509481986S"},
      {temporal_div(&big, std::numeric_limits<std::int64_t>::min()), "PT0S"},
      {temporal_div(&day, 0.0), "error: duration division by zero"},
      {temporal_div(&day, -0.0), "error: duration division by zero"},
      {temporal_div(&day, inf), "PT0S"},
      {temporal_div(&day, nan), "error: duration arithmetic factor must be finite"},
      {temporal_mul(&day, inf), "error: duration arithmetic factor must be finite"},
      {temporal_mul(&day, nan), "error: duration arithmetic factor must be finite"},
      {temporal_mul(&day, 1e300), "error: duration field outside supported range"},
      {temporal_div(std::int64_t{3}, &day), "n/a"},
      {temporal_mul(&day, &day), "n/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.got), c.expected);
}

// These pairs give an empty result and not an error, so a caller can tell an operation that does
// not apply from one that failed. Order matters as well: a date minus a duration works, the
// reverse does not.
TEST(TemporalArithmetic, PairsWithoutTemporalMeaningAreNotApplicable) {
  const DateValue date = ymd(2024, 1, 1);
  const LocalTimeValue time = hms(12, 0);
  const DurationValue day = dur("P1D");
  EXPECT_EQ(shown(temporal_sub(&day, &date)), "n/a");
  EXPECT_EQ(shown(temporal_add(&date, &time)), "n/a");
  EXPECT_EQ(shown(temporal_add(&date, std::int64_t{1})), "n/a");
  // An operand holding no value at all is also treated as not applicable.
  EXPECT_EQ(shown(temporal_add(std::monostate{}, &day)), "n/a");
  EXPECT_EQ(shown(temporal_sub(&date, &date)), "n/a");
  EXPECT_EQ(shown(temporal_mul(&date, 2.0)), "n/a");
  EXPECT_EQ(shown(temporal_div(&date, 2.0)), "n/a");
}

}  // namespace
}  // namespace nuxo::types
