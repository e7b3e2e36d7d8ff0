#pragma once
// Adding durations to dates, times and datetimes, adding and subtracting
// durations, and scaling durations by numbers. Operands are never changed;
// a failing operation returns no partial value.
//
// Month arithmetic clamps the day to the target month (2024-01-31 + P1M is
// 2024-02-29); months apply before days, days before the time part.

#include <cstdint>
#include <optional>
#include <variant>

#include "types/result.h"
#include "types/temporal/temporal_values.h"
#include "types/value_error.h"

namespace nuxo::types {

// One operand of a temporal operator: another kind (monostate), a temporal
// value borrowed for the call, an Integer or a Float.
using ArithmeticOperand =
    std::variant<std::monostate, const DateValue*, const LocalTimeValue*, const ZonedTimeValue*,
                 const LocalDateTimeValue*, const ZonedDateTimeValue*, const DurationValue*, std::int64_t, double>;

// nullopt: the pair of kinds has no temporal meaning (the caller reports it
// or tries other arithmetic).
using ArithmeticResult = Result<std::optional<TemporalValue>, ValueError>;

ArithmeticResult temporal_add(const ArithmeticOperand& left, const ArithmeticOperand& right);
ArithmeticResult temporal_sub(const ArithmeticOperand& left, const ArithmeticOperand& right);
ArithmeticResult temporal_mul(const ArithmeticOperand& left, const ArithmeticOperand& right);
ArithmeticResult temporal_div(const ArithmeticOperand& left, const ArithmeticOperand& right);

Result<DateValue, ValueError> date_add_months(const DateValue& date, std::int64_t months);
// The part of `nanos` below a whole day is dropped.
Result<DateValue, ValueError> date_add_parts(const DateValue& date, std::int64_t months, std::int64_t days,
                                             Int128 nanos);
// Wraps around midnight in both directions.
Result<LocalTimeValue, ValueError> time_add_nanos(const LocalTimeValue& time, Int128 nanos);
Result<LocalDateTimeValue, ValueError> datetime_add_parts(const LocalDateTimeValue& dt, std::int64_t months,
                                                          std::int64_t days, Int128 nanos);

Result<DateValue, ValueError> date_add_duration(const DateValue& v, const DurationValue& d);
Result<DateValue, ValueError> date_sub_duration(const DateValue& v, const DurationValue& d);
// Times ignore months and days.
Result<LocalTimeValue, ValueError> time_add_duration(const LocalTimeValue& v, const DurationValue& d);
Result<LocalTimeValue, ValueError> time_sub_duration(const LocalTimeValue& v, const DurationValue& d);
Result<ZonedTimeValue, ValueError> zoned_time_add_duration(const ZonedTimeValue& v, const DurationValue& d);
Result<ZonedTimeValue, ValueError> zoned_time_sub_duration(const ZonedTimeValue& v, const DurationValue& d);
Result<LocalDateTimeValue, ValueError> datetime_add_duration(const LocalDateTimeValue& v, const DurationValue& d);
Result<LocalDateTimeValue, ValueError> datetime_sub_duration(const LocalDateTimeValue& v, const DurationValue& d);
// The offset stays; a value with a zone name is refused, since moving it
// would need the zone's rules at the new local time.
Result<ZonedDateTimeValue, ValueError> zoned_datetime_add_duration(const ZonedDateTimeValue& v,
                                                                   const DurationValue& d);
Result<ZonedDateTimeValue, ValueError> zoned_datetime_sub_duration(const ZonedDateTimeValue& v,
                                                                   const DurationValue& d);

Result<DurationValue, ValueError> duration_add(const DurationValue& a, const DurationValue& b);
Result<DurationValue, ValueError> duration_sub(const DurationValue& a, const DurationValue& b);
// Integer factors and divisors are exact; a whole float divisor divides as
// an integer, any other multiplies by its reciprocal.
Result<DurationValue, ValueError> duration_mul(const DurationValue& d, std::int64_t factor);
Result<DurationValue, ValueError> duration_mul(const DurationValue& d, double factor);
Result<DurationValue, ValueError> duration_div(const DurationValue& d, std::int64_t divisor);
Result<DurationValue, ValueError> duration_div(const DurationValue& d, double divisor);

// The counters of several durations added up, wide enough that no sum of
// durations overflows before a mean is taken.
struct DurationTotal {
  Int128 months = 0;
  Int128 days = 0;
  Int128 nanos = 0;
};
Status<ValueError> duration_total_add(DurationTotal& total, const DurationValue& d);
// The total divided by `count` (> 0) as duration_div divides by an integer:
// the rest of the months spills into days (30.436875 per month), the rest of
// the days into nanoseconds (86,400 s per day), and the nanoseconds round to
// the nearest, a half to the even neighbour.
Result<DurationValue, ValueError> duration_mean(const DurationTotal& total, std::int64_t count);

}  // namespace nuxo::types
