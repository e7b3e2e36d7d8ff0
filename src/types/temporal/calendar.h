#pragma once
// Checked constructors from plain fields and the calendar computations every
// other temporal routine builds on. The calendar is proleptic Gregorian with
// years -9999..=9999; clock times have no leap seconds.
//
// Constructors check in two stages: first that each field fits its stored
// width (field-specific message), then calendar or clock validity (one
// generic message).

#include <cstdint>

#include "types/result.h"
#include "types/temporal/temporal_values.h"
#include "types/value_error.h"

namespace nuxo::types {

Result<DateValue, ValueError> date_from_ymd(std::int32_t year, std::uint8_t month, std::uint8_t day);
// The date `days` days after 1970-01-01.
Result<DateValue, ValueError> date_from_epoch_days(std::int64_t days);
Result<LocalTimeValue, ValueError> time_from_hms_nanos(std::uint8_t hour, std::uint8_t minute,
                                                      std::uint8_t second, std::uint32_t nanosecond);
Result<LocalTimeValue, ValueError> time_from_nanos_of_day(std::uint64_t nanos);
Result<LocalDateTimeValue, ValueError> datetime_from_parts(std::int32_t year, std::uint8_t month,
                                                          std::uint8_t day, std::uint8_t hour,
                                                          std::uint8_t minute, std::uint8_t second,
                                                          std::uint32_t nanosecond);
Result<LocalDateTimeValue, ValueError> datetime_from_date_time(const DateValue& date,
                                                              const LocalTimeValue& time);
Result<UtcOffsetValue, ValueError> utc_offset_new(std::int32_t seconds_east);

inline std::int32_t date_year(const DateValue& d) { return d.inner.year; }
inline std::int32_t date_month(const DateValue& d) { return d.inner.month; }
inline std::int32_t date_day(const DateValue& d) { return d.inner.day; }
inline std::int32_t time_hour(const LocalTimeValue& t) { return t.inner.hour; }
inline std::int32_t time_minute(const LocalTimeValue& t) { return t.inner.minute; }
inline std::int32_t time_second(const LocalTimeValue& t) { return t.inner.second; }
inline std::int32_t time_nanosecond(const LocalTimeValue& t) { return t.inner.nanosecond; }
inline DateValue datetime_date(const LocalDateTimeValue& dt) { return dt.inner.date; }
inline LocalTimeValue datetime_time(const LocalDateTimeValue& dt) { return dt.inner.time; }

bool is_leap_year(std::int64_t year);
// REQUIRES: month in 1..=12.
int days_in_month(std::int64_t year, int month);
// Days since 1970-01-01 of a (year, month, day) triple; the fields need not
// form a valid date, only month 1..=12.
std::int64_t civil_to_epoch_days(std::int64_t year, int month, int day);
std::int64_t date_to_epoch_days(const DateValue& d);
// Monday is 1, Sunday 7.
int date_iso_weekday(const DateValue& d);
int date_ordinal_day(const DateValue& d);
int date_day_of_quarter(const DateValue& d);
// Fail with "invalid calendar date" when a needed week-year start lies
// outside the calendar range (late in year 9999, early in year -9999).
Result<std::int32_t, ValueError> iso_week_year(const DateValue& d);
Result<std::int32_t, ValueError> date_iso_week(const DateValue& d);
// Epoch day of the Monday that starts ISO week-year `year`.
Result<std::int64_t, ValueError> iso_week_year_start(std::int32_t year);
std::int64_t time_to_nanos_of_day(const LocalTimeValue& t);

struct EpochDayNanos {
  std::int64_t day = 0;
  std::int64_t nanos = 0;  // 0..86'399'999'999'999
  bool operator==(const EpochDayNanos&) const = default;
};

EpochDayNanos datetime_epoch_day_and_nanos(const LocalDateTimeValue& dt);
// The same moment in UTC.
EpochDayNanos zoned_datetime_to_utc(const ZonedDateTimeValue& zdt);
std::int64_t zoned_time_to_utc_nanos(const ZonedTimeValue& zt);

}  // namespace nuxo::types
