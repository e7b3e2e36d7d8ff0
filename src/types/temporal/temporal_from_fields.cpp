/*
 * Turns a component map into a date, time, datetime or duration value. temporal_from_fields picks
 * the builder by kind; the datetime builder reads the "datetime" and "time" components as bases,
 * has the date and time builders fill in what the map leaves out, and attaches or converts the
 * zone last. The getters return a result around an optional, so failure is tested before absence.
 * No state is kept between calls, but the order of the reads decides which message a map with
 * several bad components gives.
 */
#include "types/temporal/temporal_from_fields.h"

#include <limits>
#include <utility>

#include "types/temporal/calendar.h"
#include "types/temporal/date_construction.h"
#include "types/temporal/duration.h"
#include "types/temporal/instants.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"
#include "types/temporal/zones.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

// Year of the week, ordinal and quarter forms: the component, else the
// base's (`from_base`), else missing.
template <class FromBase>
Result<std::int32_t, std::string> year_or_base(TemporalFields fields, const std::optional<DateValue>& base,
                                               FromBase from_base) {
  auto year = get_year_field(fields, "year");
  if (!year) return Err(std::move(year).error());
  if (*year) return **year;
  // The caller picks which year of the base counts: 2021-01-01 lies in ISO week year 2020 but in
  // calendar year 2021.
  if (base) return from_base(*base);
  return Err(msg::field_missing("year"));
}

// Nothing for a value without a zone, which is not the same as offset 0: build_zoned_time converts
// from a known offset but merely attaches the timezone when there is none.
std::optional<std::int32_t> offset_seconds(const ValueZone& zone) {
  if (const auto* fixed = std::get_if<UtcOffsetValue>(&zone)) return fixed->seconds_east;
  if (const auto* named = std::get_if<NamedZone>(&zone)) return named->offset.seconds_east;
  return std::nullopt;
}

// Applies the clock components in the base's own offset and only then moves to the requested one.
// With time 10:00+01:00, hour 11 and timezone '+03:00', it builds 11:00+01:00 and returns
// 13:00+03:00.
Result<PropertyValue, std::string> build_zoned_time(TemporalFields fields) {
  auto time_field = get_time_field(fields, "time");
  if (!time_field) return Err(std::move(time_field).error());
  std::optional<LocalTimeValue> base;
  std::optional<std::int32_t> base_offset;
  if (*time_field) {
    base = (*time_field)->time;
    base_offset = offset_seconds((*time_field)->zone);
  }
  auto time = build_time_from_fields(fields, true, base);
  if (!time) return Err(std::move(time).error());
  auto timezone = get_timezone_offset_field(fields, "timezone");
  if (!timezone) return Err(std::move(timezone).error());
  if (!*timezone) return PropertyValue(ZonedTimeValue{*time, UtcOffsetValue{base_offset.value_or(0)}});
  if (!base_offset) return PropertyValue(ZonedTimeValue{*time, **timezone});
  // A zoned base fixes the instant; the new offset only changes how it reads.
  auto moved = text_of(zoned_time_at_offset(ZonedTimeValue{*time, UtcOffsetValue{*base_offset}},
                                            (*timezone)->seconds_east));
  if (!moved) return Err(std::move(moved).error());
  return PropertyValue(*moved);
}

// Takes `local` as a reading in `source`; `target` labels it or converts it, depending on whether
// `source` holds a zone. 12:00 from a +01:00 base with target +03:00 becomes 14:00+03:00, while
// 12:00 without a source zone becomes 12:00+03:00.
Result<ZonedDateTimeValue, std::string> zone_local(const LocalDateTimeValue& local, const ValueZone& source,
                                                   const std::optional<ZoneRequest>& target) {
  if (!target) return local_in_zone(local, source);
  // Plain components or a local base: the timezone labels the local time.
  if (source.index() == 0) return local_in_zone(local, *target);
  // A zoned base fixes the instant; the timezone converts it.
  auto at_source = local_in_zone(local, source);
  if (!at_source) return at_source;
  return instant_in_zone(*at_source, *target);
}

