/*
 * Converts between epoch counts and civil date-times, and moves zoned values to another UTC
 * offset. Epoch input is range-checked, brought into a Timestamp with a non-negative nanosecond
 * part, and split by floor division into a day and a time of day, from which civil_of builds the
 * date-time. The offset changes go through UTC first and then add the new offset. Floor rounding
 * is what keeps moments before 1970 correct along these paths.
 */
#include "types/temporal/instants.h"

#include "types/temporal/calendar.h"
#include "types/temporal/int_math.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// nanos_of_day must not be negative, since it is cast to unsigned; the callers here obtain it
// through floor_mod.
Result<LocalDateTimeValue, ValueError> civil_of(std::int64_t day, std::int64_t nanos_of_day) {
  auto date = date_from_epoch_days(day);
  if (!date) return Err(std::move(date).error());
  auto time = time_from_nanos_of_day(static_cast<std::uint64_t>(nanos_of_day));
  if (!time) return Err(std::move(time).error());
  return LocalDateTimeValue{CivilDateTime{*date, *time}};
}

}  // namespace

bool timestamp_in_range(std::int64_t seconds, std::int64_t nanos) {
  return nanos >= 0 && nanos < kNanosPerSecond && seconds >= kMinTimestampSeconds &&
         seconds <= kMaxTimestampSeconds;
}

Result<ZonedDateTimeValue, ValueError> zoned_datetime_from_timestamp(const Timestamp& ts) {
  if (!timestamp_in_range(ts.seconds, ts.nanos)) return temporal_failure(msg::kEpochDatetimeRange);
  // Floor rounding keeps the time of day positive before 1970: second -1 becomes day -1 and 86399
  // seconds, which is 1969-12-31T23:59:59. Truncation would give day 0 and a negative time.
  const std::int64_t day = floor_div(ts.seconds, kSecondsPerDay);
  const std::int64_t sod = floor_mod(ts.seconds, kSecondsPerDay);
  auto civil = civil_of(day, sod * kNanosPerSecond + ts.nanos);
  if (!civil) return Err(std::move(civil).error());
  return ZonedDateTimeValue{std::nullopt, *civil, UtcOffsetValue{0}};
}

Result<ZonedDateTimeValue, ValueError> datetime_from_epoch(std::int64_t seconds, std::int64_t nanos) {
  // Only a negative count gets this message; a count of a full second or more is caught by the
  // range test below. That test also guarantees that the narrowing to 32 bits loses nothing.
  if (nanos < 0) return temporal_failure(msg::kNanosecondsRange);
  if (!timestamp_in_range(seconds, nanos)) return temporal_failure(msg::kEpochDatetimeRange);
  return zoned_datetime_from_timestamp(Timestamp{seconds, static_cast<std::int32_t>(nanos)});
}

Result<EpochSplit, ValueError> epoch_millis_split(std::int64_t millis) {
  // The upper limit is the last permitted second exactly, so a millisecond count that goes any
  // fraction beyond it is refused.
  if (millis < kMinTimestampSeconds * 1000 || millis > kMaxTimestampSeconds * 1000)
    return temporal_failure(msg::kEpochDatetimeRange);
  // Both parts keep the sign of the input: -1500 gives -1 second and -500'000'000 nanoseconds.
  return EpochSplit{millis / 1000, (millis % 1000) * 1'000'000};
}

Result<ZonedDateTimeValue, ValueError> datetime_from_epoch_millis(std::int64_t millis) {
  // The split serves only as the range check. Its parts may be negative, which a Timestamp does
  // not allow, so the floor forms are used below: -1500 becomes -2 seconds and 500'000'000
  // nanoseconds.
  if (auto split = epoch_millis_split(millis); !split) return temporal_failure(msg::kEpochDatetimeRange);
  return zoned_datetime_from_timestamp(
      Timestamp{floor_div<std::int64_t>(millis, 1000), static_cast<std::int32_t>(floor_mod<std::int64_t>(millis, 1000) * 1'000'000)});
}

Result<Timestamp, ValueError> timestamp_from_epoch_day_nanos(std::int64_t day, std::uint64_t nanos_of_day) {
  if (nanos_of_day >= static_cast<std::uint64_t>(kNanosPerDay)) return temporal_failure(msg::kNanosOfDayRange);
  std::int64_t seconds;
  // The day may be any 64-bit number, so both steps are overflow-checked before the range test can
  // look at the result.
  if (__builtin_mul_overflow(day, kSecondsPerDay, &seconds) ||
      __builtin_add_overflow(seconds, static_cast<std::int64_t>(nanos_of_day / kNanosPerSecond), &seconds))
    return temporal_failure(msg::kDurationFieldRange);
  const auto nanos = static_cast<std::int32_t>(nanos_of_day % kNanosPerSecond);
  if (!timestamp_in_range(seconds, nanos)) return temporal_failure(msg::kEpochDatetimeRange);
  return Timestamp{seconds, nanos};
}

Result<ZonedDateTimeValue, ValueError> zoned_datetime_at_offset(const ZonedDateTimeValue& value,
                                                                std::int32_t seconds_east) {
  // An unchecked offset would build a value whose text does not read back.
  if (auto checked = utc_offset_new(seconds_east); !checked) return Err(std::move(checked).error());
  const EpochDayNanos utc = zoned_datetime_to_utc(value);
  // The target offset can push the clock over midnight either way, and the floor split turns that
  // into a day change: 23:30 UTC at 3600 seconds east becomes 00:30 on the next day.
  const Int128 x = static_cast<Int128>(utc.day) * kNanosPerDay + utc.nanos +
                   static_cast<Int128>(seconds_east) * kNanosPerSecond;
  const auto day = to_i64(floor_div<Int128>(x, kNanosPerDay));
  if (!day) return temporal_failure(msg::kDurationFieldRange);
  auto civil = civil_of(*day, static_cast<std::int64_t>(floor_mod<Int128>(x, kNanosPerDay)));
  if (!civil) return Err(std::move(civil).error());
  return ZonedDateTimeValue{std::nullopt, *civil, UtcOffsetValue{seconds_east}};
}

Result<ZonedTimeValue, ValueError> zoned_time_at_offset(const ZonedTimeValue& value, std::int32_t seconds_east) {
  if (auto checked = utc_offset_new(seconds_east); !checked) return Err(std::move(checked).error());
  // There is no date to carry into, so the clock simply wraps: 23:30 UTC at 3600 seconds east is
  // 00:30.
  const std::int64_t n = floor_mod<std::int64_t>(
      zoned_time_to_utc_nanos(value) + static_cast<std::int64_t>(seconds_east) * kNanosPerSecond, kNanosPerDay);
  auto time = time_from_nanos_of_day(static_cast<std::uint64_t>(n));
  if (!time) return Err(std::move(time).error());
  return ZonedTimeValue{*time, UtcOffsetValue{seconds_east}};
}

}  // namespace nuxo::types
