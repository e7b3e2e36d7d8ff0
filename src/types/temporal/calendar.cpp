/*
 * Builds date, clock, offset and date-time values from plain fields and converts them to and from
 * day and nanosecond counts. Constructors refuse bad fields with an error instead of adjusting
 * them. Weekday, ordinal, quarter and ISO week results are all computed from epoch days, and
 * floored division keeps them right before 1970 and across midnight.
 */
#include "types/temporal/calendar.h"

#include <limits>

#include "types/temporal/int_math.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

constexpr std::int32_t kMinYear = -9999;
constexpr std::int32_t kMaxYear = 9999;

// The month test must come before days_in_month, which answers 31 for a month outside 1 to 12.
bool valid_date(std::int32_t year, int month, int day) {
  return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, month);
}

bool valid_clock(int hour, int minute, int second, std::uint32_t nanosecond) {
  return hour <= 23 && minute <= 59 && second <= 59 && nanosecond <= 999'999'999;
}

}  // namespace

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, int month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return is_leap_year(year) ? 29 : 28;
    default: return 31;
  }
}

Result<DateValue, ValueError> date_from_ymd(std::int32_t year, std::uint8_t month, std::uint8_t day) {
  if (year < std::numeric_limits<std::int16_t>::min() || year > std::numeric_limits<std::int16_t>::max())
    return temporal_failure(msg::kYearRange);
  // Month and day are stored in signed 8-bit fields, so 128 is the first value that would not fit.
  // Month 200 stops here, while month 13 passes and is refused by valid_date with the generic
  // message.
  if (month >= 128) return temporal_failure(msg::kMonthRange);
  if (day >= 128) return temporal_failure(msg::kDayRange);
  if (!valid_date(year, month, day)) return temporal_failure(msg::kInvalidCalendarDate);
  return DateValue{CivilDate{static_cast<std::int16_t>(year), static_cast<std::int8_t>(month),
                             static_cast<std::int8_t>(day)}};
}

// Years are counted from 1 March, which puts the leap day last and needs no special case. For
// 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135,080; 4 * 146,097 + 135,080 - 719,468
// gives 0.
std::int64_t civil_to_epoch_days(std::int64_t year, int month, int day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = floor_div<std::int64_t>(y, 400);
  const std::int64_t yoe = y - 400 * era;
  // March to July have 31, 30, 31, 30 and 31 days, 153 together, and the pattern repeats from
  // August. (153 * m + 2) / 5 is the number of days before month m, counting March as 0.
  const std::int64_t doy = (153 * (month <= 2 ? month + 9 : month - 3) + 2) / 5 + day - 1;
  const std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return 146097 * era + doe - 719468;
}

Result<DateValue, ValueError> date_from_epoch_days(std::int64_t days) {
  // Widened so that the shift cannot overflow for any input.
  const Int128 z = static_cast<Int128>(days) + 719468;
  const Int128 era = floor_div<Int128>(z, 146097);
  const Int128 doe = z - era * 146097;
  // The three quotients remove the leap days, so that dividing by 365 gives the year within the
  // era. Day 0 has doe 135,080, and (135,080 - 92 + 3 - 0) / 365 is 369; then doy is 306, mp 10
  // and the date 1970-01-01.
  const Int128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Int128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Int128 mp = (5 * doy + 2) / 153;
  const Int128 day = doy - (153 * mp + 2) / 5 + 1;
  const Int128 month = mp < 10 ? mp + 3 : mp - 9;
  const Int128 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max())
    return temporal_failure(msg::kYearRange);
  return date_from_ymd(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                       static_cast<std::uint8_t>(day));
}