// Serves both datetime kinds. With `zoned` false it returns before the timezone component is read,
// so a localdatetime map may hold a timezone of any type without failing.
Result<PropertyValue, std::string> build_datetime(TemporalFields fields, bool zoned) {
  auto datetime_field = get_datetime_field(fields, "datetime");
  if (!datetime_field) return Err(std::move(datetime_field).error());
  auto time_field = get_time_field(fields, "time");
  if (!time_field) return Err(std::move(time_field).error());

  std::optional<DateValue> base_date;
  std::optional<LocalTimeValue> base_time;
  if (*datetime_field) {
    base_date = (*datetime_field)->local.inner.date;
    base_time = (*datetime_field)->local.inner.time;
  }
  // The "time" component beats the clock of "datetime", while the date still comes from the
  // latter; a "date" component overrides that date inside build_date_from_fields.
  if (*time_field) base_time = (*time_field)->time;

  auto date = build_date_from_fields(fields, base_date);
  if (!date) return Err(std::move(date).error());
  auto time = build_time_from_fields(fields, false, base_time);
  if (!time) return Err(std::move(time).error());
  const LocalDateTimeValue local{CivilDateTime{*date, *time}};
  if (!zoned) return PropertyValue(local);

  ValueZone source;
  // A time without a zone does not erase the zone of "datetime": a local 08:00 over a datetime in
  // Europe/Paris is read as 08:00 in Europe/Paris.
  if (*time_field && (*time_field)->zone.index() != 0) source = (*time_field)->zone;
  else if (*datetime_field) source = (*datetime_field)->zone;

  auto target = get_timezone_field(fields, "timezone");
  if (!target) return Err(std::move(target).error());
  auto result = zone_local(local, source, *target);
  if (!result) return Err(std::move(result).error());
  return PropertyValue(std::move(result).value());
}

// Values go in by position, so kComponents must keep the order duration_from_amounts expects.
// {days: 1.5} puts the float 1.5 at index 3 and leaves integer zeros in the other nine places.
Result<PropertyValue, std::string> build_duration(TemporalFields fields) {
  static constexpr std::string_view kComponents[] = {"years",   "months",  "weeks",        "days",
                                                     "hours",   "minutes", "seconds",      "milliseconds",
                                                     "microseconds", "nanoseconds"};
  DurationAmounts parts{};  // integer zeros
  for (std::size_t i = 0; i < std::size(kComponents); ++i) {
    auto v = get_number_field(fields, kComponents[i]);
    if (!v) return Err(std::move(v).error());
    if (*v) std::visit([&](auto n) { parts[i] = n; }, **v);
  }
  auto d = text_of(duration_from_amounts(parts));
  if (!d) return Err(std::move(d).error());
  return PropertyValue(std::move(d).value());
}

}  // namespace

