#pragma once
// In-memory form of the six temporal property kinds and the UTC offset they
// carry. Values are plain aggregates; the checked constructors live in
// calendar.h, duration.h and zones.h, and every value they return satisfies
// the invariants stated here. Building an aggregate by hand skips the checks.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace nuxo::types {

// Signed 128-bit integer used for duration nanoseconds and for intermediate
// sums that may exceed 64 bits.
using Int128 = __int128;

// Proleptic Gregorian date: year -9999..=9999, month 1..=12, day within the
// month.
struct CivilDate {
  std::int16_t year = 1970;
  std::int8_t month = 1;
  std::int8_t day = 1;
  bool operator==(const CivilDate&) const = default;
  auto operator<=>(const CivilDate&) const = default;
};

// Wall-clock time without leap seconds: hour 0..=23, minute and second
// 0..=59, nanosecond 0..=999'999'999.
struct WallTime {
  std::int8_t hour = 0;
  std::int8_t minute = 0;
  std::int8_t second = 0;
  std::int32_t nanosecond = 0;
  bool operator==(const WallTime&) const = default;
  auto operator<=>(const WallTime&) const = default;
};

struct DateValue {
  CivilDate inner;
  bool operator==(const DateValue&) const = default;
};

struct LocalTimeValue {
  WallTime inner;
  bool operator==(const LocalTimeValue&) const = default;
};

// Seconds east of UTC, -93'599..=93'599 (±25:59:59).
struct UtcOffsetValue {
  std::int32_t seconds_east = 0;
  bool operator==(const UtcOffsetValue&) const = default;
};

struct ZonedTimeValue {
  LocalTimeValue time;
  UtcOffsetValue offset;
  bool operator==(const ZonedTimeValue&) const = default;
};

struct CivilDateTime {
  DateValue date;
  LocalTimeValue time;
  bool operator==(const CivilDateTime&) const = default;
};

struct LocalDateTimeValue {
  CivilDateTime inner;
  bool operator==(const LocalDateTimeValue&) const = default;
};

// When zone_id is present, offset was resolved from that zone at build time
// and is not re-checked afterwards.
struct ZonedDateTimeValue {
  std::optional<std::string> zone_id;
  LocalDateTimeValue datetime;
  UtcOffsetValue offset;
  bool operator==(const ZonedDateTimeValue&) const = default;
};

// The components a duration was built from, as given, with a separate sign
// (the shape an ISO 8601 duration reader produces). Kept for diagnostics
// only; `empty` marks a span that could not be kept.
struct CalendarSpan {
  bool empty = true;
  bool negative = false;
  std::int64_t years = 0;
  std::int64_t months = 0;
  std::int64_t weeks = 0;
  std::int64_t days = 0;
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  std::int64_t seconds = 0;
  std::int64_t milliseconds = 0;
  std::int64_t microseconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const CalendarSpan&) const = default;
};

// Three independent counters, never normalised into each other: a duration
// of one month minus one day is months 1, days -1. Years and quarters fold
// into months, weeks into days, clock units into time_nanos. Values built by
// the checked constructors keep time_nanos / 3'600'000'000'000 within
// signed 64 bits. `inner` is diagnostic only and takes no part in equality.
struct DurationValue {
  CalendarSpan inner;
  std::int64_t months = 0;
  std::int64_t days = 0;
  Int128 time_nanos = 0;
  bool operator==(const DurationValue& o) const {
    return months == o.months && days == o.days && time_nanos == o.time_nanos;
  }
};

// One temporal value of any kind, in the kind order of the property model
// (Date, LocalTime, ZonedTime, LocalDateTime, ZonedDateTime, Duration).
using TemporalValue = std::variant<DateValue, LocalTimeValue, ZonedTimeValue, LocalDateTimeValue,
                                   ZonedDateTimeValue, DurationValue>;

// Borrowed view of Null (monostate) or of one temporal value, in kind order.
// The pointee must outlive the view.
using TemporalRef = std::variant<std::monostate, const DateValue*, const LocalTimeValue*, const ZonedTimeValue*,
                                 const LocalDateTimeValue*, const ZonedDateTimeValue*, const DurationValue*>;

}  // namespace nuxo::types
