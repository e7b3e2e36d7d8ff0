#pragma once
// date.truncate(), localtime.truncate() ... datetime.truncate(): cut a
// temporal value down to a unit, then adjust it with a component map whose
// missing components come from the truncated value. Failures are the texts
// users see.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/property_value.h"
#include "types/result.h"
#include "types/temporal/temporal_kind.h"
#include "types/temporal/temporal_map_fields.h"
#include "types/temporal/temporal_values.h"

namespace nuxo::types {

// Millennium .. Day are date units (Day also truncates times); Hour ..
// Microsecond are time units. There is no nanosecond unit.
enum class TruncateUnit : std::uint8_t {
  Millennium = 0,
  Century = 1,
  Decade = 2,
  Year = 3,
  WeekYear = 4,
  Quarter = 5,
  Month = 6,
  Week = 7,
  Day = 8,
  Hour = 9,
  Minute = 10,
  Second = 11,
  Millisecond = 12,
  Microsecond = 13,
};

// "millennium" .. "microsecond" ("weekYear"), ASCII case-insensitively.
std::optional<TruncateUnit> truncate_unit_from_name(std::string_view name);

// Years round toward negative infinity: the millennium of -1 is -1000.
Result<DateValue, std::string> truncate_date(TruncateUnit unit, const DateValue& date);
Result<LocalTimeValue, std::string> truncate_time(TruncateUnit unit, const LocalTimeValue& time);
// A dayOfWeek first moves the date within its ISO week; then the other
// components replace the date's.
Result<DateValue, std::string> apply_date_fields(const DateValue& date, TemporalFields fields);
Result<LocalTimeValue, std::string> apply_time_fields(const LocalTimeValue& time, TemporalFields fields);
// A date unit truncates the date and resets the time to midnight; a time
// unit truncates the time only. Then the fields of both parts apply.
Result<LocalDateTimeValue, std::string> truncate_local_datetime(TruncateUnit unit, const LocalDateTimeValue& value,
                                                                TemporalFields fields);
Result<TimeWithZone, std::string> time_truncate_input(const PropertyValue& value);
// A Date is taken at midnight.
Result<DateTimeWithZone, std::string> datetime_truncate_input(const PropertyValue& value);
LocalTimeValue midnight_time();

// Failure of a whole truncation call. `call_refused` marks the refusals of
// the call itself (a kind without truncation, a date.truncate() input of
// another kind), which the SQL layer reports as they are; every other
// failure comes from a construction routine.
struct TruncateFailure {
  bool call_refused = false;
  std::string message;
};

// The truncation function of `kind` applied to `input`: the result kind is
// the function's. A Null input gives Null. Zones: time() takes a timezone
// component as a label (the time is not moved), else the input's offset;
// datetime() resolves the truncated local time in the timezone component,
// else in the input's zone, else at offset 0.
Result<PropertyValue, TruncateFailure> truncate_temporal(TemporalKind kind, TruncateUnit unit,
                                                         const PropertyValue& input, TemporalFields fields);

}  // namespace nuxo::types
