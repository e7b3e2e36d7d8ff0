/*
 * Checks the text forms of temporal values in both directions: the exact output of the writers,
 * the spellings and error messages of the readers, and that reading back written text gives the
 * same value. Expected values are built by small helpers that fail the test on bad input, so the
 * tables can hold plain values. Durations are compared by their month, day and nanosecond
 * counters, because different texts can mean the same duration.
 */
#include <gtest/gtest.h>

#include <limits>

#include "temporal_test_support.h"
#include "types/temporal/duration.h"
#include "types/temporal/temporal_text_read.h"
#include "types/temporal/temporal_text_write.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::error_of;
using testing::hms;
using testing::ldt;
using testing::ymd;

// Clock amounts in the duration tables are in nanoseconds, and these two constants keep them
// readable.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kHour = 3600 * kSecond;

// Goes through duration_from_parts, so a table can hold only combinations that it accepts. A
// refusal fails the test and yields a default duration, which lets the remaining rows run.
DurationValue counters(std::int64_t months, std::int64_t days, Int128 nanos) {
  auto d = duration_from_parts(months, days, nanos);
  EXPECT_TRUE(d.ok());
  return d.ok() ? *d : DurationValue{};
}

TEST(TemporalTextWrite, DatesTimesAndOffsets) {
  // Years 0 to 9999 take four digits with leading zeros. A negative year takes a sign and six
  // digits.
  EXPECT_EQ(format_date(ymd(0, 1, 1)), "0000-01-01");
  EXPECT_EQ(format_date(ymd(999, 12, 31)), "0999-12-31");
  EXPECT_EQ(format_date(ymd(-1, 3, 4)), "-000001-03-04");
  EXPECT_EQ(format_date(ymd(-9999, 1, 1)), "-009999-01-01");

  // Seconds are left out when both they and the fraction are zero. A fraction forces them, as in
  // 12:00:00.5, and loses its trailing zeros.
  EXPECT_EQ(format_local_time(hms(0, 0)), "00:00");
  EXPECT_EQ(format_local_time(hms(9, 5)), "09:05");
  EXPECT_EQ(format_local_time(hms(9, 5, 30)), "09:05:30");
  EXPECT_EQ(format_local_time(hms(9, 5, 30, 250'000'000)), "09:05:30.25");
  EXPECT_EQ(format_local_time(hms(12, 0, 0, 500'000'000)), "12:00:00.5");
  EXPECT_EQ(format_local_time(hms(23, 59, 59, 999'999'999)), "23:59:59.999999999");
  EXPECT_EQ(format_local_time(hms(12, 0, 0, 1)), "12:00:00.000000001");

  EXPECT_EQ(format_utc_offset(UtcOffsetValue{0}), "Z");
  EXPECT_EQ(format_utc_offset(UtcOffsetValue{-5 * 3600}), "-05:00");
  EXPECT_EQ(format_utc_offset(UtcOffsetValue{5 * 3600 + 30 * 60 + 15}), "+05:30:15");
  // 93'599 is 25 * 3600 + 59 * 60 + 59, the largest offset used in these tests.
  EXPECT_EQ(format_utc_offset(UtcOffsetValue{93'599}), "+25:59:59");
  // The hour part is zero here, so the sign has to come from the whole offset and not from the
  // hours.
  EXPECT_EQ(format_utc_offset(UtcOffsetValue{-1}), "-00:00:01");

  // New York clocks skip from 02:00 to 03:00 on this date, so 02:30 does not exist there. The
  // writer must print the stored fields as they are, without resolving the zone.
  const ZonedDateTimeValue named{"America/New_York", ldt(2024, 3, 10, 2, 30), UtcOffsetValue{-5 * 3600}};
  EXPECT_EQ(format_zoned_datetime(named), "2024-03-10T02:30-05:00[America/New_York]");
  EXPECT_EQ(format_temporal(TemporalValue{ZonedTimeValue{hms(12, 0), UtcOffsetValue{0}}}), "12:00Z");

  const auto blob = make_tagged_blob(0x10, "2024-01-01");
  // One tag byte plus ten characters, with no terminator. The size is asserted because the next
  // lines index into the blob.
  ASSERT_EQ(blob.size(), 11u);
  EXPECT_EQ(blob[0], 0x10);
  EXPECT_EQ(std::string(blob.begin() + 1, blob.end()), "2024-01-01");
}

TEST(TemporalTextWrite, Durations) {
  struct Case {
    DurationValue value;
    const char* text;
  };
  // Months split into years and months, with the sign on each part: -14 is -1Y-2M. Days, months
  // and clock time do not carry into one another, so 36 hours stay PT36H. For -0.5 s the whole
  // seconds are 0, and the minus must still be written.
  const Case cases[] = {
      {counters(0, 0, 0), "PT0S"},
      {counters(14, 3, 5 * kHour), "P1Y2M3DT5H"},
      {counters(-14, 0, 0), "P-1Y-2M"},
      {counters(12, 0, 0), "P1Y"},
      {counters(-12, 0, 0), "P-1Y"},
      {counters(11, 0, 0), "P11M"},
      {counters(0, 0, -90 * kSecond), "PT-1M-30S"},
      {counters(0, 0, -1'500'000'000), "PT-1.5S"},
      {counters(0, 0, -500'000'000), "PT-0.5S"},
      {counters(0, 0, 36 * kHour), "PT36H"},
      {counters(0, -1, kHour), "P-1DT1H"},
      {counters(0, 0, 61 * kSecond), "PT1M1S"},
      {counters(0, 0, 1), "PT0.000000001S"},
      {counters(0, 0, kHour + kSecond), "PT1H1S"},
      {counters(1, -1, 0), "P1M-1D"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_duration(c.value), c.text);

  // Largest whole-hour count a checked duration can carry.
  const Int128 max_hours = static_cast<Int128>(std::numeric_limits<std::int64_t>::max()) * kHour;
  // The maximum was widened to Int128 before the multiplication, since the product, about 3.3 *
  // 10^31, would overflow 64 bits.
  EXPECT_EQ(format_duration(counters(0, 0, max_hours)), "PT9223372036854775807H");
  // A hand-built value beyond that is still written, not truncated.
  DurationValue beyond;
  // The field is set directly, bypassing duration_from_parts. One more hour gives 2^63, which no
  // longer fits a signed 64-bit hour count, so the writer has to divide in the wider type.
  beyond.time_nanos = max_hours + kHour;
  EXPECT_EQ(format_duration(beyond), "PT9223372036854775808H");
}

TEST(TemporalTextRead, RoundTripsEveryWrittenForm) {
  // The edges of the supported years, a leap day and both sides of year 0, where the written width
  // changes.
  const DateValue dates[] = {ymd(2024, 2, 29), ymd(0, 1, 1), ymd(-1, 12, 31), ymd(-9999, 1, 1), ymd(9999, 12, 31)};
  for (const DateValue& d : dates) {
    auto back = parse_date(format_date(d));
    ASSERT_TRUE(back.ok()) << format_date(d) << ": " << back.error().message;
    EXPECT_EQ(*back, d);
  }
  const LocalTimeValue times[] = {hms(0, 0), hms(12, 0, 1), hms(12, 0, 0, 500'000'000), hms(23, 59, 59, 999'999'999)};
  for (const LocalTimeValue& t : times) {
    auto back = parse_local_time(format_local_time(t));
    ASSERT_TRUE(back.ok()) << format_local_time(t);
    EXPECT_EQ(*back, t);
  }
  // Both extremes, zero, which is written as Z, and -1, where the sign stands before zero hours.
  for (std::int32_t s : {0, 93'599, -93'599, -1, 3600, -19'800}) {
    auto back = parse_utc_offset(format_utc_offset(UtcOffsetValue{s}));
    ASSERT_TRUE(back.ok()) << s;
    EXPECT_EQ(back->seconds_east, s);
  }
  const ZonedTimeValue zt{hms(7, 8, 9, 10), UtcOffsetValue{-3600}};
  EXPECT_EQ(*parse_zoned_time(format_zoned_time(zt)), zt);
  const LocalDateTimeValue dt = ldt(-1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(*parse_local_datetime(format_local_datetime(dt)), dt);
  // At -01:00 the UTC instant is 01:00 on the same day, so it stays inside the first supported
  // year.
  const ZonedDateTimeValue fixed{std::nullopt, ldt(-9999, 1, 1, 0, 0), UtcOffsetValue{-3600}};
  EXPECT_EQ(*parse_zoned_datetime(format_zoned_datetime(fixed)), fixed);

  // The lowest month count is written as -768614336404564650 years and -8 months. The reader must
  // add these as negative numbers, since the positive 2^63 does not fit 64 bits.
  const DurationValue durations[] = {
      counters(0, 0, 0),         counters(14, 3, 5 * kHour), counters(-14, 0, 0),
      counters(0, 0, -90 * kSecond), counters(1, -1, 0),     counters(0, -1, kHour),
      counters(0, 0, -1'500'000'000), counters(0, 0, 1),
      counters(0, 0, static_cast<Int128>(std::numeric_limits<std::int64_t>::max()) * kHour),
      counters(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0),
      // Large exact components beside a fraction of a second: only the
      // fraction may go through floating point.
      counters(2'111'002'069'775'998'811, -4, 5 * kSecond + 10'000'000),
      counters(std::numeric_limits<std::int64_t>::max(), 0, 999'999'999),
      counters(0, 0, static_cast<Int128>(std::numeric_limits<std::int64_t>::max()) * kHour + 1),
  };
  for (const DurationValue& d : durations) {
    const std::string text = format_duration(d);
    auto back = parse_duration(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message;
    // Compares the values and not the texts, so a loss of even one nanosecond shows.
    EXPECT_EQ(*back, d) << text;
  }
}

TEST(TemporalTextRead, Dates) {
  struct Case {
    const char* text;
    const char* expected;  // written form, or the error message
  };
  // The number of digits decides the form: six are year and month, seven are year and day of year.
  // Day 61 of 2024 is March 1, since 31 + 29 = 60. A week without a day means its Monday, so
  // 2024-W05 is January 29, and a week date can fall in the next calendar year, as 2020W537 does.
  // Two characters after the dash are read as a month and three as an ordinal day, which decides
  // the message for 1a and 0a1.
  const Case cases[] = {
      {"2024", "2024-01-01"},
      {"202403", "2024-03-01"},
      {"2024-03", "2024-03-01"},
      {"2024-061", "2024-03-01"},
      {"2024061", "2024-03-01"},
      {"2024-W01-1", "2024-01-01"},
      {"2020W537", "2021-01-03"},
      {"2024-W05-3", "2024-01-31"},
      {"2024W053", "2024-01-31"},
      {"2024-W05", "2024-01-29"},
      {"2024W05", "2024-01-29"},
      {"-000001-12-31", "-000001-12-31"},
      {"2023-366", "invalid temporal value: ordinalDay must be valid for year"},
      {"2021-W53", "invalid temporal value: invalid ISO week date"},
      {"2024-W54", "invalid temporal value: week must be in 1..=53"},
      {"2024-W5", "invalid ISO week date"},
      {"2024-Wx1", "invalid ISO week"},
      {"2024-W01-x", "invalid ISO day"},
      {"x-W01", "invalid ISO week year"},
      {"24-03", "invalid date"},
      {"2024-1a", "invalid month"},
      {"2024-13", "invalid temporal value: invalid calendar date"},
      {"2024-02-30", "invalid date"},
      {"abcd-01", "invalid year"},
      {"2024-0a1", "invalid ordinal day"},
      {"", "invalid date"},
  };
  for (const Case& c : cases) {
    auto r = parse_date(c.text);
    // Success and failure share one column: the date is written back in its full form, so
    // shortened inputs show which parts were filled in.
    EXPECT_EQ(r.ok() ? format_date(*r) : r.error().message, c.expected) << '"' << c.text << '"';
  }
}

TEST(TemporalTextRead, UtcOffsets) {
  struct Case {
    const char* text;
    std::int32_t seconds;  // when message is null
    const char* message;
  };
  // The sign covers all parts: -05:30:15 is -(18'000 + 1'800 + 15) = -19'815. The length is judged
  // before the digits, so +5 gets the general message, while +5:30 is as long as +0530 and fails
  // on its hour "5:". +26:00 is 93'600 seconds, one above the limit.
  const Case cases[] = {
      {"Z", 0, nullptr},
      {"+05", 18'000, nullptr},
      {"+0530", 19'800, nullptr},
      {"+05:30", 19'800, nullptr},
      {"-05:30:15", -19'815, nullptr},
      {"-053015", -19'815, nullptr},
      {"+25:59:59", 93'599, nullptr},
      {"+5:30", 0, "invalid offset hour"},
      {"+5", 0, "offset must be Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS"},
      {"", 0, "offset must be Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS"},
      {"z", 0, "offset must be Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS"},
      {"+-5:00", 0, "invalid offset hour"},
      {"+05-30", 0, "offset separator must be ':'"},
      {"+05:30-15", 0, "offset separator must be ':'"},
      {"+05:60", 0, "offset minute and second must be in 0..=59"},
      {"+05:00:60", 0, "offset minute and second must be in 0..=59"},
      {"+26:00", 0, "invalid temporal value: offset out of range"},
      {"05:30", 0, "offset must start with '+' or '-'"},
      {"+05:3x", 0, "invalid offset minute"},
      {"+05303x", 0, "invalid offset second"},
  };
  for (const Case& c : cases) {
    auto r = parse_utc_offset(c.text);
    // A null message marks a row that must parse; in the other rows the seconds column is not
    // looked at.
    if (c.message == nullptr) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
      EXPECT_EQ(r->seconds_east, c.seconds) << c.text;
    } else {
      EXPECT_EQ(error_of(r), c.message) << c.text;
    }
  }
}

TEST(TemporalTextRead, TimesAndZonedTimes) {
  EXPECT_EQ(*parse_zoned_time("12:00Z"), (ZonedTimeValue{hms(12, 0), UtcOffsetValue{0}}));
  EXPECT_EQ(*parse_zoned_time("12:00:00+01:00"), (ZonedTimeValue{hms(12, 0), UtcOffsetValue{3600}}));
  // The offset sign applies to the minutes as well: -0130 is -(3600 + 1800) = -5400 seconds.
  EXPECT_EQ(*parse_zoned_time("12:00:00.5-0130"), (ZonedTimeValue{hms(12, 0, 0, 500'000'000), UtcOffsetValue{-5400}}));
  EXPECT_EQ(error_of(parse_zoned_time("12:00")), "missing zone offset");
  EXPECT_EQ(error_of(parse_zoned_time("12:00+5")), "offset must be Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS");
  EXPECT_EQ(error_of(parse_local_time("24:00")), "invalid wall clock time");

  // Only the refusal is pinned here, not the wording. Ten fraction digits are one more than
  // nanoseconds can hold.
  for (const char* bad : {"", "1200", "12:0", "12:00:", "12:00:00.", "12:00:00.1234567890", "12:00:00x", "ab:cd"}) {
    EXPECT_FALSE(parse_local_time(bad).ok()) << '"' << bad << '"';
  }
}

TEST(TemporalTextRead, LocalDatetimes) {
  // The date half accepts the same forms as parse_date, so a week date of 2020 can give a day in
  // 2021.
  auto week_form = parse_local_datetime("2020-W53-7T10:15:30");
  ASSERT_TRUE(week_form.ok()) << week_form.error().message;
  EXPECT_EQ(*week_form, ldt(2021, 1, 3, 10, 15, 30));
  EXPECT_EQ(*parse_local_datetime("2024-061T00:00"), ldt(2024, 3, 1, 0, 0));
  // Searching from position 0 and expecting 0 tests that the message starts with this prefix; the
  // rest is left open. The two checks below show that an impossible date or time comes back
  // without the prefix.
  EXPECT_EQ(error_of(parse_local_datetime("2024-01-01")).rfind("invalid local datetime: ", 0), 0u);
  EXPECT_EQ(error_of(parse_local_datetime("2024-02-30T00:00")), "invalid date");
  EXPECT_EQ(error_of(parse_local_datetime("2024-01-01T25:00")), "invalid wall clock time");
}

TEST(TemporalTextRead, ZonedDatetimesWithOffsets) {
  auto r = parse_zoned_datetime("2024-01-01T00:30+01:00");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (ZonedDateTimeValue{std::nullopt, ldt(2024, 1, 1, 0, 30), UtcOffsetValue{3600}}));
  // The minus of the year and the dashes of the date must not be mistaken for the start of an
  // offset. The next check shows the same: despite its dashes, that text is reported as having no
  // offset.
  EXPECT_EQ(parse_zoned_datetime("-000001-01-01T00:00Z")->datetime, ldt(-1, 1, 1, 0, 0));
  EXPECT_EQ(error_of(parse_zoned_datetime("2024-01-01T00:00")), "missing datetime offset");
  EXPECT_EQ(error_of(parse_zoned_datetime("2024-01-01T00:00+01:00[Europe/Paris")), "zone id suffix must end with ']'");
  EXPECT_EQ(error_of(parse_zoned_datetime("2024-01-01T00:00+1")),
            "offset must be Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS");
}

TEST(TemporalTextRead, DurationGrammars) {
  struct Case {
    const char* text;
    std::int64_t months, days;
    std::int64_t nanos;
  };
  // Repeated units add up, so P1D2D is 3 - 1 = 2 further units only where the row says so; the
  // counters in each row are the values the reader must return. A fraction of a day goes to the
  // clock: P1.5D is one day and 12 hours. A sign inside belongs to its own part, so PT1M-30S is 60
  // - 30 = 30 s, while a leading minus negates every part.
  const Case cases[] = {
      {"P1Y2M3DT4H5M6S", 14, 3, 4 * kHour + 306 * kSecond},
      {"P1.5D", 0, 1, 12 * kHour},
      {"PT-90S", 0, 0, -90 * kSecond},
      {"P-1D", 0, -1, 0},
      {"P1D2D", 0, 2, 0},
      {"P1Y1Y", 12, 0, 0},
      {"P1DT", 0, 1, 0},
      {"P", 0, 0, 0},
      {"PT", 0, 0, 0},
      {"P2W", 0, 14, 0},
      {"PT1M-30S", 0, 0, 30 * kSecond},
      {"PT0.5S", 0, 0, kSecond / 2},
      {"P0001-02-03T04:05:06", 14, 3, 4 * kHour + 306 * kSecond},
      {"P0001-02-03T04:05:06.5", 14, 3, 4 * kHour + 306 * kSecond + kSecond / 2},
      // The base ISO reader: lower case and a leading sign.
      {"p1d", 0, 1, 0},
      {"-P1Y2DT3.25S", -12, -2, -3'250'000'000},
      {"P1dt2h", 0, 1, 2 * kHour},
  };
  for (const Case& c : cases) {
    auto r = parse_duration(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
    EXPECT_EQ(*r, counters(c.months, c.days, c.nanos)) << c.text << " read as " << format_duration(*r);
  }
  // Covers missing numbers or units, a day after T, an hour before it, and a day count one above
  // the 64-bit maximum. A bare P is accepted as zero in the table above, but -P is refused.
  for (const char* bad : {"", "1D", "PD", "P1", "PT1D", "P1H", "P1-D", "P1..5D", "PxD", "P9223372036854775808D", "-P"}) {
    auto r = parse_duration(bad);
    EXPECT_FALSE(r.ok()) << '"' << bad << "\" read as " << (r.ok() ? format_duration(*r) : "");
  }
  // Hours and minutes at the 64-bit maximum cannot be written back; refused.
  EXPECT_FALSE(parse_duration("PT9223372036854775807H9223372036854775807M").ok());
}

}  // namespace
}  // namespace nuxo::types
