/*
 * Checks the distance between two temporal values in a chosen unit, then the date helpers beneath
 * it. Property values are first turned into operands, the pair is measured, and the duration is
 * compared as text. Errors take the same path as strings, so one table can hold both outcomes. The
 * tests at the end call the month and checked-number helpers directly, where their refusals can be
 * seen.
 */
#include "types/temporal/duration_between.h"

#include <gtest/gtest.h>

#include "temporal_fn_test_support.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using B = DurationBetweenUnit;

// The left operand is converted before the right, so when both are unusable the left one's error
// is reported. The "error: " prefix keeps a failure from matching a formatted duration.
std::string between(B unit, const PropertyValue& a, const PropertyValue& b) {
  auto lhs = duration_operand_from_value(a);
  if (!lhs) return "error: " + lhs.error();
  auto rhs = duration_operand_from_value(b);
  if (!rhs) return "error: " + rhs.error();
  auto d = duration_between_values(unit, *lhs, *rhs);
  if (!d) return "error: " + d.error();
  return format_duration(*d);
}

TEST(DurationBetween, UnitsOverDatedAndUndatedOperands) {
  struct Case {
    B unit;
    PropertyValue a, b;
    std::string expected;
  };
  // Whole months are taken first and clamp to the month's end: January 31 plus one month is
  // February 29, and one more day reaches March 1, giving P1M1D. Backwards, March 1 less a month
  // is February 1, and one day less is January 31. Months counts completed months, so January 31
  // to February 28, 2020 gives zero. With offsets, the second value is read at the first one's:
  // 2020-02-01T00:00+02:00 is January 31, 23:00 at +01:00, an hour short of a month.
  const Case cases[] = {
      {B::Between, date_v("2020-01-31"), date_v("2020-03-01"), "P1M1D"},
      {B::Between, date_v("2020-03-01"), date_v("2020-01-31"), "P-1M-1D"},
      {B::Between, date_v("2019-01-01"), date_v("2020-03-04"), "P1Y2M3D"},
      {B::Between, localdatetime_v("2020-01-01T10:00"), localdatetime_v("2020-01-02T09:59:59.5"),
       "PT23H59M59.5S"},
      {B::Between, localdatetime_v("2020-01-02T09:00"), localdatetime_v("2020-01-01T10:00:00.25"),
       "PT-22H-59M-59.75S"},
      {B::Between, localtime_v("10:00"), localtime_v("12:30:15"), "PT2H30M15S"},
      {B::Months, localtime_v("10:00"), localtime_v("12:30:15"), "PT0S"},
      {B::Days, localtime_v("10:00"), localtime_v("12:30:15"), "PT0S"},
      {B::Seconds, localtime_v("10:00"), localtime_v("12:30:15"), "PT2H30M15S"},
      // The time borrows the date: 2020-01-02T23:00 to 2020-01-02T00:00.
      {B::Between, localtime_v("23:00"), date_v("2020-01-02"), "PT-23H"},
      {B::Days, datetime_v("2020-01-01T23:00Z"), datetime_v("2020-01-02T22:00Z"), "PT0S"},
      {B::Seconds, datetime_v("2020-01-01T23:00Z"), datetime_v("2020-01-02T22:00Z"), "PT23H"},
      {B::Days, date_v("2020-01-01"), date_v("2021-01-01"), "P366D"},
      // The zoneless operand is measured in the other's zone.
      {B::Between, localdatetime_v("2020-01-01T00:00"), datetime_v("2020-01-01T00:00+02:00"), "PT0S"},
      {B::Between, time_v("10:00+02:00"), localtime_v("10:00"), "PT0S"},
      {B::Between, time_v("10:00+02:00"), time_v("10:00Z"), "PT2H"},
      {B::Months, date_v("2020-01-31"), date_v("2020-02-29"), "P1M"},
      {B::Months, date_v("2020-01-31"), date_v("2020-02-28"), "PT0S"},
      {B::Months, date_v("2020-03-31"), date_v("2020-02-29"), "P-1M"},
      {B::Months, datetime_v("2020-01-01T00:00+01:00"), datetime_v("2020-02-01T00:00+02:00"), "PT0S"},
      // Across a change of offset the month shift is read in the zone again.
      {B::Between, datetime_v("2020-01-15T10:00+01:00[Europe/Paris]"),
       datetime_v("2020-07-15T10:00+02:00[Europe/Paris]"), "P6M"},
      {B::Between, datetime_v("2020-03-28T12:00+01:00[Europe/Paris]"),
       datetime_v("2020-03-29T12:00+02:00[Europe/Paris]"), "PT23H"},
      // The second 02:30 of a fold keeps its own offset.
      {B::Seconds, datetime_v("2020-10-25T02:30+02:00[Europe/Paris]"),
       datetime_v("2020-10-25T02:30+01:00[Europe/Paris]"), "PT1H"},
      {B::Months, localtime_v("10:00"), date_v("2020-01-01"), "PT0S"},
      {B::Between, PropertyValue(std::int64_t{1}), date_v("2020-01-01"),
       "error: duration between arguments must be temporal values"},
      {B::Between, date_v("2020-01-01"), duration_v("P1D"), "error: duration between arguments must be temporal values"},
      {B::Between, date_v("2020-01-01"), PropertyValue(), "error: duration between arguments must be temporal values"},
  };
  for (const Case& c : cases) EXPECT_EQ(between(c.unit, c.a, c.b), c.expected) << show(c.a) << " .. " << show(c.b);
}

