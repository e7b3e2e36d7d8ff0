/*
 * Checks the calendar arithmetic on dates, clock times and offsets: validation and its messages,
 * conversion to and from day and nanosecond counts, ISO weeks, and the shift from local time to
 * UTC. Dates run from -9999-01-01 to 9999-12-31, and several tests probe both ends. Expected
 * failures are compared as message text, because the wording tells which check refused the input.
 */
#include "types/temporal/calendar.h"

#include <gtest/gtest.h>

#include <limits>

#include "temporal_test_support.h"
#include "types/temporal/temporal_text_write.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::error_of;
using testing::ymd;

TEST(Calendar, DateFromYmdChecksRepresentabilityBeforeValidity) {
  struct Case {
    // Held as int so that a row can state out-of-range numbers plainly; the narrowing happens at
    // the call.
    int year, month, day;
    const char* expected;  // nullptr: accepted
  };
  // A part that is far out of range is named in the message, while a nearer miss gets the general
  // one: month 128 against month 13, or year 40000 against year 10000.
  const Case cases[] = {
      {2024, 2, 29, nullptr},
      {2024, 2, 30, "invalid calendar date"},
      {2023, 2, 29, "invalid calendar date"},
      {2024, 13, 1, "invalid calendar date"},
      {10000, 1, 1, "invalid calendar date"},
      {-9999, 1, 1, nullptr},
      {-10000, 1, 1, "invalid calendar date"},
      {40000, 1, 1, "year must be in -9999..=9999"},
      {-40000, 1, 1, "year must be in -9999..=9999"},
      {2024, 128, 1, "month must be in 1..=12"},
      {2024, 1, 200, "day must be in 1..=31"},
      {2024, 0, 1, "invalid calendar date"},
      {2024, 4, 31, "invalid calendar date"},
  };
  for (const Case& c : cases) {
    // 128 and 200 still fit in eight unsigned bits, so the casts pass them on unchanged.
    auto r = date_from_ymd(c.year, static_cast<std::uint8_t>(c.month), static_cast<std::uint8_t>(c.day));
    if (c.expected == nullptr) {
      EXPECT_TRUE(r.ok()) << c.year << "-" << c.month << "-" << c.day << ": " << error_of(r);
    } else {
      EXPECT_EQ(error_of(r), c.expected) << c.year << "-" << c.month << "-" << c.day;
    }
  }
  // The full display text adds a prefix that error_of leaves out.
  EXPECT_EQ(date_from_ymd(2024, 2, 30).error().display(), "invalid temporal value: invalid calendar date");
}

