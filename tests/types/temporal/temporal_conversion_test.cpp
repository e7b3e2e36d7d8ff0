/*
 * Exercises the routes that turn a single property, a piece of text or an epoch count into a
 * temporal value, and the lookup of kinds and units by name. Input values are built by the support
 * header's reader helpers, passed to the conversion, and the result is rendered by show as kind
 * plus text or as an error. One string comparison therefore catches a wrong kind as well as a
 * wrong value.
 */
#include "types/temporal/temporal_conversion.h"

#include <gtest/gtest.h>

#include "temporal_fn_test_support.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using K = TemporalKind;

// Going to a narrower kind keeps the local fields and drops the offset without shifting to UTC.
// 2020-01-15T23:30-05:00 is already January 16 in UTC, yet it must give date 2020-01-15. Going the
// other way, a value without an offset gets Z.
TEST(TemporalConversion, ConvertsByTargetKind) {
  struct Case {
    K kind;
    PropertyValue input;
    std::string expected;
  };
  // Null comes first because it passes through as null even for DateTimeFromEpoch, a kind that
  // refuses a date further down.
  const Case cases[] = {
      {K::Date, PropertyValue(), "null"},
      {K::Duration, PropertyValue(), "null"},
      {K::DateTimeFromEpoch, PropertyValue(), "null"},
      {K::Date, date_v("2020-01-15"), "date 2020-01-15"},
      {K::Date, localdatetime_v("2020-01-15T10:00"), "date 2020-01-15"},
      {K::Date, datetime_v("2020-01-15T23:30-05:00"), "date 2020-01-15"},
      {K::LocalTime, time_v("10:20+02:00"), "localtime 10:20"},
      {K::LocalTime, datetime_v("2020-01-15T23:30:01-05:00"), "localtime 23:30:01"},
      {K::Time, localtime_v("10:00"), "time 10:00Z"},
      {K::Time, localdatetime_v("2020-01-01T10:00"), "time 10:00Z"},
      {K::Time, datetime_v("2020-01-01T10:00+02:00"), "time 10:00+02:00"},
      {K::LocalDateTime, datetime_v("2020-01-01T10:00+02:00"), "localdatetime 2020-01-01T10:00"},
      {K::DateTime, localdatetime_v("2020-01-01T10:00"), "datetime 2020-01-01T10:00Z"},
      {K::DateTime, datetime_v("2020-07-01T10:00+02:00[Europe/Paris]"),
       "datetime 2020-07-01T10:00+02:00[Europe/Paris]"},
      {K::Duration, duration_v("P1DT2H"), "duration P1DT2H"},
      // Strings go through the kind's strict reader.
      {K::Date, PropertyValue("2020-01-15"), "date 2020-01-15"},
      {K::Time, PropertyValue("10:00:30.5-01:00"), "time 10:00:30.5-01:00"},
      {K::Duration, PropertyValue("PT90M"), "duration PT1H30M"},
      // Refusals name the target kind.
      {K::DateTime, date_v("2020-01-01"), "error: datetime() argument must be a string, localdatetime, or datetime"},
      {K::Date, localtime_v("10:00"), "error: date() argument must be a string, date, localdatetime, or datetime"},
      {K::Time, date_v("2020-01-01"),
       "error: time() argument must be a string, time, localtime, localdatetime, or datetime"},
      {K::LocalTime, PropertyValue(std::int64_t{3}),
       "error: localtime() argument must be a string, time, localtime, localdatetime, or datetime"},
      {K::LocalDateTime, PropertyValue(true),
       "error: localdatetime() argument must be a string, localdatetime, or datetime"},
      {K::Duration, date_v("2020-01-01"), "error: duration() argument must be a string or duration"},
      {K::DateTimeFromEpoch, date_v("2020-01-01"),
       "error: datetime.fromepoch() does not accept a single property argument"},
      {K::DateTimeFromEpochMillis, PropertyValue("0"),
       "error: datetime.fromepochmillis() does not accept a string argument"},
  };
  // The rendered input is the failure label, since the rows carry no name of their own.
  for (const Case& c : cases) EXPECT_EQ(show(convert_to_temporal_kind(c.kind, c.input)), c.expected) << show(c.input);
}

