/*
 * Cuts dates, times and datetimes down to a unit, lays a component map over what is left, and
 * returns the kind that belongs to the called function. truncate_temporal drives the path: it
 * reduces the input to a date, or to a time or datetime with its zone kept beside it, truncates,
 * applies the fields, and settles the zone last. Truncation has to come before the fields, because
 * components missing from the map are filled from the truncated value. The helpers report failures
 * as plain texts, and only truncate_temporal decides whether one counts as a refusal of the call.
 */
#include "types/temporal/temporal_truncate.h"

#include <array>
#include <utility>

#include "types/ascii.h"
#include "types/temporal/calendar.h"
#include "types/temporal/date_construction.h"
#include "types/temporal/int_math.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_from_fields.h"
#include "types/temporal/temporal_messages.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

// A name's position here is the numeric value of its TruncateUnit, so the index can be cast
// directly: "day" sits at index 8, which is TruncateUnit::Day. Changing the order in one place
// without the other would map names to wrong units.
constexpr std::array<std::string_view, 14> kUnitNames = {
    "millennium", "century", "decade", "year",   "weekYear", "quarter",     "month",
    "week",       "day",     "hour",   "minute", "second",   "millisecond", "microsecond",
};

// Relies on the enum being ordered from coarse to fine; Day lies below Hour and so counts as a
// date unit.
bool is_time_unit(TruncateUnit unit) { return unit >= TruncateUnit::Hour; }

// Rounding can leave the calendar (the millennium of -9999 is -10000); the
// constructor refuses such years.
Result<DateValue, std::string> january_first(std::int32_t year) { return text_of(date_from_ymd(year, 1, 1)); }

Err<TruncateFailure> routine_failed(std::string message) { return Err(TruncateFailure{false, std::move(message)}); }
Err<TruncateFailure> call_refused(std::string message) { return Err(TruncateFailure{true, std::move(message)}); }

// A zoned datetime gives the date its own wall clock shows, with no shift to UTC. Kinds without a
// date give nullopt.
std::optional<DateValue> date_of(const PropertyValue& v) {
  if (const auto* d = std::get_if<DateValue>(&v)) return *d;
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&v)) return dt->inner.date;
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&v)) return z->datetime.inner.date;
  return std::nullopt;
}

}  // namespace

std::optional<TruncateUnit> truncate_unit_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kUnitNames.size(); ++i)
    if (ascii_iequals(name, kUnitNames[i])) return static_cast<TruncateUnit>(i);
  return std::nullopt;
}

Result<DateValue, std::string> truncate_date(TruncateUnit unit, const DateValue& date) {
  const std::int32_t y = date_year(date);
  switch (unit) {
    // Plain integer division rounds toward zero and would move negative years forward: for the
    // century of -150, floor_div gives -2 and so -200, while -150 / 100 would give -1 and so -100,
    // a year after the input.
    case TruncateUnit::Millennium: return january_first(floor_div<std::int32_t>(y, 1000) * 1000);
    case TruncateUnit::Century: return january_first(floor_div<std::int32_t>(y, 100) * 100);
    case TruncateUnit::Decade: return january_first(floor_div<std::int32_t>(y, 10) * 10);
    case TruncateUnit::Year: return january_first(y);
    // The ISO week year can differ from the calendar year at either end of a year. 2021-01-01
    // belongs to week 53 of 2020, so it truncates to the Monday that opens week year 2020, which
    // is 2019-12-30.
    case TruncateUnit::WeekYear: {
      auto week_year = text_of(iso_week_year(date));
      if (!week_year) return Err(std::move(week_year).error());
      auto start = text_of(iso_week_year_start(*week_year));
      if (!start) return Err(std::move(start).error());
      return text_of(date_from_epoch_days(*start));
    }
    case TruncateUnit::Quarter: {
      const int m = date_month(date);
      // Steps back to the first month of the quarter: August gives 8 - 7 % 3 = 7, December gives
      // 12 - 11 % 3 = 10.
      return text_of(date_from_ymd(y, static_cast<std::uint8_t>(m - (m - 1) % 3), 1));
    }
    case TruncateUnit::Month:
      return text_of(date_from_ymd(y, static_cast<std::uint8_t>(date_month(date)), 1));
    case TruncateUnit::Week:
      // ISO weekdays run from 1 for Monday to 7 for Sunday, so a Monday stays put and a Sunday
      // goes back six days. Working in epoch days lets the result cross a month or year boundary.
      return text_of(date_from_epoch_days(date_to_epoch_days(date) - (date_iso_weekday(date) - 1)));
    case TruncateUnit::Day: return date;
    default: break;
  }
  return Err(std::string(msg::kDateTruncateUnit));
}