// The first form whose key is present decides, and the keys of later forms are then not read:
// {year: 2020, week: 3, month: 'x'} does not fail on month. What the base supplies differs by
// form, as a day of week, of quarter and of month are not interchangeable.
Result<DateValue, std::string> build_date_from_fields(TemporalFields fields, const std::optional<DateValue>& caller_base) {
  auto date_field = get_date_field(fields, "date");
  if (!date_field) return Err(std::move(date_field).error());
  // A "date" component replaces the caller's base as a whole; the two are never mixed.
  const std::optional<DateValue> base = *date_field ? *date_field : caller_base;

  auto week = get_u8_field(fields, "week");
  if (!week) return Err(std::move(week).error());
  if (*week) {
    auto year = year_or_base(fields, base, [](const DateValue& d) -> Result<std::int32_t, std::string> {
      return text_of(iso_week_year(d));
    });
    if (!year) return Err(std::move(year).error());
    auto day_of_week = get_u8_field(fields, "dayOfWeek");
    if (!day_of_week) return Err(std::move(day_of_week).error());
    std::optional<std::uint8_t> dow = *day_of_week;
    // {date: 2021-01-01, week: 10} takes week year 2020 and weekday 5 from the base and so gives
    // 2020-03-06. Without a base the day stays empty for date_from_iso_week to settle.
    if (!dow && base) dow = static_cast<std::uint8_t>(date_iso_weekday(*base));
    return text_of(date_from_iso_week(*year, **week, dow));
  }

  const auto base_year = [](const DateValue& d) -> Result<std::int32_t, std::string> { return date_year(d); };

  auto ordinal = get_u16_field(fields, "ordinalDay");
  if (!ordinal) return Err(std::move(ordinal).error());
  // Only the year comes from the base here: {date: 2024-05-01, ordinalDay: 60} gives 2024-02-29.
  if (*ordinal) {
    auto year = year_or_base(fields, base, base_year);
    if (!year) return Err(std::move(year).error());
    return text_of(date_from_ordinal(*year, **ordinal));
  }

  auto quarter = get_u8_field(fields, "quarter");
  if (!quarter) return Err(std::move(quarter).error());
  // The base's day of quarter carries over, not its month and day: 2024-05-15 is day 45 of its
  // quarter, so quarter 3 gives 2024-08-14.
  if (*quarter) {
    auto year = year_or_base(fields, base, base_year);
    if (!year) return Err(std::move(year).error());
    auto day_of_quarter = get_u16_field(fields, "dayOfQuarter");
    if (!day_of_quarter) return Err(std::move(day_of_quarter).error());
    std::optional<std::uint16_t> doq = *day_of_quarter;
    // A date's day of quarter is at most 92, within the 16-bit component.
    if (!doq && base) doq = static_cast<std::uint16_t>(date_day_of_quarter(*base));
    return text_of(date_from_quarter(*year, **quarter, doq));
  }

  auto year = get_year_field(fields, "year");
  if (!year) return Err(std::move(year).error());
  // Checked before month and day are read, so a missing year is reported ahead of a bad month. It
  // also makes `**year` below valid when there is no base.
  if (!*year && !base) return Err(msg::field_missing("year"));
  auto month = get_u8_field(fields, "month");
  if (!month) return Err(std::move(month).error());
  auto day = get_u8_field(fields, "day");
  if (!day) return Err(std::move(day).error());
  if (!base) return text_of(date_from_parts(**year, *month, *day));
  // The base's parts are combined as they are, with no clamping here: base 2024-01-31 with month 2
  // asks for day 31 of February.
  return text_of(date_from_ymd(year->value_or(date_year(*base)),
                               month->value_or(static_cast<std::uint8_t>(date_month(*base))),
                               day->value_or(static_cast<std::uint8_t>(date_day(*base)))));
}