Result<LocalTimeValue, ValueError> time_from_hms_nanos(std::uint8_t hour, std::uint8_t minute,
                                                      std::uint8_t second, std::uint32_t nanosecond) {
  if (hour >= 128) return temporal_failure(msg::kHourRange);
  if (minute >= 128) return temporal_failure(msg::kMinuteRange);
  if (second >= 128) return temporal_failure(msg::kSecondRange);
  if (nanosecond >= (1u << 31)) return temporal_failure(msg::kNanosRange);
  if (!valid_clock(hour, minute, second, nanosecond)) return temporal_failure(msg::kInvalidWallClock);
  return LocalTimeValue{WallTime{static_cast<std::int8_t>(hour), static_cast<std::int8_t>(minute),
                                 static_cast<std::int8_t>(second), static_cast<std::int32_t>(nanosecond)}};
}

Result<LocalTimeValue, ValueError> time_from_nanos_of_day(std::uint64_t n) {
  // Below one day, the hour is at most 23 and the other parts stay in range, so the narrowing
  // casts lose nothing.
  if (n >= static_cast<std::uint64_t>(kNanosPerDay)) return temporal_failure(msg::kNanosOfDayRange);
  const std::uint64_t hour = n / kNanosPerHour;
  const std::uint64_t rest = n % kNanosPerHour;
  const std::uint64_t minute = rest / kNanosPerMinute;
  const std::uint64_t in_minute = rest % kNanosPerMinute;
  return time_from_hms_nanos(static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                             static_cast<std::uint8_t>(in_minute / kNanosPerSecond),
                             static_cast<std::uint32_t>(in_minute % kNanosPerSecond));
}

Result<LocalDateTimeValue, ValueError> datetime_from_parts(std::int32_t year, std::uint8_t month,
                                                          std::uint8_t day, std::uint8_t hour,
                                                          std::uint8_t minute, std::uint8_t second,
                                                          std::uint32_t nanosecond) {
  // All width tests run before any validity test, which calling the separate date and time
  // constructors would not do. Month 13 with hour 200 therefore reports the hour.
  if (year < std::numeric_limits<std::int16_t>::min() || year > std::numeric_limits<std::int16_t>::max())
    return temporal_failure(msg::kYearRange);
  if (month >= 128) return temporal_failure(msg::kMonthRange);
  if (day >= 128) return temporal_failure(msg::kDayRange);
  if (hour >= 128) return temporal_failure(msg::kHourRange);
  if (minute >= 128) return temporal_failure(msg::kMinuteRange);
  if (second >= 128) return temporal_failure(msg::kSecondRange);
  if (nanosecond >= (1u << 31)) return temporal_failure(msg::kNanosRange);
  if (!valid_date(year, month, day) || !valid_clock(hour, minute, second, nanosecond))
    return temporal_failure(msg::kInvalidLocalDatetime);
  return LocalDateTimeValue{CivilDateTime{
      DateValue{CivilDate{static_cast<std::int16_t>(year), static_cast<std::int8_t>(month),
                          static_cast<std::int8_t>(day)}},
      LocalTimeValue{WallTime{static_cast<std::int8_t>(hour), static_cast<std::int8_t>(minute),
                              static_cast<std::int8_t>(second), static_cast<std::int32_t>(nanosecond)}}}};
}

Result<LocalDateTimeValue, ValueError> datetime_from_date_time(const DateValue& date,
                                                              const LocalTimeValue& time) {
  // Hand-built aggregates may hold negative fields; they must not wrap into
  // valid unsigned ones.
  const auto u8 = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 255 : v); };
  const std::int32_t ns = time.inner.nanosecond;
  return datetime_from_parts(date.inner.year, u8(date.inner.month), u8(date.inner.day), u8(time.inner.hour),
                             u8(time.inner.minute), u8(time.inner.second),
                             ns < 0 ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(ns));
}

Result<UtcOffsetValue, ValueError> utc_offset_new(std::int32_t seconds_east) {
  if (seconds_east < -93'599 || seconds_east > 93'599) return temporal_failure(msg::kOffsetRange);
  return UtcOffsetValue{seconds_east};
}

std::int64_t date_to_epoch_days(const DateValue& d) {
  return civil_to_epoch_days(d.inner.year, d.inner.month, d.inner.day);
}

