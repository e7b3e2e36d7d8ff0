/*
 * Finds the UTC offset that a zone has and builds zoned values from it. An instant has one offset
 * in a zone, while a local time can have two or fall into a gap, so the two directions use
 * separate lookups: offset_at for instants, the library's local lookup for wall-clock times.
 * iso_read_zoned_datetime needs both, first to test the written offset and then, if it does not
 * fit, to convert the instant. Exceptions from the date library are caught here and turn into an
 * absent value or a ValueError, and offsets taken from the database pass utc_offset_new before
 * they are stored.
 */
#include "types/temporal/zones.h"

#include <date/tz.h>

#include <chrono>
#include <exception>
#include <string>

#include "types/temporal/calendar.h"
#include "types/temporal/instants.h"
#include "types/temporal/iso_readers.h"
#include "types/temporal/int_math.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

// The date library reports unknown names and unreadable tzdata by throwing;
// both end here as "no such zone".
const date::time_zone* find_zone(std::string_view name) noexcept {
  if (name.empty()) return nullptr;
  // The function is noexcept, so an exception that got past this block would end the process.
  try {
    return date::locate_zone(name);
  } catch (...) {
    return nullptr;
  }
}

const date::time_zone* system_zone() noexcept {
  try {
    return date::current_zone();
  } catch (...) {
    return nullptr;
  }
}

// Offset in force at a UTC instant, in seconds east.
std::optional<std::int64_t> offset_at(const date::time_zone* zone, std::int64_t utc_seconds) noexcept {
  try {
    const auto info = zone->get_info(date::sys_seconds{std::chrono::seconds{utc_seconds}});
    return info.offset.count();
  } catch (...) {
    return std::nullopt;
  }
}

// Whether the zone shows `local_seconds` at `offset`: the one offset of an
// unambiguous time, either offset of a fold, or either side of a gap (the
// form resolve_named_zone gives a time in a gap).
bool offset_valid_for_local(const date::time_zone* zone, std::int64_t local_seconds, std::int32_t offset) noexcept {
  try {
    const auto info = zone->get_info(date::local_seconds{std::chrono::seconds{local_seconds}});
    if (info.first.offset.count() == offset) return true;
    // The library fills `second` only for a gap or a fold. For a unique time it is zeroed, and
    // without the first test an offset of 0 would match by accident.
    return info.result != date::local_info::unique && info.second.offset.count() == offset;
  } catch (...) {
    return false;
  }
}

struct ZonedParts {
  LocalDateTimeValue local;
  UtcOffsetValue offset;
};

// Civil datetime at `offset_seconds` of the instant `epoch_millis`.
Result<ZonedParts, ValueError> civil_at(std::int64_t epoch_millis, std::int64_t offset_seconds) {
  auto offset = utc_offset_new(static_cast<std::int32_t>(offset_seconds));
  if (!offset) return Err(std::move(offset).error());
  // The sum is formed in 128 bits so that adding the offset cannot overflow, whatever epoch_millis
  // is.
  const Int128 local_ms = static_cast<Int128>(epoch_millis) + static_cast<Int128>(offset_seconds) * 1000;
  constexpr std::int64_t kMillisPerDay = 86'400'000;
  // Flooring keeps the time of day non-negative before 1970: -1 ms at offset 0 gives day -1 and
  // 86'399'999 ms, which is 1969-12-31T23:59:59.999.
  const auto day = static_cast<std::int64_t>(floor_div<Int128>(local_ms, kMillisPerDay));
  const auto ms_of_day = static_cast<std::uint64_t>(floor_mod<Int128>(local_ms, kMillisPerDay));
  auto date = date_from_epoch_days(day);
  if (!date) return Err(std::move(date).error());
  auto time = time_from_nanos_of_day(ms_of_day * 1'000'000);
  if (!time) return Err(std::move(time).error());
  return ZonedParts{LocalDateTimeValue{CivilDateTime{*date, *time}}, *offset};
}

}  // namespace

