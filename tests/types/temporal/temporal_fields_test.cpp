/*
 * Reads named fields from dates, times, datetimes and durations through temporal_field and
 * compares them as strings. The field helper folds the possible outcomes (error, no such field,
 * integer, text) into one string, so each check is a single comparison. The cases concentrate on
 * places where fields disagree with the plain calendar year, where zones matter, and where
 * negative durations must be split.
 */
#include "types/temporal/temporal_fields.h"

#include <gtest/gtest.h>

#include <limits>

#include "temporal_test_support.h"
#include "types/temporal/duration.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::dur;
using testing::ldt;
using testing::ymd;

// An Integer field of a value, or a marker for none / error / other kinds.
template <class T>
std::string field(const T& value, std::string_view name) {
  // The result has two layers: a failure, then an optional that is empty when the value has no
  // such field. Both must be tested before the double dereference below.
  auto r = temporal_field(TemporalRef(&value), name);
  if (!r) return "error: " + r.error().message;
  if (!*r) return "none";
  if (const auto* i = std::get_if<std::int64_t>(&**r)) return std::to_string(*i);
  // Quotes keep text apart from numbers and from the bare markers "none" and "null".
  if (const auto* s = std::get_if<std::string>(&**r)) return "'" + *s + "'";
  return "null";
}

TEST(TemporalFields, DateFieldsOfDatesAndDatetimes) {
  // This Sunday closes ISO week 53 of 2020, so weekYear must differ from year.
  const DateValue d = ymd(2021, 1, 3);
  EXPECT_EQ(field(d, "year"), "2021");
  EXPECT_EQ(field(d, "quarter"), "1");
  EXPECT_EQ(field(d, "week"), "53");
  EXPECT_EQ(field(d, "weekYear"), "2020");
  EXPECT_EQ(field(d, "weekDay"), "7");
  EXPECT_EQ(field(d, "ordinalDay"), "3");
  EXPECT_EQ(field(d, "hour"), "none");
  EXPECT_EQ(field(d, "Year"), "none");  // case-sensitive

  // In a leap year March 31 is day 31 + 29 + 31 = 91 of its quarter. The sub-second fields are
  // cumulative: microsecond is 123456, not the middle group 456.
  const LocalDateTimeValue dt = ldt(2024, 3, 31, 13, 5, 7, 123'456'789);
  EXPECT_EQ(field(dt, "dayOfQuarter"), "91");
  EXPECT_EQ(field(dt, "millisecond"), "123");
  EXPECT_EQ(field(dt, "microsecond"), "123456");
  EXPECT_EQ(field(dt, "nanosecond"), "123456789");
  EXPECT_EQ(field(dt, "epochSeconds"), "none");
  EXPECT_EQ(field(dt, "offset"), "none");

  // December 31, 9999 is a Friday, so its ISO week runs on into year 10000. The outcome is an
  // error, not "none".
  EXPECT_EQ(field(ymd(9999, 12, 31), "week"), "error: invalid calendar date");
}

TEST(TemporalFields, ZoneFields) {
  // Local 00:30 at +01:00 is 23:30 UTC on the day before. The epoch fields use that instant, while
  // hour stays the local 0. Without a zone id, timezone falls back to the offset text.
  const ZonedDateTimeValue fixed{std::nullopt, ldt(2024, 1, 1, 0, 30), UtcOffsetValue{3600}};
  EXPECT_EQ(field(fixed, "epochSeconds"), "1704065400");
  EXPECT_EQ(field(fixed, "epochMillis"), "1704065400000");
  EXPECT_EQ(field(fixed, "timezone"), "'+01:00'");
  EXPECT_EQ(field(fixed, "offset"), "'+01:00'");
  EXPECT_EQ(field(fixed, "hour"), "0");

  const ZonedDateTimeValue named{"Europe/Paris", ldt(2024, 1, 1, 0, 30), UtcOffsetValue{3600}};
  EXPECT_EQ(field(named, "timezone"), "'Europe/Paris'");
  EXPECT_EQ(field(named, "offset"), "'+01:00'");

  const ZonedTimeValue india{testing::hms(12, 0), UtcOffsetValue{-(5 * 3600 + 30 * 60)}};
  EXPECT_EQ(field(india, "offsetMinutes"), "-330");
  EXPECT_EQ(field(india, "offsetSeconds"), "-19800");
  EXPECT_EQ(field(india, "timezone"), "'-05:30'");
  EXPECT_EQ(field(india, "year"), "none");
  // An offset below one minute gives 0 whole minutes, but its text must still show the seconds.
  const ZonedTimeValue tiny{testing::hms(12, 0), UtcOffsetValue{59}};
  EXPECT_EQ(field(tiny, "offsetMinutes"), "0");
  EXPECT_EQ(field(tiny, "offset"), "'+00:00:59'");
  const ZonedTimeValue utc{testing::hms(12, 0), UtcOffsetValue{0}};
  EXPECT_EQ(field(utc, "offset"), "'Z'");

  // An empty reference yields a field that is present and null. It is checked directly because the
  // field helper also says "null" for other value types it does not know.
  auto null_field = temporal_field(TemporalRef(), "year");
  ASSERT_TRUE(null_field.ok() && null_field->has_value());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(**null_field));
}

TEST(TemporalFields, DurationCalendarFieldsTruncateClockFieldsFloor) {
  struct Case {
    const char* duration;
    const char* name;
    const char* expected;
  };
  // Calendar parts truncate towards zero: -14 months is -1 year and -2 months. Clock parts round
  // down so that the remainder is not negative: -1.5 s is second -2 plus 500'000'000 ns, and -1 s
  // is hour -1, minute 59, second 59. Days are not turned into hours, so P1D has 0 hours.
  const Case cases[] = {
      {"P-14M", "years", "-1"},
      {"P-14M", "monthsOfYear", "-2"},
      {"P-14M", "quarters", "-4"},
      {"P-14M", "quartersOfYear", "0"},
      {"P-14M", "monthsOfQuarter", "-2"},
      {"P-15D", "weeks", "-2"},
      {"P-15D", "daysOfWeek", "-1"},
      {"PT-1.5S", "seconds", "-2"},
      {"PT-1.5S", "nanosecondsOfSecond", "500000000"},
      {"PT-1.5S", "millisecondsOfSecond", "500"},
      {"PT-1S", "seconds", "-1"},
      {"PT-1S", "minutes", "-1"},
      {"PT-1S", "minutesOfHour", "59"},
      {"PT-1S", "secondsOfMinute", "59"},
      {"PT-1S", "hours", "-1"},
      {"PT1H2M3.004005006S", "microsecondsOfSecond", "4005"},
      {"PT1H2M3.004005006S", "nanoseconds", "3723004005006"},
      {"PT1H2M3.004005006S", "milliseconds", "3723004"},
      {"P1D", "hours", "0"},
      {"P1D", "year", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(field(dur(c.duration), c.name), c.expected) << c.duration << " " << c.name;
  }
}

TEST(TemporalFields, DurationClockFieldBeyond64BitsFails) {
  // Two hundred billion hours in nanoseconds is far beyond 64 bits, while
  // the hours themselves still fit.
  auto d = duration_new(0, 0, 0, 0, 200'000'000'000, 0, 0, 0, 0, 0);
  // Building the duration must succeed; the overflow may show up only when a field is read as a
  // 64-bit integer.
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(field(*d, "hours"), "200000000000");
  EXPECT_EQ(field(*d, "nanoseconds"), "error: duration field outside supported range");
}

}  // namespace
}  // namespace nuxo::types