Result<LocalTimeValue, std::string> truncate_time(TruncateUnit unit, const LocalTimeValue& time) {
  WallTime w = time.inner;
  switch (unit) {
    case TruncateUnit::Day: return midnight_time();
    // Each case clears its own next finer part and falls through to clear the rest, so the order
    // of these three cases matters: 14:35:20.5 cut to the hour loses minute, second and nanosecond
    // in turn.
    case TruncateUnit::Hour: w.minute = 0; [[fallthrough]];
    case TruncateUnit::Minute: w.second = 0; [[fallthrough]];
    case TruncateUnit::Second: w.nanosecond = 0; break;
    // Drops only the digits below the unit: 123'456'789 ns becomes 123'000'000 here and
    // 123'456'000 for microseconds.
    case TruncateUnit::Millisecond: w.nanosecond -= w.nanosecond % 1'000'000; break;
    case TruncateUnit::Microsecond: w.nanosecond -= w.nanosecond % 1'000; break;
    default: return Err(std::string(msg::kTimeTruncateUnit));
  }
  return LocalTimeValue{w};
}

Result<DateValue, std::string> apply_date_fields(const DateValue& date, TemporalFields fields) {
  auto day_of_week = get_u8_field(fields, "dayOfWeek");
  if (!day_of_week) return Err(std::move(day_of_week).error());
  DateValue base = date;
  // The Result was checked above; this tests the optional inside it, so without a dayOfWeek the
  // date itself stays the base.
  if (*day_of_week) {
    // The week number must be paired with the ISO week year, not the calendar year, or dates
    // around New Year would jump by a year. The move can leave the truncated month: 2024-03-01
    // with dayOfWeek 1 becomes 2024-02-26.
    auto week_year = text_of(iso_week_year(date));
    if (!week_year) return Err(std::move(week_year).error());
    auto week = text_of(date_iso_week(date));
    if (!week) return Err(std::move(week).error());
    auto moved = text_of(date_from_iso_week(*week_year, static_cast<std::uint8_t>(*week), **day_of_week));
    if (!moved) return Err(std::move(moved).error());
    base = *moved;
  }
  return build_date_from_fields(fields, base);
}

Result<LocalTimeValue, std::string> apply_time_fields(const LocalTimeValue& time, TemporalFields fields) {
  return build_time_from_fields(fields, false, time);
}

Result<LocalDateTimeValue, std::string> truncate_local_datetime(TruncateUnit unit, const LocalDateTimeValue& value,
                                                                TemporalFields fields) {
  DateValue date = value.inner.date;
  // Midnight is already the right time for a date unit, so that branch changes the date alone; the
  // time branch overwrites this value and leaves the date as it came.
  LocalTimeValue time = midnight_time();
  if (is_time_unit(unit)) {
    auto t = truncate_time(unit, value.inner.time);
    if (!t) return Err(std::move(t).error());
    time = *t;
  } else {
    auto d = truncate_date(unit, date);
    if (!d) return Err(std::move(d).error());
    date = *d;
  }
  auto with_date = apply_date_fields(date, fields);
  if (!with_date) return Err(std::move(with_date).error());
  auto with_time = apply_time_fields(time, fields);
  if (!with_time) return Err(std::move(with_time).error());
  return LocalDateTimeValue{CivilDateTime{*with_date, *with_time}};
}