Result<TemporalValue, ValueError> current_temporal(CurrentKind kind, std::int64_t epoch_millis,
                                                   std::optional<std::string_view> zone_text) {
  // The split serves only as a range check; its parts are not used.
  if (auto split = epoch_millis_split(epoch_millis); !split) return temporal_failure(msg::kEpochDatetimeRange);
  // Rounds down so that an instant before 1970 is looked up in the second that contains it: -1 ms
  // belongs to second -1, not 0.
  const std::int64_t utc_seconds = floor_div<std::int64_t>(epoch_millis, 1000);

  std::optional<std::string> zone_name;
  std::int64_t offset_seconds = 0;
  if (zone_text) {
    // Offset texts are tried before zone names. A fixed offset leaves zone_name empty, so the
    // resulting datetime has no named zone.
    if (auto fixed = parse_utc_offset(*zone_text)) {
      offset_seconds = fixed->seconds_east;
    } else {
      const date::time_zone* zone = find_zone(*zone_text);
      if (!zone) return temporal_failure(msg::kInvalidZoneId);
      const auto off = offset_at(zone, utc_seconds);
      if (!off) return temporal_failure(msg::kInvalidZoneId);
      offset_seconds = *off;
      // This is the name held by the database, not the caller's text; resolve_named_zone, by
      // contrast, stores the text as given.
      zone_name = zone->name();
    }
  } else if (const date::time_zone* zone = system_zone()) {
    // Failure is no error here, unlike for a zone the caller asked for: offset 0 and the absent
    // name simply stay in place.
    if (const auto off = offset_at(zone, utc_seconds)) {
      offset_seconds = *off;
      zone_name = zone->name();
    }
  }

  auto parts = civil_at(epoch_millis, offset_seconds);
  if (!parts) return Err(std::move(parts).error());
  switch (kind) {
    case CurrentKind::Date: return TemporalValue{parts->local.inner.date};
    case CurrentKind::LocalTime: return TemporalValue{parts->local.inner.time};
    case CurrentKind::ZonedTime: return TemporalValue{ZonedTimeValue{parts->local.inner.time, parts->offset}};
    case CurrentKind::LocalDateTime: return TemporalValue{parts->local};
    case CurrentKind::ZonedDateTime:
      return TemporalValue{ZonedDateTimeValue{std::move(zone_name), parts->local, parts->offset}};
  }
  return temporal_failure(msg::kInvalidZoneId);
}

Result<ZonedDateTimeValue, ValueError> resolve_named_zone(const LocalDateTimeValue& local, std::string_view name) {
  const date::time_zone* zone = find_zone(name);
  if (!zone) return temporal_failure(msg::kInvalidZoneOrLocal);

  const EpochDayNanos civil = datetime_epoch_day_and_nanos(local);
  // Counts seconds from 1970 as the wall clock reads them, not as UTC. The nanoseconds count
  // forward from midnight, so 1969-12-31T23:00 is -86'400 + 82'800 = -3'600.
  const std::int64_t local_seconds = civil.day * 86'400 + civil.nanos / kNanosPerSecond;
  std::int64_t offset = 0;
  try {
    const auto info = zone->get_info(date::local_seconds{std::chrono::seconds{local_seconds}});
    // In New York, 2024-03-10T02:30 falls in a gap: read at -05:00 it is 07:30 UTC, past the
    // change at 07:00, so the offset becomes -04:00. 2024-11-03T01:30 occurs twice: read at -04:00
    // it is 05:30 UTC, before the change at 06:00, so -04:00 stays.
    if (info.result == date::local_info::unique) {
      offset = info.first.offset.count();
    } else {
      // Gap or fold: take the zone's offset at the instant read with the
      // offset before the transition.
      const auto at = offset_at(zone, local_seconds - info.first.offset.count());
      if (!at) return temporal_failure(msg::kInvalidZoneOrLocal);
      offset = *at;
    }
  } catch (...) {
    return temporal_failure(msg::kInvalidZoneOrLocal);
  }

  // Subtracting the offset can push a local time near the edge of the calendar out of the
  // timestamp range, so the instant is checked and not just the local value.
  if (!timestamp_in_range(local_seconds - offset, civil.nanos % kNanosPerSecond))
    return temporal_failure(msg::kInvalidZoneOrLocal);
  auto off = utc_offset_new(static_cast<std::int32_t>(offset));
  if (!off) return Err(std::move(off).error());
  return ZonedDateTimeValue{std::string(name), local, *off};
}

