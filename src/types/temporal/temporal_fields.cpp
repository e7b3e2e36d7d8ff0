/*
 * Looks up a component of a temporal value by its name, for single kinds and, through
 * temporal_field, for any of them. A lookup has three outcomes that callers must keep apart: a
 * value, an empty optional for a name the kind does not have, and an error for a known name whose
 * value cannot be given. Composite kinds build on this by asking their parts in turn and moving on
 * only after an empty optional. has_temporal_component relies on the same distinction to test
 * names without a real value.
 */
#include "types/temporal/temporal_fields.h"

#include "types/temporal/calendar.h"
#include "types/temporal/int_math.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"
#include "types/temporal/temporal_text_write.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

using FieldResult = Result<std::optional<std::int64_t>, ValueError>;
using AnyFieldResult = Result<std::optional<TemporalComponentValue>, ValueError>;

// Lifts a calendar result that can fail into a field result; success always means the name was
// found, so the optional is filled.
FieldResult from_checked(Result<std::int32_t, ValueError> r) {
  if (!r) return Err(std::move(r).error());
  return std::optional<std::int64_t>(*r);
}

// Carries all three outcomes over to the wider value type, which can also hold text such as an
// offset.
AnyFieldResult widen(FieldResult r) {
  if (!r) return Err(std::move(r).error());
  if (!*r) return std::optional<TemporalComponentValue>();
  return std::optional<TemporalComponentValue>(TemporalComponentValue(**r));
}

AnyFieldResult widen(std::optional<std::int64_t> v) {
  if (!v) return std::optional<TemporalComponentValue>();
  return std::optional<TemporalComponentValue>(TemporalComponentValue(*v));
}

// The name "timezone" is left to the callers, because they answer it differently. Minutes are cut
// toward zero: 19,800 seconds give 330, and -5,430 give -90.
std::optional<TemporalComponentValue> offset_field(const UtcOffsetValue& offset, std::string_view name) {
  if (name == "offset") return TemporalComponentValue(format_utc_offset(offset));
  if (name == "offsetMinutes") return TemporalComponentValue(std::int64_t{offset.seconds_east / 60});
  if (name == "offsetSeconds") return TemporalComponentValue(std::int64_t{offset.seconds_east});
  return std::nullopt;
}

AnyFieldResult zoned_time_field(const ZonedTimeValue& zt, std::string_view name) {
  if (auto v = time_field(zt.time, name)) return widen(v);
  if (name == "timezone") return std::optional<TemporalComponentValue>(format_utc_offset(zt.offset));
  return offset_field(zt.offset, name);
}

AnyFieldResult zoned_datetime_field(const ZonedDateTimeValue& zdt, std::string_view name) {
  auto local = datetime_field(zdt.datetime, name);
  // Stops on an error as well as on a value; only an unknown name goes on to the zone fields.
  if (!local || *local) return widen(std::move(local));
  // The zone name wins if there is one; otherwise the offset's text stands in for it.
  if (name == "timezone")
    return std::optional<TemporalComponentValue>(zdt.zone_id ? *zdt.zone_id : format_utc_offset(zdt.offset));
  if (name == "epochSeconds" || name == "epochMillis") {
    const EpochDayNanos utc = zoned_datetime_to_utc(zdt);
    // Widened before multiplying, so that a far day cannot overflow ahead of the 64-bit check. Day
    // 1 with 1,500,000,000 nanoseconds gives 86,401 seconds or 86,401,500 milliseconds.
    const Int128 v = name == "epochSeconds"
                         ? static_cast<Int128>(utc.day) * 86'400 + utc.nanos / kNanosPerSecond
                         : static_cast<Int128>(utc.day) * 86'400'000 + utc.nanos / 1'000'000;
    const auto fitted = to_i64(v);
    if (!fitted) return temporal_failure(msg::kDurationFieldRange);
    return std::optional<TemporalComponentValue>(TemporalComponentValue(*fitted));
  }
  return offset_field(zdt.offset, name);
}

}  // namespace

FieldResult date_field(const DateValue& date, std::string_view name) {
  const auto some = [](std::int64_t v) { return FieldResult(std::optional<std::int64_t>(v)); };
  if (name == "year") return some(date_year(date));
  // Months count from 1, hence the shift before dividing: May gives (5 - 1) / 3 + 1 = 2.
  if (name == "quarter") return some((date_month(date) - 1) / 3 + 1);
  if (name == "month") return some(date_month(date));
  // Unlike the other date fields, the week and its year come from functions that can fail, and
  // their error is passed on.
  if (name == "week") return from_checked(date_iso_week(date));
  if (name == "weekYear") return from_checked(iso_week_year(date));
  if (name == "day") return some(date_day(date));
  if (name == "ordinalDay") return some(date_ordinal_day(date));
  if (name == "weekDay") return some(date_iso_weekday(date));
  if (name == "dayOfQuarter") return some(date_day_of_quarter(date));
  return std::optional<std::int64_t>();
}

std::optional<std::int64_t> time_field(const LocalTimeValue& time, std::string_view name) {
  if (name == "hour") return time_hour(time);
  if (name == "minute") return time_minute(time);
  if (name == "second") return time_second(time);
  // The three subsecond fields are each the whole fraction in their own unit, not successive digit
  // groups: 123,456,789 ns reads as 123, 123,456 and 123,456,789.
  if (name == "millisecond") return time_nanosecond(time) / 1'000'000;
  if (name == "microsecond") return time_nanosecond(time) / 1'000;
  if (name == "nanosecond") return time_nanosecond(time);
  return std::nullopt;
}