// The wall-clock time is taken as it stands, and the zone travels beside it for the caller to use.
// A Date has no time and ends in the error.
Result<TimeWithZone, std::string> time_truncate_input(const PropertyValue& value) {
  if (const auto* t = std::get_if<LocalTimeValue>(&value)) return TimeWithZone{*t, {}};
  if (const auto* zt = std::get_if<ZonedTimeValue>(&value)) return TimeWithZone{zt->time, zt->offset};
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&value)) return TimeWithZone{dt->inner.time, {}};
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&value)) return TimeWithZone{z->datetime.inner.time, zone_of(*z)};
  return Err(std::string(msg::kTimeTruncateInput));
}

Result<DateTimeWithZone, std::string> datetime_truncate_input(const PropertyValue& value) {
  if (const auto* d = std::get_if<DateValue>(&value))
    return DateTimeWithZone{LocalDateTimeValue{CivilDateTime{*d, midnight_time()}}, {}};
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&value)) return DateTimeWithZone{*dt, {}};
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&value)) return DateTimeWithZone{z->datetime, zone_of(*z)};
  return Err(std::string(msg::kDatetimeTruncateInput));
}

LocalTimeValue midnight_time() { return LocalTimeValue{}; }

Result<PropertyValue, TruncateFailure> truncate_temporal(TemporalKind kind, TruncateUnit unit,
                                                         const PropertyValue& input, TemporalFields fields) {
  // Null is answered before the kind, unit or fields are looked at, so it gives Null even for a
  // kind that has no truncation.
  if (input.kind() == PropertyKind::Null) return PropertyValue();
  switch (kind) {
    case TemporalKind::Date: {
      const std::optional<DateValue> date = date_of(input);
      // Of the input checks, only this one refuses the call; an unsuitable input for the time and
      // datetime kinds comes back from its reader as a routine failure.
      if (!date) return call_refused(std::string(msg::kDateTruncateInput));
      auto truncated = truncate_date(unit, *date);
      if (!truncated) return routine_failed(std::move(truncated).error());
      auto result = apply_date_fields(*truncated, fields);
      if (!result) return routine_failed(std::move(result).error());
      return PropertyValue(*result);
    }
    case TemporalKind::LocalTime:
    case TemporalKind::Time: {
      auto in = time_truncate_input(input);
      if (!in) return routine_failed(std::move(in).error());
      auto truncated = truncate_time(unit, in->time);
      if (!truncated) return routine_failed(std::move(truncated).error());
      auto time = apply_time_fields(*truncated, fields);
      if (!time) return routine_failed(std::move(time).error());
      if (kind == TemporalKind::LocalTime) return PropertyValue(*time);
      auto timezone = get_timezone_offset_field(fields, "timezone");
      if (!timezone) return routine_failed(std::move(timezone).error());
      UtcOffsetValue offset{0};
      // A time has no date by which zone rules could be applied, so a named zone contributes the
      // offset already stored with the input.
      if (*timezone) offset = **timezone;
      else if (const auto* fixed = std::get_if<UtcOffsetValue>(&in->zone)) offset = *fixed;
      else if (const auto* named = std::get_if<NamedZone>(&in->zone)) offset = named->offset;
      return PropertyValue(ZonedTimeValue{*time, offset});
    }
    case TemporalKind::LocalDateTime:
    case TemporalKind::DateTime: {
      auto in = datetime_truncate_input(input);
      if (!in) return routine_failed(std::move(in).error());
      auto local = truncate_local_datetime(unit, in->local, fields);
      if (!local) return routine_failed(std::move(local).error());
      if (kind == TemporalKind::LocalDateTime) return PropertyValue(*local);
      auto timezone = get_timezone_field(fields, "timezone");
      if (!timezone) return routine_failed(std::move(timezone).error());
      // The zone is applied after truncation because the cut can cross an offset change: a July
      // datetime in America/New_York cut to the year lands on 1 January, where the zone is at
      // -05:00 and no longer at -04:00.
      auto zoned = *timezone ? local_in_zone(*local, **timezone) : local_in_zone(*local, in->zone);
      if (!zoned) return routine_failed(std::move(zoned).error());
      return PropertyValue(std::move(zoned).value());
    }
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis:
    case TemporalKind::Duration: break;
  }
  return call_refused(msg::not_truncate_function(temporal_kind_name(kind)));
}

}  // namespace nuxo::types
