/*
 * Checks conversions between epoch counts, timestamps and zoned values. Most results are formatted
 * to text, so one comparison covers the date, time and offset together. The range tests tie the
 * accepted seconds to the years that can be written, and the last test moves a value to another
 * offset while keeping its instant.
 */
#include "types/temporal/instants.h"

#include <gtest/gtest.h>

#include "temporal_test_support.h"
#include "types/temporal/temporal_text_write.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::error_of;

std::string text_of(const Result<ZonedDateTimeValue, ValueError>& r) {
  return r.ok() ? format_zoned_datetime(*r) : "error: " + r.error().message;
}

TEST(Instants, EpochConstructors) {
  EXPECT_EQ(text_of(datetime_from_epoch(0, 0)), "1970-01-01T00:00Z");
  EXPECT_EQ(text_of(datetime_from_epoch(1'704'065'400, 5)), "2023-12-31T23:30:00.000000005Z");
  // Nanoseconds count forward from the second, also before the epoch: second -1 plus 999'999'999
  // ns is one nanosecond before midnight.
  EXPECT_EQ(text_of(datetime_from_epoch(-1, 999'999'999)), "1969-12-31T23:59:59.999999999Z");
  EXPECT_EQ(text_of(datetime_from_epoch_millis(-1)), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(text_of(datetime_from_epoch(0, -1)), "error: nanoseconds out of range");
  // A full second of nanoseconds is refused and not carried into the seconds.
  EXPECT_EQ(text_of(datetime_from_epoch(0, 1'000'000'000)), "error: epoch datetime out of range");
  // Nanoseconds arrive as unsigned 32-bit values; 3e9 must not wrap negative.
  EXPECT_EQ(text_of(datetime_from_epoch(0, 3'000'000'000)), "error: epoch datetime out of range");
  EXPECT_EQ(text_of(datetime_from_epoch(0, 4'294'967'295)), "error: epoch datetime out of range");
}

TEST(Instants, RangeCoversYearsMinus9999To9999) {
  // The bounds stop short of the year limits to leave room for offsets. At +25:59:59 the upper one
  // reads 9999-12-31T23:59:59, and at -25:59:59 the lower one reads the first second of year
  // -9999.
  EXPECT_EQ(text_of(datetime_from_epoch(kMaxTimestampSeconds, 0)), "9999-12-30T22:00Z");
  EXPECT_EQ(text_of(datetime_from_epoch(kMinTimestampSeconds, 0)), "-009999-01-02T01:59:59Z");
  EXPECT_EQ(text_of(datetime_from_epoch(kMaxTimestampSeconds + 1, 0)), "error: epoch datetime out of range");
  EXPECT_EQ(text_of(datetime_from_epoch(kMinTimestampSeconds - 1, 0)), "error: epoch datetime out of range");
  EXPECT_EQ(text_of(datetime_from_epoch(std::numeric_limits<std::int64_t>::min(), 0)),
            "error: epoch datetime out of range");
  EXPECT_EQ(text_of(datetime_from_epoch_millis(kMaxTimestampSeconds * 1000 + 1)),
            "error: epoch datetime out of range");
  EXPECT_EQ(text_of(datetime_from_epoch_millis(std::numeric_limits<std::int64_t>::max())),
            "error: epoch datetime out of range");

  // The split truncates toward zero, so both parts carry the sign: -1 s and -500'000'000 ns. A
  // Timestamp instead keeps its nanoseconds counting forward, as the next test shows.
  auto split = epoch_millis_split(-1500);
  ASSERT_TRUE(split.ok());
  EXPECT_EQ(split->seconds, -1);
  EXPECT_EQ(split->nanos, -500'000'000);
}

TEST(Instants, TimestampFromEpochDayNanos) {
  auto ts = timestamp_from_epoch_day_nanos(-1, 86'399'999'999'999);
  ASSERT_TRUE(ts.ok());
  // Day -1 starts at second -86'400, and its last second is 86'399 later, at -1.
  EXPECT_EQ(*ts, (Timestamp{-1, 999'999'999}));
  EXPECT_EQ(error_of(timestamp_from_epoch_day_nanos(0, 86'400'000'000'000)),
            "nanos since midnight must be in 0..<24h");
  // The day count overflows when turned into seconds; ten million days convert without trouble but
  // lie outside the supported years.
  EXPECT_EQ(error_of(timestamp_from_epoch_day_nanos(std::numeric_limits<std::int64_t>::max(), 0)),
            "duration field outside supported range");
  EXPECT_EQ(error_of(timestamp_from_epoch_day_nanos(10'000'000, 0)), "epoch datetime out of range");
}

TEST(Instants, AtOffsetKeepsTheInstant) {
  const ZonedDateTimeValue v{"Europe/Paris", testing::ldt(2024, 1, 1, 0, 30), UtcOffsetValue{3600}};
  // 00:30 at +01:00 is 23:30 UTC on the previous day, so five hours behind UTC reads 18:30. The
  // expected text has an offset and no zone name.
  EXPECT_EQ(text_of(zoned_datetime_at_offset(v, -5 * 3600)), "2023-12-31T18:30-05:00");
  EXPECT_EQ(text_of(zoned_datetime_at_offset(v, 0)), "2023-12-31T23:30Z");

  const ZonedTimeValue t{testing::hms(0, 30), UtcOffsetValue{3600}};
  auto moved = zoned_time_at_offset(t, -5 * 3600);
  ASSERT_TRUE(moved.ok());
  // A time has no date to carry into, so the move simply wraps past midnight.
  EXPECT_EQ(format_zoned_time(*moved), "18:30-05:00");
  // An offset outside ±25:59:59 would make a value whose text does not read back.
  EXPECT_EQ(text_of(zoned_datetime_at_offset(v, 93'600)), "error: offset out of range");
  EXPECT_EQ(error_of(zoned_time_at_offset(t, -93'600)), "offset out of range");
}

}  // namespace
}  // namespace nuxo::types
