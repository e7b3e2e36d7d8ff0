/*
 * Builds temporal values from maps of named fields, as a constructor call with a map argument
 * would, and checks the result or the exact refusal. Each row passes its entries through
 * fields_of, which converts them in the order given, then through temporal_from_fields, and show
 * renders the outcome. The tables cover defaults for absent fields, overriding parts of a base
 * value, zone handling and the order in which bad fields are reported. A last test pins how
 * property types map to field values, the step that the other tests rely on.
 */
#include "types/temporal/temporal_from_fields.h"

#include <gtest/gtest.h>

#include <limits>

#include "temporal_fn_test_support.h"
#include "temporal_test_support.h"
#include "types/temporal/calendar.h"
#include "types/temporal/duration.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using K = TemporalKind;
using Entries = std::vector<std::pair<std::string, PropertyValue>>;

// One row: the target kind, the map entries and the rendered outcome. The entries are a list of
// pairs, not a map, so a row can repeat a key and fix the order.
struct Case {
  K kind;
  Entries entries;
  std::string expected;
};

void run_cases(const std::vector<Case>& cases) {
  // Rows have no label, so a failure reports the index, counted from 0 within the table passed in.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // fields_of takes its list by value, so it works on a copy and the const table stays intact.
    const auto fields = fields_of(cases[i].entries);
    EXPECT_EQ(show(temporal_from_fields(cases[i].kind, fields)), cases[i].expected) << "case " << i;
  }
}

// Keys match in any ASCII case, unknown keys such as foo are ignored, and the first of two equal
// keys wins. Parts that are left out fall back to the first month, day or weekday, but year is
// required unless a base date supplies it.
TEST(TemporalFromFields, DateForms) {
  // The base supplies whatever the other fields leave open. Week 10 keeps its Sunday and gives
  // 2020-03-08. It is day 30 + 17 = 47 of its quarter, so quarter 1 gives day 47 from January 1,
  // which is 2020-02-16.
  const PropertyValue d = date_v("2020-05-17");  // a Sunday in ISO week 20 of 2020
  // A base that is a datetime contributes its local date: 2020-05-17T23:00-05:00 counts as May 17
  // although UTC is already on May 18. Quarter 2 has 91 days, so dayOfQuarter 91 is June 30 and 92
  // is refused. For numbers, the type is checked first, then the integer width, then the meaning:
  // month 1.0 is not an integer, month -1 does not fit u8, and day 30 in February fails as a
  // calendar date.
  run_cases({
      {K::Date, {{"YEAR", int_v(2020)}, {"Month", int_v(2)}}, "date 2020-02-01"},
      {K::Date, {{"year", int_v(2020)}, {"foo", int_v(1)}}, "date 2020-01-01"},
      {K::Date, {{"year", int_v(2020)}, {"year", int_v(1999)}}, "date 2020-01-01"},
      {K::Date, {{"year", int_v(2021)}, {"week", int_v(1)}}, "date 2021-01-04"},
      {K::Date, {{"year", int_v(2021)}, {"week", int_v(1)}, {"dayOfWeek", int_v(7)}}, "date 2021-01-10"},
      {K::Date, {{"date", d}, {"week", int_v(10)}}, "date 2020-03-08"},
      // 2021-01-02 is the Saturday of week 53 of ISO year 2020.
      {K::Date, {{"date", date_v("2021-01-02")}, {"week", int_v(1)}}, "date 2020-01-04"},
      {K::Date, {{"year", int_v(2020)}, {"ordinalDay", int_v(366)}}, "date 2020-12-31"},
      {K::Date, {{"year", int_v(2020)}, {"quarter", int_v(2)}}, "date 2020-04-01"},
      {K::Date, {{"year", int_v(2020)}, {"quarter", int_v(2)}, {"dayOfQuarter", int_v(91)}}, "date 2020-06-30"},
      {K::Date, {{"date", d}, {"quarter", int_v(1)}}, "date 2020-02-16"},
      {K::Date, {{"date", d}, {"day", int_v(1)}}, "date 2020-05-01"},
      {K::Date, {{"date", datetime_v("2020-05-17T23:00-05:00")}, {"year", int_v(1999)}}, "date 1999-05-17"},
      // Refusals, in read order.
      {K::Date, {}, "error: temporal constructor missing required field 'year'"},
      {K::Date, {{"month", int_v(3)}}, "error: temporal constructor missing required field 'year'"},
      {K::Date, {{"week", int_v(3)}}, "error: temporal constructor missing required field 'year'"},
      {K::Date, {{"year", int_v(2020)}, {"month", int_v(-1)}},
       "error: temporal constructor field 'month' is outside u8 range"},
      {K::Date, {{"year", int_v(2020)}, {"month", PropertyValue(1.0)}},
       "error: temporal constructor field 'month' must be an integer"},
      {K::Date, {{"year", PropertyValue()}}, "error: temporal constructor field 'year' must be an integer"},
      {K::Date, {{"year", int_v(1LL << 31)}}, "error: temporal constructor field 'year' is outside i32 range"},
      {K::Date, {{"year", int_v(40000)}}, "error: year must be in -9999..=9999"},
      {K::Date, {{"year", int_v(10000)}}, "error: invalid calendar date"},
      {K::Date, {{"year", int_v(2020)}, {"month", int_v(2)}, {"day", int_v(30)}}, "error: invalid calendar date"},
      {K::Date, {{"year", int_v(2020)}, {"quarter", int_v(2)}, {"dayOfQuarter", int_v(92)}},
       "error: dayOfQuarter must be valid for quarter"},
      {K::Date, {{"year", int_v(2020)}, {"quarter", int_v(5)}}, "error: quarter must be in 1..=4"},
      {K::Date, {{"year", int_v(2020)}, {"ordinalDay", int_v(70000)}},
       "error: temporal constructor field 'ordinalDay' is outside u16 range"},
      {K::Date, {{"year", int_v(2019)}, {"ordinalDay", int_v(366)}}, "error: ordinalDay must be valid for year"},
      {K::Date, {{"year", int_v(2020)}, {"week", int_v(54)}}, "error: week must be in 1..=53"},
      {K::Date, {{"year", int_v(2021)}, {"week", int_v(53)}}, "error: invalid ISO week date"},
      {K::Date, {{"year", int_v(2020)}, {"week", int_v(1)}, {"dayOfWeek", int_v(8)}},
       "error: dayOfWeek must be in 1..=7"},
      {K::Date, {{"date", localtime_v("10:00")}}, "error: temporal constructor field 'date' must be a date or datetime"},
      // week is read before a bad year, year before a bad dayOfWeek.
      {K::Date, {{"week", PropertyValue("x")}, {"year", PropertyValue("y")}},
       "error: temporal constructor field 'week' must be an integer"},
      {K::Date, {{"week", int_v(1)}, {"year", PropertyValue("y")}, {"dayOfWeek", PropertyValue("z")}},
       "error: temporal constructor field 'year' must be an integer"},
  });
}

