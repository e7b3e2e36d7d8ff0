#pragma once
// duration.between(a, b) and duration.inMonths / inDays / inSeconds: the
// duration from a to b. A time without a date borrows the other operand's
// date (else 1970-01-01); an operand without a zone is measured in the
// other's zone when only the other has one. Intermediate sums are 128-bit;
// every counter of the result must fit 64 bits. Failures are the texts users
// see.

#include <cstdint>
#include <optional>
#include <string>

#include "types/property_value.h"
#include "types/result.h"
#include "types/temporal/temporal_kind.h"
#include "types/temporal/temporal_map_fields.h"
#include "types/temporal/temporal_values.h"

namespace nuxo::types {

// A calendar date that month shifts may carry past the stored year range.
struct OperandDate {
  std::int64_t year = 1970;
  int month = 1;
  int day = 1;
  bool operator==(const OperandDate&) const = default;
};

enum class OperandKind : std::uint8_t { Date, LocalTime, Time, LocalDateTime, DateTime };

struct TemporalOperand {
  OperandKind kind = OperandKind::Date;
  OperandDate date;                // unused for LocalTime and Time
  std::int64_t nanos_of_day = 0;   // 0 for Date
  ValueZone zone;                  // none for Date, LocalTime and LocalDateTime

  bool has_date() const {
    return kind == OperandKind::Date || kind == OperandKind::LocalDateTime || kind == OperandKind::DateTime;
  }
};

// Temporal values other than durations; anything else fails (callers turn
// a null operand into a null result first).
Result<TemporalOperand, std::string> duration_operand_from_value(const PropertyValue& value);

Result<DurationValue, std::string> duration_between_values(DurationBetweenUnit unit, const TemporalOperand& lhs,
                                                           const TemporalOperand& rhs);

// Whole months from lhs to rhs, rounded toward zero; both need a date.
Result<std::int64_t, std::string> months_between(const TemporalOperand& lhs, const TemporalOperand& rhs);
Result<Int128, std::string> nanos_between(const TemporalOperand& lhs, const TemporalOperand& rhs);
// Nanoseconds since 1970-01-01T00:00Z. The offset is the operand's zone,
// else the fallback's, else 0; a zone name is resolved for the operand's
// local date-time, keeping the operand's own offset where the zone allows it.
Result<Int128, std::string> operand_epoch_nanos(const TemporalOperand& operand, const TemporalOperand* fallback);

Result<std::int64_t, std::string> checked_i64(Int128 value);
// The day is clamped to the target month.
Result<OperandDate, std::string> add_months_to_date(const OperandDate& date, std::int64_t months);
Result<OperandDate, std::string> make_checked_date(std::int64_t year, int month, int day);

}  // namespace nuxo::types
