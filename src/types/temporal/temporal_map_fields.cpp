/*
 * Reads typed components out of a map held as a flat list of key and value entries.
 * field_value_from_property narrows a property to the kinds the map rules know; the getters then
 * look a key up with find_temporal_field, test the held type and wrap the answer in a result
 * around an optional. The integer getters build on get_int_field and add a range test, while the
 * rest test the variant themselves. They work on the caller's span and keep nothing between calls.
 */
#include "types/temporal/temporal_map_fields.h"

#include <limits>

#include "types/ascii.h"
#include "types/temporal/temporal_messages.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

// The outer result is a success here: a key that is not there is no failure, and the caller
// decides whether it is required.
template <class T>
TemporalFieldResult<T> absent() {
  return std::optional<T>();
}

template <class T>
TemporalFieldResult<T> present(T value) {
  return std::optional<T>(std::move(value));
}

// The unsigned cast turns -1 into 18446744073709551615, so one comparison catches both ends; for
// u8, 255 passes and 256 fails. `range` is only the type name shown in the message.
template <class U>
TemporalFieldResult<U> get_unsigned_field(TemporalFields fields, std::string_view name, std::string_view range) {
  auto v = get_int_field(fields, name);
  if (!v) return Err(std::move(v).error());
  if (!*v) return absent<U>();
  // As an unsigned quantity, so a negative value is out of range too.
  if (static_cast<std::uint64_t>(**v) > std::numeric_limits<U>::max()) return Err(msg::field_outside(name, range));
  return present(static_cast<U>(**v));
}

}  // namespace

TemporalFieldValue field_value_from_property(const PropertyValue& value) {
  switch (value.kind()) {
    case PropertyKind::Null: return std::monostate();
    case PropertyKind::Integer: return std::get<std::int64_t>(value);
    case PropertyKind::Float: return std::get<double>(value);
    case PropertyKind::String: return std::get<std::string>(value);
    case PropertyKind::Date: return std::get<DateValue>(value);
    case PropertyKind::LocalTime: return std::get<LocalTimeValue>(value);
    case PropertyKind::ZonedTime: return std::get<ZonedTimeValue>(value);
    case PropertyKind::LocalDateTime: return std::get<LocalDateTimeValue>(value);
    case PropertyKind::ZonedDateTime: return std::get<ZonedDateTimeValue>(value);
    // The entry stays in the map as a present value, so asking for it gives a type message instead
    // of absence.
    default: return OtherFieldValue();
  }
}

ValueZone zone_of(const ZonedDateTimeValue& value) {
  if (value.zone_id) return NamedZone{*value.zone_id, value.offset};
  return value.offset;
}

// The pointer refers into the caller's list and lasts only as long as that list. Scanning from the
// front is what makes the first duplicate win: with year 2020 before YEAR 2021, the 2020 entry is
// found.
const TemporalField* find_temporal_field(TemporalFields fields, std::string_view name) {
  for (const TemporalField& f : fields)
    if (ascii_iequals(f.key, name)) return &f;
  return nullptr;
}

TemporalFieldResult<std::int64_t> get_int_field(TemporalFields fields, std::string_view name) {
  const TemporalField* f = find_temporal_field(fields, name);
  if (!f) return absent<std::int64_t>();
  // No conversion takes place: a float such as 2020.0 fails.
  if (const auto* i = std::get_if<std::int64_t>(&f->value)) return present(*i);
  return Err(msg::field_not_integer(name));
}

TemporalFieldResult<std::uint8_t> get_u8_field(TemporalFields fields, std::string_view name) {
  return get_unsigned_field<std::uint8_t>(fields, name, "u8");
}

TemporalFieldResult<std::uint16_t> get_u16_field(TemporalFields fields, std::string_view name) {
  return get_unsigned_field<std::uint16_t>(fields, name, "u16");
}

TemporalFieldResult<std::uint32_t> get_u32_field(TemporalFields fields, std::string_view name) {
  return get_unsigned_field<std::uint32_t>(fields, name, "u32");
}