FieldResult datetime_field(const LocalDateTimeValue& dt, std::string_view name) {
  auto date = date_field(dt.inner.date, name);
  // An error in the date part must end the lookup here; asking the time part next would turn it
  // into an unknown name.
  if (!date || *date) return date;
  return time_field(dt.inner.time, name);
}

FieldResult duration_field(const DurationValue& d, std::string_view name) {
  const std::int64_t m = d.months;
  const std::int64_t days = d.days;
  const auto some = [](std::int64_t v) { return FieldResult(std::optional<std::int64_t>(v)); };
  // Months and days divide toward zero, so parts keep the sign: -14 months are -1 years and -2
  // monthsOfYear. The three counters are never mixed, so 40 days add nothing to months.
  if (name == "years") return some(m / 12);
  if (name == "quarters") return some(m / 3);
  if (name == "months") return some(m);
  if (name == "weeks") return some(days / 7);
  if (name == "days") return some(days);
  // The parts add up again: 17 months are 1 year, 1 quartersOfYear and 2 monthsOfQuarter, as 12 +
  // 3 + 2 = 17.
  if (name == "quartersOfYear") return some((m % 12) / 3);
  if (name == "monthsOfQuarter") return some(m % 3);
  if (name == "monthsOfYear") return some(m % 12);
  if (name == "daysOfWeek") return some(days % 7);

  struct ClockField {
    std::string_view name;
    std::int64_t unit;     // floor(t / unit) ...
    std::int64_t modulus;  // ... then floor_mod by this, 0 for none
  };
  // Plain names count the whole time part, while the "Of" names keep the rest within the larger
  // unit. For 3,723.5 s, minutes is 62, minutesOfHour 2, secondsOfMinute 3 and
  // millisecondsOfSecond 500.
  static constexpr ClockField kClock[] = {
      {"hours", kNanosPerHour, 0},          {"minutes", kNanosPerMinute, 0},
      {"seconds", kNanosPerSecond, 0},      {"milliseconds", 1'000'000, 0},
      {"microseconds", 1'000, 0},           {"nanoseconds", 1, 0},
      {"minutesOfHour", kNanosPerMinute, 60}, {"secondsOfMinute", kNanosPerSecond, 60},
      {"millisecondsOfSecond", 1'000'000, 1'000}, {"microsecondsOfSecond", 1'000, 1'000'000},
      {"nanosecondsOfSecond", 1, 1'000'000'000},
  };
  for (const ClockField& f : kClock) {
    if (name != f.name) continue;
    // Flooring, unlike the division of months and days, keeps the reduced fields non-negative:
    // -1.5 s gives seconds -2 and nanosecondsOfSecond 500,000,000, which add up to -1.5 s.
    Int128 v = floor_div<Int128>(d.time_nanos, f.unit);
    if (f.modulus != 0) v = floor_mod<Int128>(v, f.modulus);
    // A count too large for 64 bits fails instead of wrapping; the reduced fields always fit.
    const auto fitted = to_i64(v);
    if (!fitted) return temporal_failure(msg::kDurationFieldRange);
    return some(*fitted);
  }
  return std::optional<std::int64_t>();
}

AnyFieldResult temporal_field(const TemporalRef& value, std::string_view name) {
  // The case numbers are positions in TemporalRef, so reordering its alternatives means changing
  // this switch too.
  switch (value.index()) {
    // With no temporal value, every name is found and yields a default component, which differs
    // from the empty optional of an unknown name.
    case 0: return std::optional<TemporalComponentValue>(TemporalComponentValue());
    case 1: return widen(date_field(*std::get<1>(value), name));
    case 2: return widen(time_field(*std::get<2>(value), name));
    case 3: return zoned_time_field(*std::get<3>(value), name);
    case 4: return widen(datetime_field(*std::get<4>(value), name));
    case 5: return zoned_datetime_field(*std::get<5>(value), name);
    case 6: return widen(duration_field(*std::get<6>(value), name));
  }
  return std::optional<TemporalComponentValue>();
}

bool has_temporal_component(TemporalKind kind, std::string_view name) {
  // A sample value answers for its kind: whether a component exists does not
  // depend on the value.
  const auto has = [&](const auto& sample) {
    auto field = temporal_field(TemporalRef(&sample), name);
    // An error counts as present, since a field function fails only after it has recognised the
    // name. The sample's address is used during this call only.
    return !field || field->has_value();
  };
  switch (kind) {
    case TemporalKind::Date: return has(DateValue{});
    case TemporalKind::LocalTime: return has(LocalTimeValue{});
    case TemporalKind::Time: return has(ZonedTimeValue{});
    case TemporalKind::LocalDateTime: return has(LocalDateTimeValue{});
    case TemporalKind::DateTime:
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis: return has(ZonedDateTimeValue{});
    case TemporalKind::Duration: return has(DurationValue{});
  }
  return true;
}

// The epoch kinds share the name of DateTime, the type they construct. The views point at string
// literals and stay valid for the whole run.
std::string_view temporal_type_name(TemporalKind kind) {
  switch (kind) {
    case TemporalKind::Date: return "Date";
    case TemporalKind::LocalTime: return "LocalTime";
    case TemporalKind::Time: return "Time";
    case TemporalKind::LocalDateTime: return "LocalDateTime";
    case TemporalKind::DateTime:
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis: return "DateTime";
    case TemporalKind::Duration: return "Duration";
  }
  return "value";
}

}  // namespace nuxo::types