// LocalTime needs an hour or a base time. A Time built from plain fields without a timezone gets
// Z, and its timezone must be an offset: a region id is refused, since a time alone has no date to
// resolve it with.
TEST(TemporalFromFields, TimeForms) {
  // The fraction has three different groups of three digits, so a row shows which group an
  // override replaced. Millisecond 5 changes 123 to 005 and leaves 456789 alone, and a new second
  // leaves the whole fraction alone.
  const PropertyValue t = localtime_v("10:20:30.123456789");
  // Sub-second fields add up in nanoseconds: 1 ms and 2 ns give 1'000'002. 999 ms, 999 us and 1000
  // ns reach exactly 1'000'000'000, one too many for a second, while 4295 ms is 4'295'000'000 and
  // no longer fits u32. With an offset already in the base, a timezone shifts the clock:
  // 10:00+01:00 becomes 11:00+02:00, and 23:30Z wraps past midnight to 00:30+01:00. A base without
  // one keeps its clock and just receives the offset.
  run_cases({
      {K::LocalTime, {{"hour", int_v(10)}, {"minute", int_v(30)}}, "localtime 10:30"},
      {K::LocalTime, {{"time", t}, {"millisecond", int_v(5)}}, "localtime 10:20:30.005456789"},
      {K::LocalTime, {{"time", t}, {"second", int_v(1)}}, "localtime 10:20:01.123456789"},
      {K::LocalTime, {{"time", time_v("10:20+05:00")}, {"hour", int_v(1)}}, "localtime 01:20"},
      {K::LocalTime, {{"hour", int_v(1)}, {"millisecond", int_v(1)}, {"nanosecond", int_v(2)}},
       "localtime 01:00:00.001000002"},
      {K::LocalTime, {{"minute", int_v(5)}}, "error: temporal constructor missing required field 'hour'"},
      {K::LocalTime, {{"hour", int_v(24)}}, "error: invalid wall clock time"},
      {K::LocalTime, {{"hour", int_v(1)}, {"millisecond", int_v(999)}, {"microsecond", int_v(999)},
                      {"nanosecond", int_v(1000)}},
       "error: " + error_of(time_from_hms_nanos(1, 0, 0, 1'000'000'000))},
      {K::LocalTime, {{"hour", int_v(1)}, {"millisecond", int_v(4295)}},
       "error: temporal constructor fractional second is outside u32 range"},
      {K::LocalTime, {{"hour", int_v(1)}, {"nanosecond", int_v(1LL << 32)}},
       "error: temporal constructor field 'nanosecond' is outside u32 range"},
      {K::LocalTime, {{"time", date_v("2020-01-01")}},
       "error: temporal constructor field 'time' must be a time or datetime"},
      {K::Time, {{"hour", int_v(10)}, {"timezone", PropertyValue("+02:00")}}, "time 10:00+02:00"},
      {K::Time, {{"hour", int_v(10)}}, "time 10:00Z"},
      {K::Time, {{"time", time_v("10:00+01:00")}}, "time 10:00+01:00"},
      {K::Time, {{"time", time_v("10:00+01:00")}, {"timezone", PropertyValue("+02:00")}}, "time 11:00+02:00"},
      {K::Time, {{"time", time_v("23:30+00:00")}, {"timezone", PropertyValue("+01:00")}}, "time 00:30+01:00"},
      {K::Time, {{"time", localtime_v("23:30")}, {"timezone", PropertyValue("+01:00")}}, "time 23:30+01:00"},
      {K::Time, {{"time", datetime_v("2020-07-01T10:00+02:00[Europe/Paris]")}}, "time 10:00+02:00"},
      {K::Time, {{"hour", int_v(10)}, {"timezone", PropertyValue("Europe/Paris")}},
       "error: " + parse_utc_offset("Europe/Paris").error().message},
      {K::Time, {{"hour", int_v(10)}, {"timezone", int_v(2)}},
       "error: temporal constructor field 'timezone' must be a string"},
  });
}

TEST(TemporalFromFields, DateTimeFormsAndZones) {
  // Inside this test the name hides the ldt builder from the support header.
  const PropertyValue ldt = localdatetime_v("2020-01-01T10:00");
  // A summer value at +02:00. Moving it to January must change the offset to +01:00, which shows
  // that the zone is resolved again instead of the offset being copied.
  const PropertyValue paris = datetime_v("2020-07-01T10:00+02:00[Europe/Paris]");
  // Separate parts override the base datetime: a time replaces its clock, and a second then
  // replaces part of that time. Unlike LocalTime, a datetime accepts a minute without an hour and
  // takes hour 0. On 2020-10-25 Paris passes 02:30 twice, first at +02:00 and then at +01:00; an
  // unchanged base must keep the later one, while moving it to the 24th leaves +02:00 as the sole
  // choice. A timezone keeps the wall clock of a local base but keeps the instant of a zoned one,
  // so 12:00+05:00 with Z gives 07:00Z.
  run_cases({
      {K::LocalDateTime, {{"year", int_v(2020)}, {"minute", int_v(5)}}, "localdatetime 2020-01-01T00:05"},
      {K::LocalDateTime, {{"datetime", paris}, {"day", int_v(2)}}, "localdatetime 2020-07-02T10:00"},
      {K::LocalDateTime, {{"datetime", ldt}, {"time", localtime_v("08:15")}}, "localdatetime 2020-01-01T08:15"},
      {K::LocalDateTime, {{"date", date_v("2021-03-04")}, {"time", localtime_v("08:15")}, {"second", int_v(9)}},
       "localdatetime 2021-03-04T08:15:09"},
      {K::LocalDateTime, {{"datetime", date_v("2020-01-01")}},
       "error: temporal constructor field 'datetime' must be a localdatetime or datetime"},
      {K::LocalDateTime, {{"hour", int_v(3)}}, "error: temporal constructor missing required field 'year'"},
      {K::DateTime, {{"year", int_v(2020)}, {"month", int_v(1)}, {"day", int_v(1)}}, "datetime 2020-01-01T00:00Z"},
      {K::DateTime, {{"year", int_v(2020)}, {"timezone", PropertyValue("-03:30")}}, "datetime 2020-01-01T00:00-03:30"},
      {K::DateTime, {{"year", int_v(2020)}, {"month", int_v(7)}, {"timezone", PropertyValue("Europe/Paris")}},
       "datetime 2020-07-01T00:00+02:00[Europe/Paris]"},
      {K::DateTime, {{"datetime", ldt}, {"timezone", PropertyValue("Europe/Paris")}},
       "datetime 2020-01-01T10:00+01:00[Europe/Paris]"},
      // A zoned base keeps its zone, re-resolved for the changed local time.
      {K::DateTime, {{"datetime", paris}}, "datetime 2020-07-01T10:00+02:00[Europe/Paris]"},
      {K::DateTime, {{"datetime", paris}, {"month", int_v(1)}}, "datetime 2020-01-01T10:00+01:00[Europe/Paris]"},
      {K::DateTime, {{"datetime", datetime_v("2020-01-01T10:00+05:00")}, {"hour", int_v(1)}},
       "datetime 2020-01-01T01:00+05:00"},
      {K::DateTime, {{"datetime", datetime_v("2020-10-25T02:30+01:00[Europe/Paris]")}},
       "datetime 2020-10-25T02:30+01:00[Europe/Paris]"},
      {K::DateTime, {{"datetime", datetime_v("2020-10-25T02:30+01:00[Europe/Paris]")}, {"day", int_v(24)}},
       "datetime 2020-10-24T02:30+02:00[Europe/Paris]"},
      // A timezone with a zoned base converts the instant.
      {K::DateTime, {{"datetime", paris}, {"timezone", PropertyValue("Z")}}, "datetime 2020-07-01T08:00Z"},
      {K::DateTime, {{"datetime", paris}, {"timezone", PropertyValue("America/New_York")}},
       "datetime 2020-07-01T04:00-04:00[America/New_York]"},
      // The time component's zone comes before the datetime component's.
      {K::DateTime, {{"datetime", paris}, {"time", time_v("12:00+05:00")}, {"timezone", PropertyValue("Z")}},
       "datetime 2020-07-01T07:00Z"},
      {K::DateTime, {{"date", date_v("2020-01-01")}, {"time", time_v("12:00+05:00")}},
       "datetime 2020-01-01T12:00+05:00"},
      {K::DateTime, {{"year", int_v(2020)}, {"timezone", PropertyValue("Nowhere/Atlantis")}},
       "error: invalid zone id or local datetime"},
      {K::DateTime, {{"datetime", paris}, {"timezone", PropertyValue("Nowhere/Atlantis")}},
       "error: invalid zone id"},
  });
}

// Durations have no required field, so an empty map is zero. The two epoch kinds refuse a map
// whatever it holds, even an empty one.
TEST(TemporalFromFields, DurationsAndEpochKinds) {
  // The fractional part of a day moves to the clock: 1.5 days is one day and 12 hours. The row
  // with mixed signs takes its expected text from duration_new, where years come first, weeks
  // third and nanoseconds last, so it checks the field mapping and not the formatting.
  run_cases({
      {K::Duration, {{"days", int_v(1)}, {"hours", int_v(12)}}, "duration P1DT12H"},
      {K::Duration, {{"days", PropertyValue(1.5)}}, "duration P1DT12H"},
      {K::Duration, {{"Years", int_v(1)}, {"weeks", int_v(2)}, {"nanoseconds", int_v(-5)}},
       "duration " + format_duration(must(duration_new(1, 0, 2, 0, 0, 0, 0, 0, 0, -5), "duration"))},
      {K::Duration, {}, "duration PT0S"},
      {K::Duration, {{"days", PropertyValue("x")}}, "error: temporal constructor field 'days' must be numeric"},
      {K::Duration, {{"hours", PropertyValue(std::numeric_limits<double>::infinity())}},
       "error: duration field must be finite"},
      {K::DateTimeFromEpoch, {{"seconds", int_v(1)}}, "error: datetime.fromepoch() does not accept a map argument"},
      {K::DateTimeFromEpochMillis, {}, "error: datetime.fromepochmillis() does not accept a map argument"},
  });
}

// Pins the position of each alternative in the field value variant. Reordering the variant breaks
// this test even when the values still convert.
TEST(TemporalFromFields, FieldValuesFromProperties) {
  const PropertyValue cases[] = {PropertyValue(),       PropertyValue(true), int_v(4),
                                 PropertyValue(2.5),    PropertyValue("x"),  date_v("2020-01-01"),
                                 localtime_v("10:00"),  time_v("10:00Z"),    localdatetime_v("2020-01-01T10:00"),
                                 datetime_v("2020-01-01T10:00Z"),           duration_v("P1D")};
  // Matched to the inputs by position. The loop is bounded by the inputs alone, so a new input
  // needs a code here too, or the read runs past the end. The last code is 1 again: a duration
  // lands on the same alternative as a boolean.
  const std::size_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1};
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(field_value_from_property(cases[i]).index(), codes[i]) << show(cases[i]);
}

}  // namespace
}  // namespace nuxo::types
