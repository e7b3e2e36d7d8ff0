#pragma once
// Component access by Cypher field name ("year", "weekYear", "offset",
// "minutesOfHour", ...). Names match exactly and case-sensitively. An
// unknown name yields nullopt, not an error: the caller words that failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "types/result.h"
#include "types/temporal/temporal_kind.h"
#include "types/temporal/temporal_values.h"
#include "types/value_error.h"

namespace nuxo::types {

// Null (monostate), an Integer or a String.
using TemporalComponentValue = std::variant<std::monostate, std::int64_t, std::string>;

Result<std::optional<std::int64_t>, ValueError> date_field(const DateValue& date, std::string_view name);
std::optional<std::int64_t> time_field(const LocalTimeValue& time, std::string_view name);
// Date fields first, then clock fields.
Result<std::optional<std::int64_t>, ValueError> datetime_field(const LocalDateTimeValue& dt, std::string_view name);
// Calendar fields truncate and keep the counter's sign; clock fields floor.
Result<std::optional<std::int64_t>, ValueError> duration_field(const DurationValue& d, std::string_view name);

// A Null view gives Null for every name.
Result<std::optional<TemporalComponentValue>, ValueError> temporal_field(const TemporalRef& value, std::string_view name);

// Whether values of `kind` have the component `name`, as temporal_field reads
// it; the epoch constructors make datetimes.
bool has_temporal_component(TemporalKind kind, std::string_view name);
// "Date", "LocalTime", "Time", "LocalDateTime", "DateTime" or "Duration":
// the Cypher type of the values of `kind`.
std::string_view temporal_type_name(TemporalKind kind);

}  // namespace nuxo::types
