#pragma once
// Instants: epoch seconds and milliseconds, timestamps, and re-expressing a
// zoned value at another UTC offset. Instants are carried as seconds plus a
// nanosecond part rather than one 64-bit nanosecond count, which would only
// cover about ±292 years around 1970.

#include <cstdint>

#include "types/result.h"
#include "types/temporal/temporal_values.h"
#include "types/value_error.h"

namespace nuxo::types {

// Seconds since 1970-01-01T00:00Z and 0..=999'999'999 nanoseconds, within
// kMinTimestampSeconds..=kMaxTimestampSeconds: the instants whose civil time
// at every offset up to ±25:59:59 stays within years -9999..=9999.
struct Timestamp {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  bool operator==(const Timestamp&) const = default;
};

inline constexpr std::int64_t kMinTimestampSeconds = -377'705'023'201;
inline constexpr std::int64_t kMaxTimestampSeconds = 253'402'207'200;

bool timestamp_in_range(std::int64_t seconds, std::int64_t nanos);

// Nanoseconds are 64-bit so that any unsigned 32-bit input is range-checked
// instead of wrapping.
Result<ZonedDateTimeValue, ValueError> datetime_from_epoch(std::int64_t seconds, std::int64_t nanos);
Result<ZonedDateTimeValue, ValueError> datetime_from_epoch_millis(std::int64_t millis);

// Seconds and nanoseconds, both truncated toward zero (a negative count gives
// a negative nanosecond part).
struct EpochSplit {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
};
Result<EpochSplit, ValueError> epoch_millis_split(std::int64_t millis);

// UTC civil datetime, offset zero, no zone name.
Result<ZonedDateTimeValue, ValueError> zoned_datetime_from_timestamp(const Timestamp& ts);
Result<Timestamp, ValueError> timestamp_from_epoch_day_nanos(std::int64_t day, std::uint64_t nanos_of_day);

// The same instant at offset `seconds_east`, without a zone name. An offset
// beyond ±25:59:59 fails with "offset out of range".
Result<ZonedDateTimeValue, ValueError> zoned_datetime_at_offset(const ZonedDateTimeValue& value,
                                                                std::int32_t seconds_east);
Result<ZonedTimeValue, ValueError> zoned_time_at_offset(const ZonedTimeValue& value, std::int32_t seconds_east);

}  // namespace nuxo::types