TEST(TemporalConversion, ParseFailureQuotesKindTextAndReason) {
  struct Case {
    K kind;
    std::string_view text;
    std::string reason;
  };
  // Where a reader has its own message, the row asks that reader for it, so rewording the message
  // does not break this test. The two missing-offset reasons are spelled out and therefore pinned.
  const Case cases[] = {
      {K::Date, "2020-13-01", parse_date("2020-13-01").error().message},
      {K::LocalTime, "25:00", parse_local_time("25:00").error().message},
      {K::Time, "10:00", "missing zone offset"},
      {K::LocalDateTime, " 2020-01-01T10:00", parse_local_datetime(" 2020-01-01T10:00").error().message},
      {K::DateTime, "2020-01-01T10:00", "missing datetime offset"},
      {K::Duration, "1D", parse_duration("1D").error().message},
  };
  for (const Case& c : cases) {
    // The whole message is rebuilt around the original text, so the leading space in the
    // LocalDateTime row must survive inside the quotes.
    const std::string expected = "error: invalid " + std::string(temporal_kind_name(c.kind)) + "() temporal literal '" +
                                 std::string(c.text) + "': " + c.reason;
    EXPECT_EQ(show(parse_temporal_text(c.kind, c.text)), expected);
  }
}

TEST(TemporalConversion, EpochConstructors) {
  struct Case {
    std::int64_t seconds, nanos;
    std::string expected;
  };
  // Nanoseconds count forward from the second, so -1 with 999'999'999 lies one nanosecond before
  // 1970. Three messages separate the refusals: a negative count or 2^32 fails first, 2^31 and
  // 2^32 - 1 pass that check but fail the next, and 1'000'000'000 gets as far as the epoch range
  // check.
  const Case cases[] = {
      {0, 500, "datetime 1970-01-01T00:00:00.0000005Z"},
      {-1, 999'999'999, "datetime 1969-12-31T23:59:59.999999999Z"},
      {1'600'000'000, 0, "datetime 2020-09-13T12:26:40Z"},
      {0, -1, "error: datetime.fromepoch() nanoseconds out of range"},
      {0, 4'294'967'296, "error: datetime.fromepoch() nanoseconds out of range"},
      {0, 4'294'967'295, "error: nanoseconds out of range"},
      {0, 2'147'483'648, "error: nanoseconds out of range"},
      {0, 1'000'000'000, "error: epoch datetime out of range"},
      {std::numeric_limits<std::int64_t>::max(), 0, "error: epoch datetime out of range"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(datetime_from_epoch_value(c.seconds, c.nanos)), c.expected) << c.seconds << " " << c.nanos;

  // A negative count has to round down to the second: -1 ms becomes second -1 plus 999 ms, not
  // second 0 minus 1 ms.
  EXPECT_EQ(show(datetime_from_epoch_millis_value(-1)), "datetime 1969-12-31T23:59:59.999Z");
  // The lowest 64-bit millisecond count lies about 292 million years before 1970, far outside the
  // calendar, and must come back as an error.
  EXPECT_EQ(show(datetime_from_epoch_millis_value(std::numeric_limits<std::int64_t>::min())),
            "error: epoch datetime out of range");
}

TEST(TemporalKindNames, MatchWholeNameIgnoringAsciiCase) {
  EXPECT_EQ(temporal_kind_from_name("DATETIME.FromEpochMillis"), K::DateTimeFromEpochMillis);
  EXPECT_EQ(temporal_kind_from_name("LocalTime"), K::LocalTime);
  // One extra letter here and a trailing space in the next check must both miss, so neither prefix
  // matching nor trimming is allowed.
  EXPECT_EQ(temporal_kind_from_name("dates"), std::nullopt);
  EXPECT_EQ(temporal_kind_from_name("datetime.fromepoch "), std::nullopt);
  // The cast relies on the kinds being numbered 0 to 7 without gaps. A new kind needs a higher
  // bound here, or its name goes untested.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(temporal_kind_from_name(temporal_kind_name(static_cast<K>(i))), static_cast<K>(i));
  EXPECT_EQ(duration_between_unit_from_name("duration.inmonths"), DurationBetweenUnit::Months);
  EXPECT_EQ(duration_between_unit_from_name("Duration.InSeconds"), DurationBetweenUnit::Seconds);
  EXPECT_EQ(duration_between_unit_from_name("duration.weeks"), std::nullopt);
}

}  // namespace
}  // namespace nuxo::types
