#pragma once
// Kinds of the temporal constructors and units of the duration.between
// family, with their Cypher names. The codes are written into generated SQL
// and compared by the SQL functions: do not reorder.

#include <cstdint>
#include <optional>
#include <string_view>

namespace nuxo::types {

enum class TemporalKind : std::uint8_t {
  Date = 0,
  LocalTime = 1,
  Time = 2,
  LocalDateTime = 3,
  DateTime = 4,
  DateTimeFromEpoch = 5,
  DateTimeFromEpochMillis = 6,
  Duration = 7,
};

// "date", "localtime", ..., "datetime.fromepochmillis", "duration".
std::string_view temporal_kind_name(TemporalKind kind);
// The whole name, ASCII case-insensitively.
std::optional<TemporalKind> temporal_kind_from_name(std::string_view name);

enum class DurationBetweenUnit : std::uint8_t { Between = 0, Months = 1, Days = 2, Seconds = 3 };

// "duration.between", "duration.inMonths", "duration.inDays",
// "duration.inSeconds", ASCII case-insensitively.
std::optional<DurationBetweenUnit> duration_between_unit_from_name(std::string_view name);

}  // namespace nuxo::types