TEST(Calendar, TimeAndDatetimeConstructorMessages) {
  struct Case {
    int h, m, s;
    std::uint32_t ns;
    const char* time_error;
    const char* datetime_error;
  };
  // The same split applies to the clock: hour 200 is named by both constructors, while hour 24
  // gets a general message that differs between them. For nanoseconds, 1'000'000'000 is the near
  // miss and 2^31 the far one.
  const Case cases[] = {
      {23, 59, 59, 999'999'999, nullptr, nullptr},
      {24, 0, 0, 0, "invalid wall clock time", "invalid local datetime"},
      {200, 0, 0, 0, "hour must be in 0..=23", "hour must be in 0..=23"},
      {0, 60, 0, 0, "invalid wall clock time", "invalid local datetime"},
      {0, 128, 0, 0, "minute must be in 0..=59", "minute must be in 0..=59"},
      {0, 0, 200, 0, "second must be in 0..=59", "second must be in 0..=59"},
      {0, 0, 0, 1'000'000'000, "invalid wall clock time", "invalid local datetime"},
      {0, 0, 0, 1u << 31, "nanos must be < 1_000_000_000", "nanos must be < 1_000_000_000"},
  };
  for (const Case& c : cases) {
    const auto h = static_cast<std::uint8_t>(c.h), m = static_cast<std::uint8_t>(c.m),
               s = static_cast<std::uint8_t>(c.s);
    auto t = time_from_hms_nanos(h, m, s, c.ns);
    auto dt = datetime_from_parts(2024, 1, 1, h, m, s, c.ns);
    // error_of yields "<ok>" for a success, so a null expectation is turned into that text.
    EXPECT_EQ(error_of(t), c.time_error ? c.time_error : "<ok>") << c.h << ":" << c.m << ":" << c.s;
    EXPECT_EQ(error_of(dt), c.datetime_error ? c.datetime_error : "<ok>") << c.h << ":" << c.m << ":" << c.s;
  }
  // Date checks run before clock checks; an invalid date is reported generically.
  EXPECT_EQ(error_of(datetime_from_parts(40000, 1, 1, 200, 0, 0, 0)), "year must be in -9999..=9999");
  EXPECT_EQ(error_of(datetime_from_parts(2023, 2, 29, 0, 0, 0, 0)), "invalid local datetime");
}

TEST(Calendar, NanosOfDayAndOffsets) {
  // One nanosecond short of 24 hours: 86,400 seconds times 10^9, less 1. The full 24 hours are
  // refused below, as a time of day does not wrap.
  auto last = time_from_nanos_of_day(86'399'999'999'999);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(*last, testing::hms(23, 59, 59, 999'999'999));
  EXPECT_EQ(time_to_nanos_of_day(*last), 86'399'999'999'999);
  EXPECT_EQ(error_of(time_from_nanos_of_day(86'400'000'000'000)), "nanos since midnight must be in 0..<24h");

  // 93,599 seconds are 25:59:59. The limit of 26 hours is itself excluded, on both sides of zero.
  EXPECT_TRUE(utc_offset_new(93'599).ok());
  EXPECT_TRUE(utc_offset_new(-93'599).ok());
  EXPECT_EQ(error_of(utc_offset_new(93'600)), "offset out of range");
  EXPECT_EQ(error_of(utc_offset_new(-93'600)), "offset out of range");
}

TEST(Calendar, LeapYearsIncludeYearZeroAndNegativeYears) {
  for (int y : {2024, 2000, 0, -4, -400}) EXPECT_TRUE(is_leap_year(y)) << y;
  // 1900 and -100 divide by 100 but not by 400, so they are common years, whereas 0 and -400 above
  // divide by 400.
  for (int y : {2023, 1900, -100, -1}) EXPECT_FALSE(is_leap_year(y)) << y;
}

TEST(Calendar, EpochDaysRoundTripAcrossTheWholeRange) {
  EXPECT_EQ(date_to_epoch_days(ymd(1970, 1, 1)), 0);
  EXPECT_EQ(date_iso_weekday(ymd(1970, 1, 1)), 4);
  // Days before 1970 count down from zero, and the weekday must step back with them, from Thursday
  // (4) to Wednesday (3), instead of turning negative.
  EXPECT_EQ(date_to_epoch_days(ymd(1969, 12, 31)), -1);
  EXPECT_EQ(date_iso_weekday(ymd(1969, 12, 31)), 3);
  // Thirty years of 365 days make 10,950, seven leap days bring 10,957, and January and February
  // 2000 add 31 + 29 = 60.
  EXPECT_EQ(date_to_epoch_days(ymd(2000, 3, 1)), 11'017);

  const std::int64_t first = date_to_epoch_days(ymd(-9999, 1, 1));
  const std::int64_t last = date_to_epoch_days(ymd(9999, 12, 31));
  // Step through the range at an odd stride so every month and weekday occurs.
  for (std::int64_t d = first; d <= last; d += 997) {
    auto date = date_from_epoch_days(d);
    ASSERT_TRUE(date.ok()) << d;
    ASSERT_EQ(date_to_epoch_days(*date), d);
  }
  // The stride need not land on the last day, so the ends are checked on their own.
  EXPECT_EQ(*date_from_epoch_days(last), ymd(9999, 12, 31));
  EXPECT_EQ(error_of(date_from_epoch_days(last + 1)), "invalid calendar date");
  EXPECT_EQ(error_of(date_from_epoch_days(first - 1)), "invalid calendar date");
  // The extreme inputs must end in an error and not in overflowing arithmetic. They get the year
  // message, unlike the days just past either end.
  EXPECT_EQ(error_of(date_from_epoch_days(std::numeric_limits<std::int64_t>::max())),
            "year must be in -9999..=9999");
  EXPECT_EQ(error_of(date_from_epoch_days(std::numeric_limits<std::int64_t>::min())),
            "year must be in -9999..=9999");
}

TEST(Calendar, IsoWeeksOrdinalDaysAndQuarters) {
  struct Case {
    DateValue date;
    int week_year, week, ordinal, day_of_quarter;
  };
  // A week belongs to the year that holds its Thursday. Sunday 2021-01-03 is therefore in week 53
  // of 2020, and Monday 2024-12-30 opens week 1 of 2025. The two March rows show the leap day: 31
  // + 29 + 31 = 91 in 2024, but 90 in 2023.
  const Case cases[] = {
      {ymd(2021, 1, 3), 2020, 53, 3, 3},
      {ymd(2024, 12, 30), 2025, 1, 365, 91},
      {ymd(2024, 12, 31), 2025, 1, 366, 92},
      {ymd(2024, 1, 1), 2024, 1, 1, 1},
      {ymd(2018, 12, 31), 2019, 1, 365, 92},
      {ymd(2024, 3, 31), 2024, 13, 91, 91},
      {ymd(2023, 3, 31), 2023, 13, 90, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(format_date(c.date));
    // The results are dereferenced unchecked because these dates lie well inside the supported
    // range.
    EXPECT_EQ(*iso_week_year(c.date), c.week_year);
    EXPECT_EQ(*date_iso_week(c.date), c.week);
    EXPECT_EQ(date_ordinal_day(c.date), c.ordinal);
    EXPECT_EQ(date_day_of_quarter(c.date), c.day_of_quarter);
  }
}

TEST(Calendar, IsoWeekAtTheEdgesOfTheRange) {
  // Week-year 10000 cannot start, so late December 9999 has no week.
  EXPECT_EQ(error_of(iso_week_year(ymd(9999, 12, 31))), "invalid calendar date");
  // The week number is refused for a day in June as well, so the failure is not confined to the
  // last days of 9999.
  EXPECT_EQ(error_of(date_iso_week(ymd(9999, 6, 1))), "invalid calendar date");
  // -9999-01-01 is a Monday (10'000 years are 25 whole 400-year cycles
  // after 0001-01-01), so week-year -9999 starts on the first day of the range.
  const DateValue first = ymd(-9999, 1, 1);
  EXPECT_EQ(date_iso_weekday(first), 1);
  EXPECT_EQ(*iso_week_year(first), -9999);
  EXPECT_EQ(*date_iso_week(first), 1);
}

TEST(Calendar, ZonedValuesToUtc) {
  // Half past midnight at one hour ahead of UTC is 23:30 UTC on the day before, so the offset is
  // subtracted and the day steps back across the year boundary.
  const ZonedDateTimeValue zdt{std::nullopt, testing::ldt(2024, 1, 1, 0, 30), UtcOffsetValue{3600}};
  const EpochDayNanos utc = zoned_datetime_to_utc(zdt);
  EXPECT_EQ(utc.day, date_to_epoch_days(ymd(2023, 12, 31)));
  // The LL suffix makes the product 64-bit; 84,600 times 10^9 does not fit in a 32-bit int.
  EXPECT_EQ(utc.nanos, (23 * 3600 + 30 * 60) * 1'000'000'000LL);

  const ZonedTimeValue zt{testing::hms(0, 30), UtcOffsetValue{3600}};
  // A bare time has no day to borrow from, so it wraps: 1,800 - 3,600 = -1,800 seconds becomes
  // 84,600, again 23:30.
  EXPECT_EQ(zoned_time_to_utc_nanos(zt), (23 * 3600 + 30 * 60) * 1'000'000'000LL);
}

}  // namespace
}  // namespace nuxo::types
