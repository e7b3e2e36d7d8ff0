#pragma once
// Entries of a temporal component map ({year: 2020, week: 3}) and the typed
// getters the map constructors and truncation read them with. Keys match
// ASCII case-insensitively; the first matching entry wins; keys no rule asks
// for are ignored. Every getter answers absent, a value, or the message
// users see; an entry holding null is present and fails the type test.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "types/property_value.h"
#include "types/result.h"
#include "types/temporal/temporal_values.h"

namespace nuxo::types {

// Any value that plays no part in temporal construction (booleans, lists,
// durations, points ...).
struct OtherFieldValue {
  bool operator==(const OtherFieldValue&) const = default;
};

// One map value; the variant index is the value's code: 0 Null, 1 Other,
// 2 Integer, 3 Float, 4 String, 5 Date, 6 LocalTime, 7 Time, 8 LocalDateTime,
// 9 DateTime.
using TemporalFieldValue =
    std::variant<std::monostate, OtherFieldValue, std::int64_t, double, std::string, DateValue, LocalTimeValue,
                 ZonedTimeValue, LocalDateTimeValue, ZonedDateTimeValue>;

// One map entry, the key exactly as written. Lists of fields keep map order.
struct TemporalField {
  std::string key;
  TemporalFieldValue value;
};

TemporalFieldValue field_value_from_property(const PropertyValue& value);

// A zone name with the offset the value has in it.
struct NamedZone {
  std::string name;
  UtcOffsetValue offset;
  bool operator==(const NamedZone&) const = default;
};

// Zone of a time or datetime: none (monostate), a fixed offset, or a name.
using ValueZone = std::variant<std::monostate, UtcOffsetValue, NamedZone>;

// The zone a "timezone" component asks for: a fixed offset, or a zone name
// not yet resolved.
using ZoneRequest = std::variant<UtcOffsetValue, std::string>;

ValueZone zone_of(const ZonedDateTimeValue& value);

struct TimeWithZone {
  LocalTimeValue time;
  ValueZone zone;
};

struct DateTimeWithZone {
  LocalDateTimeValue local;
  ValueZone zone;
};

using TemporalFields = std::span<const TemporalField>;
template <class T>
using TemporalFieldResult = Result<std::optional<T>, std::string>;

// REQUIRES for every getter: `name` is the component's canonical spelling
// ("dayOfWeek"); messages quote it.
const TemporalField* find_temporal_field(TemporalFields fields, std::string_view name);
TemporalFieldResult<std::int64_t> get_int_field(TemporalFields fields, std::string_view name);
// Read as integers first, then range-tested as unsigned: negative values
// fail with the range message.
TemporalFieldResult<std::uint8_t> get_u8_field(TemporalFields fields, std::string_view name);
TemporalFieldResult<std::uint16_t> get_u16_field(TemporalFields fields, std::string_view name);
TemporalFieldResult<std::uint32_t> get_u32_field(TemporalFields fields, std::string_view name);
TemporalFieldResult<std::int32_t> get_year_field(TemporalFields fields, std::string_view name);
// An integer or a float, each kept as it is.
using NumberField = std::variant<std::int64_t, double>;
TemporalFieldResult<NumberField> get_number_field(TemporalFields fields, std::string_view name);
// A string holding a UTC offset; another string fails with the offset
// reader's message.
TemporalFieldResult<UtcOffsetValue> get_timezone_offset_field(TemporalFields fields, std::string_view name);
// A string: an offset text gives a fixed offset, anything else a zone name.
TemporalFieldResult<ZoneRequest> get_timezone_field(TemporalFields fields, std::string_view name);
// The time of day of any time or datetime, with its zone (none for local
// values).
TemporalFieldResult<TimeWithZone> get_time_field(TemporalFields fields, std::string_view name);
TemporalFieldResult<DateTimeWithZone> get_datetime_field(TemporalFields fields, std::string_view name);
// A Date, or the (local) date of a LocalDateTime or DateTime.
TemporalFieldResult<DateValue> get_date_field(TemporalFields fields, std::string_view name);

}  // namespace nuxo::types
