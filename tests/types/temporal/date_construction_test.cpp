/*
 * Checks date building from a year plus a quarter, an ISO week, an ordinal day or month parts.
 * Table-like rows call a constructor at once and pair its result with either the expected date or
 * the exact error text. The check helper then compares the two. Parts passed as nullopt are
 * expected to fall back to the first day of their period.
 */
#include "types/temporal/date_construction.h"

#include <gtest/gtest.h>

#include "temporal_test_support.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::error_of;
using testing::ymd;

// An empty message marks a success row; a failure row leaves date as {} because check does not
// read it there. The message must not be null, since its first character is read.
struct Expect {
  Result<DateValue, ValueError> got;
  DateValue date;           // when message is empty
  const char* message;      // expected failure
};

// The fatal assertion returns from this helper and not from the test, so later rows still run.
void check(const Expect& e, int line) {
  SCOPED_TRACE(line);
  if (e.message[0] == '\0') {
    ASSERT_TRUE(e.got.ok()) << e.got.error().message;
    EXPECT_EQ(*e.got, e.date);
  } else {
    EXPECT_EQ(error_of(e.got), e.message);
  }
}

TEST(DateConstruction, Quarters) {
  // In leap year 2024 the first quarter has 31 + 29 + 31 = 91 days, so day 91 is March 31; the
  // same day is refused for 2023, which has 90.
  check({date_from_quarter(2024, 1, 91), ymd(2024, 3, 31), ""}, __LINE__);
  check({date_from_quarter(2024, 4, std::nullopt), ymd(2024, 10, 1), ""}, __LINE__);
  check({date_from_quarter(2023, 1, 91), {}, "dayOfQuarter must be valid for quarter"}, __LINE__);
  check({date_from_quarter(2024, 4, 93), {}, "dayOfQuarter must be valid for quarter"}, __LINE__);
  check({date_from_quarter(2024, 1, 0), {}, "dayOfQuarter must be positive"}, __LINE__);
  check({date_from_quarter(2024, 5, std::nullopt), {}, "quarter must be in 1..=4"}, __LINE__);
  check({date_from_quarter(2024, 0, std::nullopt), {}, "quarter must be in 1..=4"}, __LINE__);
  check({date_from_quarter(40000, 1, 1), {}, "year must be in -9999..=9999"}, __LINE__);
}

TEST(DateConstruction, IsoWeeks) {
  // Week years differ from calendar years near January 1: 2020 has 53 weeks, and the Sunday of the
  // last one falls on 2021-01-03.
  check({date_from_iso_week(2020, 53, 7), ymd(2021, 1, 3), ""}, __LINE__);
  check({date_from_iso_week(2024, 1, 1), ymd(2024, 1, 1), ""}, __LINE__);
  check({date_from_iso_week(2019, 1, 1), ymd(2018, 12, 31), ""}, __LINE__);
  check({date_from_iso_week(2025, 1, std::nullopt), ymd(2024, 12, 30), ""}, __LINE__);
  check({date_from_iso_week(2021, 53, std::nullopt), {}, "invalid ISO week date"}, __LINE__);
  check({date_from_iso_week(2024, 0, 1), {}, "week must be in 1..=53"}, __LINE__);
  check({date_from_iso_week(2024, 54, 1), {}, "week must be in 1..=53"}, __LINE__);
  check({date_from_iso_week(2024, 1, 0), {}, "dayOfWeek must be in 1..=7"}, __LINE__);
  check({date_from_iso_week(2024, 1, 8), {}, "dayOfWeek must be in 1..=7"}, __LINE__);
  check({date_from_iso_week(10000, 1, 1), {}, "invalid calendar date"}, __LINE__);
}

TEST(DateConstruction, OrdinalDaysAndParts) {
  check({date_from_ordinal(2024, 366), ymd(2024, 12, 31), ""}, __LINE__);
  // Day 61 of a leap year is 31 + 29 + 1, hence March 1.
  check({date_from_ordinal(2024, 61), ymd(2024, 3, 1), ""}, __LINE__);
  check({date_from_ordinal(2023, 366), {}, "ordinalDay must be valid for year"}, __LINE__);
  check({date_from_ordinal(2023, 0), {}, "ordinalDay must be valid for year"}, __LINE__);
  check({date_from_parts(2024, std::nullopt, std::nullopt), ymd(2024, 1, 1), ""}, __LINE__);
  check({date_from_parts(2024, 2, std::nullopt), ymd(2024, 2, 1), ""}, __LINE__);
  check({date_from_parts(2024, 2, 30), {}, "invalid calendar date"}, __LINE__);
}

}  // namespace
}  // namespace nuxo::types
