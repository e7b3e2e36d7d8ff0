/*
 * Turns one argument, a text or a stored value, into a temporal value of the requested kind, with
 * failures as plain strings. convert_to_temporal_kind answers Null first, hands text to
 * parse_temporal_text and sends the rest to one converter per kind, which tries the alternatives
 * it accepts and refuses what remains. Converters copy parts of the source and never shift a clock
 * by its offset. The epoch functions stand apart: they take integers and pass a constructor's
 * failure on as its message.
 */
#include "types/temporal/temporal_conversion.h"

#include <limits>
#include <utility>

#include "types/temporal/instants.h"
#include "types/temporal/temporal_messages.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

// Widens a reader's typed result to PropertyValue, so that parse_temporal_text can return one type
// for every kind. On failure the reader's message becomes the reason, next to the kind's name and
// the text as it was given.
template <class T>
Result<PropertyValue, std::string> literal(TemporalKind kind, std::string_view text, Result<T, ValueError> parsed) {
  if (!parsed) return Err(msg::invalid_literal(temporal_kind_name(kind), text, parsed.error().message));
  return PropertyValue(std::move(parsed).value());
}

Err<std::string> refuse(std::string_view message) { return Err(std::string(message)); }

// A zoned datetime gives its local date, not the UTC one: 2024-01-01T00:30 at +02:00 yields
// 2024-01-01, although it is still 2023-12-31 in UTC.
Result<PropertyValue, std::string> to_date(const PropertyValue& v) {
  if (const auto* d = std::get_if<DateValue>(&v)) return PropertyValue(*d);
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&v)) return PropertyValue(dt->inner.date);
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&v)) return PropertyValue(z->datetime.inner.date);
  return refuse(msg::kDateArgument);
}

// The offset is dropped without being applied: 10:00 at +02:00 yields 10:00, not 08:00.
Result<PropertyValue, std::string> to_local_time(const PropertyValue& v) {
  if (const auto* t = std::get_if<LocalTimeValue>(&v)) return PropertyValue(*t);
  if (const auto* zt = std::get_if<ZonedTimeValue>(&v)) return PropertyValue(zt->time);
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&v)) return PropertyValue(dt->inner.time);
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&v)) return PropertyValue(z->datetime.inner.time);
  return refuse(msg::kLocalTimeArgument);
}

// A zoned source keeps its own offset; a local one gets offset 0 with the clock unchanged. A zone
// name is lost here, as only the offset is carried over.
Result<PropertyValue, std::string> to_time(const PropertyValue& v) {
  if (const auto* t = std::get_if<LocalTimeValue>(&v)) return PropertyValue(ZonedTimeValue{*t, UtcOffsetValue{0}});
  if (const auto* zt = std::get_if<ZonedTimeValue>(&v)) return PropertyValue(*zt);
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&v))
    return PropertyValue(ZonedTimeValue{dt->inner.time, UtcOffsetValue{0}});
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&v))
    return PropertyValue(ZonedTimeValue{z->datetime.inner.time, z->offset});
  return refuse(msg::kTimeArgument);
}

// A Date is refused, not completed with midnight; the same holds for to_datetime.
Result<PropertyValue, std::string> to_local_datetime(const PropertyValue& v) {
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&v)) return PropertyValue(*dt);
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&v)) return PropertyValue(z->datetime);
  return refuse(msg::kLocalDateTimeArgument);
}

Result<PropertyValue, std::string> to_datetime(const PropertyValue& v) {
  if (const auto* dt = std::get_if<LocalDateTimeValue>(&v))
    return PropertyValue(ZonedDateTimeValue{std::nullopt, *dt, UtcOffsetValue{0}});
  if (const auto* z = std::get_if<ZonedDateTimeValue>(&v)) return PropertyValue(*z);
  return refuse(msg::kDateTimeArgument);
}

}  // namespace

Result<PropertyValue, std::string> parse_temporal_text(TemporalKind kind, std::string_view text) {
  switch (kind) {
    case TemporalKind::Date: return literal(kind, text, parse_date(text));
    case TemporalKind::LocalTime: return literal(kind, text, parse_local_time(text));
    case TemporalKind::Time: return literal(kind, text, parse_zoned_time(text));
    case TemporalKind::LocalDateTime: return literal(kind, text, parse_local_datetime(text));
    case TemporalKind::DateTime: return literal(kind, text, parse_zoned_datetime(text));
    case TemporalKind::Duration: return literal(kind, text, parse_duration(text));
    // The epoch kinds leave the switch for the refusal below. Without a default label, compilers
    // can warn when a new kind lacks a case.
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis: break;
  }
  return Err(msg::no_string_argument(temporal_kind_name(kind)));
}

Result<PropertyValue, std::string> convert_to_temporal_kind(TemporalKind kind, const PropertyValue& value) {
  // Tested before the kind, so even the epoch kinds answer Null with Null, not with a refusal.
  if (value.kind() == PropertyKind::Null) return PropertyValue();
  // Text has to be taken out before the switch: the converters do not know strings and would
  // refuse them.
  if (const auto* text = std::get_if<std::string>(&value)) return parse_temporal_text(kind, *text);
  switch (kind) {
    case TemporalKind::Date: return to_date(value);
    case TemporalKind::LocalTime: return to_local_time(value);
    case TemporalKind::Time: return to_time(value);
    case TemporalKind::LocalDateTime: return to_local_datetime(value);
    case TemporalKind::DateTime: return to_datetime(value);
    case TemporalKind::Duration:
      if (const auto* d = std::get_if<DurationValue>(&value)) return PropertyValue(*d);
      return refuse(msg::kDurationArgument);
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis: break;
  }
  return Err(msg::no_single_argument(temporal_kind_name(kind)));
}

Result<ZonedDateTimeValue, std::string> datetime_from_epoch_value(std::int64_t seconds, std::int64_t nanoseconds) {
  // This check must come before the narrowing below, which would wrap: 4,294,967,296 would pass
  // for 0.
  if (nanoseconds < 0 || nanoseconds > std::numeric_limits<std::uint32_t>::max())
    return refuse(msg::kFromEpochNanosRange);
  // The epoch constructor reads the 32 bits as signed: 2^31 and above turn
  // negative and are refused there.
  const auto as_signed = static_cast<std::int32_t>(static_cast<std::uint32_t>(nanoseconds));
  // For example, 3,000,000,000 arrives here as -1,294,967,296.
  auto r = datetime_from_epoch(seconds, as_signed);
  if (!r) return Err(std::move(r).error().message);
  return std::move(r).value();
}

Result<ZonedDateTimeValue, std::string> datetime_from_epoch_millis_value(std::int64_t milliseconds) {
  auto r = datetime_from_epoch_millis(milliseconds);
  if (!r) return Err(std::move(r).error().message);
  return std::move(r).value();
}

}  // namespace nuxo::types