Result<std::int32_t, ValueError> named_zone_offset(const LocalDateTimeValue& local, std::string_view name,
                                                   std::optional<std::int32_t> preferred) {
  if (preferred) {
    const date::time_zone* zone = find_zone(name);
    if (!zone) return temporal_failure(msg::kInvalidZoneOrLocal);
    const EpochDayNanos civil = datetime_epoch_day_and_nanos(local);
    // For 2024-11-03T01:30 in New York, a preferred -18'000 is kept, although resolve_named_zone
    // would choose -14'400. A preferred offset that does not fit is no error; the choice falls to
    // resolve_named_zone.
    if (offset_valid_for_local(zone, civil.day * 86'400 + civil.nanos / kNanosPerSecond, *preferred))
      return *preferred;
  }
  auto resolved = resolve_named_zone(local, name);
  if (!resolved) return Err(std::move(resolved).error());
  return resolved->offset.seconds_east;
}

Result<ZonedDateTimeValue, ValueError> zoned_datetime_in_zone(const ZonedDateTimeValue& value,
                                                              std::string_view name) {
  const date::time_zone* zone = find_zone(name);
  if (!zone) return temporal_failure(msg::kInvalidZoneId);
  // Going through UTC leaves no ambiguity, so gaps and folds need no handling here.
  const EpochDayNanos utc = zoned_datetime_to_utc(value);
  const auto off = offset_at(zone, utc.day * 86'400 + utc.nanos / kNanosPerSecond);
  if (!off) return temporal_failure(msg::kInvalidZoneId);
  auto checked = utc_offset_new(static_cast<std::int32_t>(*off));
  if (!checked) return Err(std::move(checked).error());
  auto moved = zoned_datetime_at_offset(value, checked->seconds_east);
  if (!moved) return Err(std::move(moved).error());
  // zoned_datetime_at_offset is told only the new offset, so the name has to be set afterwards.
  moved->zone_id = std::string(name);
  return moved;
}

Result<ZonedDateTimeValue, ValueError> iso_read_zoned_datetime(std::string_view text) {
  const std::size_t open = text.find('[');
  // Finding '[' first guarantees a non-empty text, which back() requires. With ']' at the end, the
  // size computed for zone_text cannot drop below zero; "[]" gives an empty name.
  if (open == std::string_view::npos || text.back() != ']') return temporal_failure(msg::kIsoZonedForm);
  const std::string_view datetime_part = text.substr(0, open);
  const std::string_view zone_text = text.substr(open + 1, text.size() - open - 2);
  const std::size_t at = find_offset_start(datetime_part, true);
  if (at == std::string_view::npos) return temporal_failure(msg::kIsoZonedForm);
  auto local = iso_read_datetime(datetime_part.substr(0, at));
  if (!local) return Err(std::move(local).error());
  auto offset = parse_utc_offset(datetime_part.substr(at));
  if (!offset) return Err(std::move(offset).error());

  const EpochDayNanos civil = datetime_epoch_day_and_nanos(*local);
  // UTC is local time minus the offset east: 02:30 at -05:00 is 9'000 + 18'000 = 27'000 seconds
  // into the day, or 07:30.
  const std::int64_t utc_seconds = civil.day * 86'400 + civil.nanos / kNanosPerSecond - offset->seconds_east;
  if (!timestamp_in_range(utc_seconds, 0)) return temporal_failure(msg::kIsoInstantRange);

  std::optional<std::string> zone_name;
  std::int32_t target = 0;
  if (auto fixed = parse_utc_offset(zone_text)) {
    target = fixed->seconds_east;
  } else {
    const date::time_zone* zone = find_zone(zone_text);
    if (!zone) return temporal_failure(msg::kIsoUnknownZone);
    if (offset_valid_for_local(zone, civil.day * 86'400 + civil.nanos / kNanosPerSecond, offset->seconds_east))
      return ZonedDateTimeValue{zone->name(), *local, *offset};
    // The written offset does not fit the zone, so the instant decides:
    // 2024-01-15T12:00Z[America/New_York] becomes 07:00 at -05:00.
    const auto off = offset_at(zone, utc_seconds);
    if (!off) return temporal_failure(msg::kIsoUnknownZone);
    auto checked = utc_offset_new(static_cast<std::int32_t>(*off));
    if (!checked) return Err(std::move(checked).error());
    target = checked->seconds_east;
    zone_name = zone->name();
  }
  // Both the fixed offset and the mismatched zone end here. The value goes in without a name, and
  // zone_name, still empty for a fixed offset, is attached after the move.
  auto moved = zoned_datetime_at_offset(ZonedDateTimeValue{std::nullopt, *local, *offset}, target);
  if (!moved) return Err(std::move(moved).error());
  moved->zone_id = std::move(zone_name);
  return moved;
}

}  // namespace nuxo::types