// Treats the fraction of a second as one number built from three components, each replaceable by
// itself. A base of .123456789 with nanosecond 5 gives .123456005.
Result<LocalTimeValue, std::string> build_time_from_fields(TemporalFields fields, bool hour_required,
                                                           const std::optional<LocalTimeValue>& base) {
  auto hour = get_u8_field(fields, "hour");
  if (!hour) return Err(std::move(hour).error());
  if (!*hour && !base && hour_required) return Err(msg::field_missing("hour"));
  auto minute = get_u8_field(fields, "minute");
  if (!minute) return Err(std::move(minute).error());
  auto second = get_u8_field(fields, "second");
  if (!second) return Err(std::move(second).error());

  std::uint64_t millis = 0, micros = 0, nanos = 0;
  if (base) {
    const auto n = static_cast<std::uint64_t>(time_nanosecond(*base));
    millis = n / 1'000'000;
    micros = (n / 1'000) % 1'000;
    nanos = n % 1'000;
  }
  std::uint64_t* const parts[] = {&millis, &micros, &nanos};
  static constexpr std::string_view kNames[] = {"millisecond", "microsecond", "nanosecond"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = get_u32_field(fields, kNames[i]);
    if (!v) return Err(std::move(v).error());
    if (*v) *parts[i] = **v;
  }
  // At most about 4.3e15: no overflow in 64 bits.
  const std::uint64_t total = millis * 1'000'000 + micros * 1'000 + nanos;
  // Needed before the narrowing cast below, which would wrap: millisecond 5000 makes 5000000000,
  // above the 32-bit limit of 4294967295. Smaller totals go on to time_from_hms_nanos, even those
  // over a second.
  if (total > std::numeric_limits<std::uint32_t>::max()) return Err(std::string(msg::kFractionalSecondRange));

  const auto pick = [&](const std::optional<std::uint8_t>& given, auto from_base) -> std::uint8_t {
    if (given) return *given;
    return base ? static_cast<std::uint8_t>(from_base(*base)) : std::uint8_t{0};
  };
  return text_of(time_from_hms_nanos(pick(*hour, time_hour), pick(*minute, time_minute),
                                     pick(*second, time_second), static_cast<std::uint32_t>(total)));
}

Result<PropertyValue, std::string> temporal_from_fields(TemporalKind kind, TemporalFields fields) {
  switch (kind) {
    case TemporalKind::Date: {
      auto date = build_date_from_fields(fields, std::nullopt);
      if (!date) return Err(std::move(date).error());
      return PropertyValue(*date);
    }
    case TemporalKind::LocalTime: {
      auto time_field = get_time_field(fields, "time");
      if (!time_field) return Err(std::move(time_field).error());
      std::optional<LocalTimeValue> base;
      if (*time_field) base = (*time_field)->time;
      auto time = build_time_from_fields(fields, true, base);
      if (!time) return Err(std::move(time).error());
      return PropertyValue(*time);
    }
    case TemporalKind::Time: return build_zoned_time(fields);
    case TemporalKind::LocalDateTime: return build_datetime(fields, false);
    case TemporalKind::DateTime: return build_datetime(fields, true);
    case TemporalKind::Duration: return build_duration(fields);
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis: break;
  }
  // Reached for the two epoch kinds, and for a code outside the enum, because the switch has no
  // default.
  return Err(msg::no_map_argument(temporal_kind_name(kind)));
}

// Only a named zone needs a lookup, since its offset depends on the date: a July value in
// Europe/Paris holds +02:00, but with its month changed to January it must get +01:00.
Result<ZonedDateTimeValue, std::string> local_in_zone(const LocalDateTimeValue& local, const ValueZone& zone) {
  if (const auto* fixed = std::get_if<UtcOffsetValue>(&zone)) return ZonedDateTimeValue{std::nullopt, local, *fixed};
  if (const auto* named = std::get_if<NamedZone>(&zone)) {
    // The value's own offset stays where the zone allows it, so an
    // unchanged second reading of a fold keeps its instant.
    auto offset = named_zone_offset(local, named->name, named->offset.seconds_east);
    if (!offset) return Err(std::move(offset).error().message);
    return ZonedDateTimeValue{named->name, local, UtcOffsetValue{*offset}};
  }
  return ZonedDateTimeValue{std::nullopt, local, UtcOffsetValue{0}};
}

Result<ZonedDateTimeValue, std::string> local_in_zone(const LocalDateTimeValue& local, const ZoneRequest& zone) {
  if (const auto* fixed = std::get_if<UtcOffsetValue>(&zone)) return ZonedDateTimeValue{std::nullopt, local, *fixed};
  return text_of(resolve_named_zone(local, std::get<std::string>(zone)));
}

Result<ZonedDateTimeValue, std::string> instant_in_zone(const ZonedDateTimeValue& value, const ZoneRequest& zone) {
  if (const auto* fixed = std::get_if<UtcOffsetValue>(&zone))
    return text_of(zoned_datetime_at_offset(value, fixed->seconds_east));
  return text_of(zoned_datetime_in_zone(value, std::get<std::string>(zone)));
}

}  // namespace nuxo::types
