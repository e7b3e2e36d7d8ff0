#pragma once
// Dates from forms other than year-month-day: missing fields, quarters, ISO
// week dates and ordinal days.

#include <cstdint>
#include <optional>

#include "types/result.h"
#include "types/temporal/temporal_values.h"
#include "types/value_error.h"

namespace nuxo::types {

// A missing month or day is 1.
Result<DateValue, ValueError> date_from_parts(std::int32_t year, std::optional<std::uint8_t> month,
                                              std::optional<std::uint8_t> day);
Result<DateValue, ValueError> date_from_quarter(std::int32_t year, std::uint8_t quarter,
                                                std::optional<std::uint16_t> day_of_quarter);
// Monday is day 1; a missing day is 1.
Result<DateValue, ValueError> date_from_iso_week(std::int32_t week_year, std::uint8_t week,
                                                 std::optional<std::uint8_t> day_of_week);
Result<DateValue, ValueError> date_from_ordinal(std::int32_t year, std::uint16_t day_of_year);

}  // namespace nuxo::types