int date_iso_weekday(const DateValue& d) {
  // Epoch day 0 was a Thursday: (0 + 3) mod 7 + 1 is 4. The floored remainder also serves negative
  // days, as day -1 gives 3, Wednesday.
  return static_cast<int>(floor_mod<std::int64_t>(date_to_epoch_days(d) + 3, 7)) + 1;
}

int date_ordinal_day(const DateValue& d) {
  return static_cast<int>(date_to_epoch_days(d) - civil_to_epoch_days(d.inner.year, 1, 1) + 1);
}

int date_day_of_quarter(const DateValue& d) {
  const int first_month = (d.inner.month - 1) / 3 * 3 + 1;
  return static_cast<int>(date_to_epoch_days(d) - civil_to_epoch_days(d.inner.year, first_month, 1) + 1);
}

// 4 January always lies in ISO week 1, so stepping back to its Monday finds the start. For 1970
// that is epoch day 3 with remainder 6, giving -3, or 1969-12-29.
Result<std::int64_t, ValueError> iso_week_year_start(std::int32_t year) {
  auto jan4 = date_from_ymd(year, 1, 4);
  if (!jan4) return Err(std::move(jan4).error());
  const std::int64_t e = date_to_epoch_days(*jan4);
  return e - floor_mod<std::int64_t>(e + 3, 7);
}

// Early January can belong to the previous week-year and late December to the next. 2021-01-01
// comes before the 2021 start, 4 January, and so yields 2020.
Result<std::int32_t, ValueError> iso_week_year(const DateValue& d) {
  const std::int32_t y = d.inner.year;
  const std::int64_t day = date_to_epoch_days(d);
  auto start = iso_week_year_start(y);
  if (!start) return Err(std::move(start).error());
  if (day < *start) return y - 1;
  auto next = iso_week_year_start(y + 1);
  if (!next) return Err(std::move(next).error());
  return day >= *next ? y + 1 : y;
}

// Weeks count from the start of the week-year, not from 1 January: 2021-01-01 is 368 days after
// 2019-12-30, so 368 / 7 + 1 gives week 53.
Result<std::int32_t, ValueError> date_iso_week(const DateValue& d) {
  auto w = iso_week_year(d);
  if (!w) return Err(std::move(w).error());
  auto start = iso_week_year_start(*w);
  if (!start) return Err(std::move(start).error());
  return static_cast<std::int32_t>((date_to_epoch_days(d) - *start) / 7 + 1);
}

std::int64_t time_to_nanos_of_day(const LocalTimeValue& t) {
  return ((static_cast<std::int64_t>(t.inner.hour) * 60 + t.inner.minute) * 60 + t.inner.second) *
             kNanosPerSecond +
         t.inner.nanosecond;
}

EpochDayNanos datetime_epoch_day_and_nanos(const LocalDateTimeValue& dt) {
  return {date_to_epoch_days(dt.inner.date), time_to_nanos_of_day(dt.inner.time)};
}

EpochDayNanos zoned_datetime_to_utc(const ZonedDateTimeValue& zdt) {
  const EpochDayNanos local = datetime_epoch_day_and_nanos(zdt.datetime);
  // The result can leave the local day on either side. At 00:30 with offset +1 hour, n is -1,800
  // seconds, so the day drops by one and the time becomes 84,600 seconds, 23:30. Local midnight at
  // +93,599 seconds goes back two days.
  const std::int64_t n = local.nanos - static_cast<std::int64_t>(zdt.offset.seconds_east) * kNanosPerSecond;
  return {local.day + floor_div<std::int64_t>(n, kNanosPerDay), floor_mod<std::int64_t>(n, kNanosPerDay)};
}

std::int64_t zoned_time_to_utc_nanos(const ZonedTimeValue& zt) {
  return floor_mod<std::int64_t>(
      time_to_nanos_of_day(zt.time) - static_cast<std::int64_t>(zt.offset.seconds_east) * kNanosPerSecond,
      kNanosPerDay);
}

}  // namespace nuxo::types
