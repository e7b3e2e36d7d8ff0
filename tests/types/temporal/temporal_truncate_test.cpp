/*
 * Checks how temporal values are cut down to a unit, and how fields are then applied on top, by
 * comparing printed text. The tables go through truncated(), which turns a value, a routine's
 * error or a refused call into one string, so the same EXPECT_EQ covers success and failure. That
 * string begins with the kind of the result, so a value of the wrong kind fails even if its digits
 * match. The tests share no state and can run in any order.
 */
#include "types/temporal/temporal_truncate.h"

#include <gtest/gtest.h>

#include "temporal_fn_test_support.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using K = TemporalKind;
using U = TruncateUnit;
using Entries = std::vector<std::pair<std::string, PropertyValue>>;

// "refused: " marks a refusal of the call itself, "error: " a routine's.
std::string truncated(K kind, U unit, const PropertyValue& input, const Entries& entries = {}) {
  const auto fields = fields_of(entries);
  auto r = truncate_temporal(kind, unit, input, fields);
  // The parentheses settle the prefix before the message is appended. Without them + binds tighter
  // than ?:, and a refusal would come back as the bare prefix with its message lost.
  if (!r) return (r.error().call_refused ? "refused: " : "error: ") + r.error().message;
  return show(*r);
}

TEST(TemporalTruncate, DateUnits) {
  struct Case {
    U unit;
    std::string_view date;
    std::string expected;
  };
  // Years round toward the past, not toward zero: year -1 falls in the millennium starting at
  // -1000, and -9999 would need year -10000, which is no valid date. Week years follow ISO weeks:
  // 2021-01-02 is a Saturday in week 53 of 2020, whose first Monday is 2019-12-30, while
  // 2021-01-04 is itself the first Monday of 2021. Weeks start on Monday, so Sunday 2020-05-17
  // goes back to 2020-05-11.
  const Case cases[] = {
      {U::Millennium, "2020-05-17", "date 2000-01-01"},
      {U::Millennium, "-000001-05-17", "date -001000-01-01"},
      {U::Millennium, "-009999-05-17", "error: invalid calendar date"},
      {U::Century, "1999-12-31", "date 1900-01-01"},
      {U::Century, "-000050-01-01", "date -000100-01-01"},
      {U::Decade, "2019-06-01", "date 2010-01-01"},
      {U::Year, "2019-06-01", "date 2019-01-01"},
      {U::WeekYear, "2021-01-02", "date 2019-12-30"},
      {U::WeekYear, "2020-12-31", "date 2019-12-30"},
      {U::WeekYear, "2021-01-04", "date 2021-01-04"},
      {U::Quarter, "2020-05-17", "date 2020-04-01"},
      {U::Quarter, "2020-12-31", "date 2020-10-01"},
      {U::Month, "2020-05-17", "date 2020-05-01"},
      {U::Week, "2020-05-17", "date 2020-05-11"},
      {U::Week, "2020-05-11", "date 2020-05-11"},
      {U::Day, "2020-05-17", "date 2020-05-17"},
      {U::Hour, "2020-05-17", "error: date.truncate() unit must be a date unit"},
      {U::Microsecond, "2020-05-17", "error: date.truncate() unit must be a date unit"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncated(K::Date, c.unit, date_v(c.date)), c.expected) << c.date;
}

TEST(TemporalTruncate, TimeUnits) {
  // Nine fraction digits leave something to drop at each sub-second unit: millisecond keeps .123
  // and microsecond keeps .123456.
  const PropertyValue t = localtime_v("10:20:30.123456789");
  struct Case {
    U unit;
    std::string expected;
  };
  // Day is the one date unit tried here that a time accepts, and it gives midnight. Month and week
  // are errors.
  const Case cases[] = {
      {U::Day, "localtime 00:00"},
      {U::Hour, "localtime 10:00"},
      {U::Minute, "localtime 10:20"},
      {U::Second, "localtime 10:20:30"},
      {U::Millisecond, "localtime 10:20:30.123"},
      {U::Microsecond, "localtime 10:20:30.123456"},
      {U::Month, "error: time truncate unit must be day or a time unit"},
      {U::Week, "error: time truncate unit must be day or a time unit"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncated(K::LocalTime, c.unit, t), c.expected);
}

TEST(TemporalTruncate, FieldsAdjustTheTruncatedValue) {
  const PropertyValue d = date_v("2020-05-17");
  const PropertyValue ldt = localdatetime_v("2020-05-17T10:20:30");
  // Truncation comes first: the week starts on Monday 2020-05-11, and weekday 3 of that week is
  // Wednesday the 13th.
  EXPECT_EQ(truncated(K::Date, U::Week, d, {{"dayOfWeek", int_v(3)}}), "date 2020-05-13");
  EXPECT_EQ(truncated(K::Date, U::Month, d, {{"day", int_v(15)}}), "date 2020-05-15");
  // The weekday takes effect before the month. The year starts on Wednesday 2020-01-01, the Sunday
  // of that week is 2020-01-05, and month 3 then gives 2020-03-05. The other order would give
  // 2020-03-01, itself a Sunday.
  EXPECT_EQ(truncated(K::Date, U::Year, d, {{"dayOfWeek", int_v(7)}, {"month", int_v(3)}}), "date 2020-03-05");
  EXPECT_EQ(truncated(K::Date, U::Month, d, {{"dayOfWeek", int_v(0)}}), "error: dayOfWeek must be in 1..=7");
  EXPECT_EQ(truncated(K::Date, U::Month, d, {{"day", PropertyValue("x")}}),
            "error: temporal constructor field 'day' must be an integer");
  EXPECT_EQ(truncated(K::LocalTime, U::Hour, localtime_v("10:20:30.5"), {{"second", int_v(7)}}), "localtime 10:00:07");
  EXPECT_EQ(truncated(K::LocalDateTime, U::Hour, ldt, {{"minute", int_v(5)}}), "localdatetime 2020-05-17T10:05");
  EXPECT_EQ(truncated(K::LocalDateTime, U::Month, ldt), "localdatetime 2020-05-01T00:00");
  // A field may be coarser than the unit: truncating to the day leaves the 17th at 00:00, then day
  // 1 moves the date back as hour 23 sets the time.
  EXPECT_EQ(truncated(K::LocalDateTime, U::Day, ldt, {{"hour", int_v(23)}, {"day", int_v(1)}}),
            "localdatetime 2020-05-01T23:00");
  // Hour 24 is an error and does not roll over to the next day.
  EXPECT_EQ(truncated(K::LocalDateTime, U::Second, ldt, {{"hour", int_v(24)}}), "error: invalid wall clock time");
}

TEST(TemporalTruncate, InputsAndZones) {
  const PropertyValue paris = datetime_v("2020-07-01T10:20+02:00[Europe/Paris]");
  struct Case {
    K kind;
    U unit;
    PropertyValue input;
    Entries fields;
    std::string expected;
  };
  // Truncation works on the wall clock at the value's own offset, so the Paris input gives 10:00
  // and not the 08:00 of UTC. Inputs without an offset get Z unless a timezone field is given. A
  // named zone works out its offset again for the new date: moving July to January turns +02:00
  // into +01:00. The last row shows that a null input gives null even for a kind that is refused
  // with a real value.
  const Case cases[] = {
      {K::Date, U::Month, datetime_v("2020-05-17T23:00-05:00"), {}, "date 2020-05-01"},
      {K::Date, U::Day, localtime_v("10:00"), {},
       "refused: date.truncate() input must be a date, localdatetime, or datetime"},
      {K::LocalTime, U::Hour, paris, {}, "localtime 10:00"},
      {K::LocalTime, U::Hour, date_v("2020-01-01"), {},
       "error: time truncate input must be a time, localtime, localdatetime, or datetime"},
      {K::Time, U::Hour, time_v("10:20+02:00"), {}, "time 10:00+02:00"},
      {K::Time, U::Hour, localtime_v("10:20"), {}, "time 10:00Z"},
      {K::Time, U::Hour, paris, {}, "time 10:00+02:00"},
      // The timezone labels the truncated time; it does not move it.
      {K::Time, U::Hour, time_v("10:20+02:00"), {{"timezone", PropertyValue("-05:00")}}, "time 10:00-05:00"},
      {K::Time, U::Hour, time_v("10:20+02:00"), {{"timezone", PropertyValue(std::int64_t{1})}},
       "error: temporal constructor field 'timezone' must be a string"},
      {K::DateTime, U::Day, date_v("2020-05-17"), {}, "datetime 2020-05-17T00:00Z"},
      {K::DateTime, U::Hour, datetime_v("2020-05-17T10:20+05:00"), {}, "datetime 2020-05-17T10:00+05:00"},
      {K::DateTime, U::Month, paris, {{"month", int_v(1)}}, "datetime 2020-01-01T00:00+01:00[Europe/Paris]"},
      {K::DateTime, U::Hour, paris, {{"timezone", PropertyValue("+09:00")}}, "datetime 2020-07-01T10:00+09:00"},
      {K::DateTime, U::Hour, localdatetime_v("2020-07-01T10:20"), {{"timezone", PropertyValue("America/New_York")}},
       "datetime 2020-07-01T10:00-04:00[America/New_York]"},
      {K::LocalDateTime, U::Hour, paris, {}, "localdatetime 2020-07-01T10:00"},
      {K::LocalDateTime, U::Hour, localtime_v("10:00"), {},
       "error: datetime truncate input must be a date, localdatetime, or datetime"},
      {K::Duration, U::Day, duration_v("P1D"), {}, "refused: duration.truncate() is not a temporal truncate function"},
      {K::DateTimeFromEpoch, U::Day, date_v("2020-01-01"), {},
       "refused: datetime.fromepoch.truncate() is not a temporal truncate function"},
      {K::Duration, U::Day, PropertyValue(), {}, "null"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(truncated(c.kind, c.unit, c.input, c.fields), c.expected) << show(c.input);
}

// Letter case is ignored, but the rest of the name must match exactly, so a plural is no unit.
// Microsecond is accepted while nanosecond gives nullopt.
TEST(TemporalTruncate, UnitNames) {
  EXPECT_EQ(truncate_unit_from_name("Month"), U::Month);
  EXPECT_EQ(truncate_unit_from_name("WEEKYEAR"), U::WeekYear);
  EXPECT_EQ(truncate_unit_from_name("microsecond"), U::Microsecond);
  EXPECT_EQ(truncate_unit_from_name("nanosecond"), std::nullopt);
  EXPECT_EQ(truncate_unit_from_name("months"), std::nullopt);
}

}  // namespace
}  // namespace nuxo::types