// The direct call refuses an operand without a date, whereas the Months row above for the same
// pair of a time and a date yields PT0S.
TEST(DurationBetween, MonthsNeedDates) {
  auto t = duration_operand_from_value(localtime_v("10:00"));
  auto d = duration_operand_from_value(date_v("2020-01-01"));
  // Both results are dereferenced below, so the test has to stop here if either conversion failed.
  ASSERT_TRUE(t.ok() && d.ok());
  auto m = months_between(*t, *d);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), "duration.inMonths() requires date values");
}

TEST(DurationBetween, DateHelpers) {
  struct Case {
    OperandDate date;
    std::int64_t months;
    std::string expected;  // "y-m-d" or the error
  };
  // Month shifts carry into the year by floor, so January of year 0 less one month is December of
  // year -1. The largest 64-bit count is 12 * 768614336404564650 + 7, which moves January 2020 to
  // month 8 of year 768614336404566670. Only when the year itself leaves 64 bits is the shift
  // refused, as in the last row.
  const Case cases[] = {
      {{2024, 1, 31}, 1, "2024-2-29"},
      {{2023, 1, 31}, 1, "2023-2-28"},
      {{2020, 3, 15}, -3, "2019-12-15"},
      {{0, 1, 1}, -1, "-1-12-1"},
      {{2020, 1, 1}, std::numeric_limits<std::int64_t>::max(), "768614336404566670-8-1"},
      {{std::numeric_limits<std::int64_t>::max(), 12, 1}, 1, "duration field outside supported range"},
  };
  for (const Case& c : cases) {
    auto r = add_months_to_date(c.date, c.months);
    // Fields are joined without zero padding, so expected texts read 2024-2-29.
    const std::string got = r ? std::to_string(r->year) + "-" + std::to_string(r->month) + "-" + std::to_string(r->day)
                              : r.error();
    EXPECT_EQ(got, c.expected);
  }
  // Month 0 gets its own message, while a day that does not exist in the month, 0 included, is an
  // invalid calendar date.
  EXPECT_EQ(make_checked_date(2020, 0, 1).error(), "month must be in 1..=12");
  EXPECT_EQ(make_checked_date(2021, 2, 29).error(), "invalid calendar date");
  EXPECT_EQ(make_checked_date(2020, 2, 0).error(), "invalid calendar date");
  // The subtraction is done in 128 bits so that a value one below the 64-bit minimum can exist at
  // all and be refused.
  EXPECT_EQ(checked_i64(static_cast<Int128>(std::numeric_limits<std::int64_t>::min()) - 1).error(),
            "duration field outside supported range");
}

}  // namespace
}  // namespace nuxo::types