TemporalFieldResult<std::int32_t> get_year_field(TemporalFields fields, std::string_view name) {
  auto v = get_int_field(fields, name);
  if (!v) return Err(std::move(v).error());
  if (!*v) return absent<std::int32_t>();
  // Tested in 64 bits before the cast, which would turn 2147483648 negative.
  if (**v < std::numeric_limits<std::int32_t>::min() || **v > std::numeric_limits<std::int32_t>::max())
    return Err(msg::field_outside(name, "i32"));
  return present(static_cast<std::int32_t>(**v));
}

TemporalFieldResult<NumberField> get_number_field(TemporalFields fields, std::string_view name) {
  const TemporalField* f = find_temporal_field(fields, name);
  if (!f) return absent<NumberField>();
  if (const auto* i = std::get_if<std::int64_t>(&f->value)) return present(NumberField(*i));
  if (const auto* d = std::get_if<double>(&f->value)) return present(NumberField(*d));
  return Err(msg::field_not_numeric(name));
}

TemporalFieldResult<UtcOffsetValue> get_timezone_offset_field(TemporalFields fields, std::string_view name) {
  const TemporalField* f = find_temporal_field(fields, name);
  if (!f) return absent<UtcOffsetValue>();
  const auto* text = std::get_if<std::string>(&f->value);
  if (!text) return Err(msg::field_not_string(name));
  // Only an offset will do: a time of day has no date, and without one a zone such as Europe/Paris
  // has no single offset.
  auto offset = parse_utc_offset(*text);
  if (!offset) return Err(std::move(offset).error().message);
  return present(*offset);
}

TemporalFieldResult<ZoneRequest> get_timezone_field(TemporalFields fields, std::string_view name) {
  const TemporalField* f = find_temporal_field(fields, name);
  if (!f) return absent<ZoneRequest>();
  const auto* text = std::get_if<std::string>(&f->value);
  if (!text) return Err(msg::field_not_string(name));
  // A failed offset read is not an error here but means the text is a zone name; a misspelt one
  // surfaces later, when the zone is resolved.
  if (auto offset = parse_utc_offset(*text)) return present(ZoneRequest(*offset));
  return present(ZoneRequest(*text));
}

// `{}` leaves the zone empty, which the datetime and time builders tell apart from offset 0: with
// an empty zone a timezone labels the reading, with offset 0 it converts the instant.
TemporalFieldResult<TimeWithZone> get_time_field(TemporalFields fields, std::string_view name) {
  const TemporalField* f = find_temporal_field(fields, name);
  if (!f) return absent<TimeWithZone>();
  if (const auto* t = std::get_if<LocalTimeValue>(&f->value)) return present(TimeWithZone{*t, {}});
  if (const auto* zt = std::get_if<ZonedTimeValue>(&f->value)) return present(TimeWithZone{zt->time, zt->offset});
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&f->value)) return present(TimeWithZone{dt->inner.time, {}});
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&f->value))
    return present(TimeWithZone{z->datetime.inner.time, zone_of(*z)});
  return Err(msg::field_not_time(name));
}

TemporalFieldResult<DateTimeWithZone> get_datetime_field(TemporalFields fields, std::string_view name) {
  const TemporalField* f = find_temporal_field(fields, name);
  if (!f) return absent<DateTimeWithZone>();
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&f->value)) return present(DateTimeWithZone{*dt, {}});
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&f->value))
    return present(DateTimeWithZone{z->datetime, zone_of(*z)});
  return Err(msg::field_not_datetime(name));
}

// The zone of a datetime is dropped, so the date is the one its own clock shows:
// 2024-01-01T00:30+02:00 gives 2024-01-01, though the UTC date is 2023-12-31.
TemporalFieldResult<DateValue> get_date_field(TemporalFields fields, std::string_view name) {
  const TemporalField* f = find_temporal_field(fields, name);
  if (!f) return absent<DateValue>();
  if (const auto* d = std::get_if<DateValue>(&f->value)) return present(*d);
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&f->value)) return present(dt->inner.date);
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&f->value)) return present(z->datetime.inner.date);
  return Err(msg::field_not_date(name));
}

}  // namespace nuxo::types
