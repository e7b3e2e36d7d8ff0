#pragma once
// Checked duration constructors, and the exact routines that turn
// fractional components into the three counters. Every duration returned
// here keeps its whole hours (time_nanos / 3'600'000'000'000) within signed
// 64 bits, so the text writer and the component accessors never overflow.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "types/result.h"
#include "types/temporal/temporal_values.h"
#include "types/value_error.h"

namespace nuxo::types {

// Years fold into months, weeks into days, clock units into time_nanos.
Result<DurationValue, ValueError> duration_new(std::int64_t years, std::int64_t months, std::int64_t weeks,
                                               std::int64_t days, std::int64_t hours, std::int64_t minutes,
                                               std::int64_t seconds, std::int64_t milliseconds,
                                               std::int64_t microseconds, std::int64_t nanoseconds);
// The counters of the result are exactly the arguments.
Result<DurationValue, ValueError> duration_from_parts(std::int64_t months, std::int64_t days, Int128 nanos);
// A span whose fields hold magnitudes and whose sign is separate, as the ISO
// reader produces it.
Result<DurationValue, ValueError> duration_from_span(const CalendarSpan& span);
// An exact decimal as written in duration text: the whole part and up to 19
// fraction digits (`fraction` / 10^`scale`); digits beyond are dropped.
struct DecimalAmount {
  bool negative = false;
  std::uint64_t whole = 0;
  std::uint64_t fraction = 0;
  std::uint8_t scale = 0;
};
// A decimal of digits with at most one '.', optionally signed.
std::optional<DecimalAmount> parse_decimal_amount(std::string_view text);

// One duration component as given. Integers and decimals are exact; a float
// counts with its exact binary value, not a rounded product.
using DurationAmount = std::variant<std::int64_t, double, DecimalAmount>;
// Components in the order years, months, weeks, days, hours, minutes,
// seconds, milliseconds, microseconds, nanoseconds.
using DurationAmounts = std::array<DurationAmount, 10>;
// Fractions cascade downward only: a fraction of a month becomes days
// (30.436875), of a day nanoseconds (86'400 s); the nanosecond total is
// rounded once, a half to the even neighbour. Sub-nanosecond parts are kept
// to 2^-64 of the unit they land in.
Result<DurationValue, ValueError> duration_from_amounts(const DurationAmounts& parts);
Result<DurationValue, ValueError> duration_from_float_parts(double years, double months, double weeks,
                                                            double days, double hours, double minutes,
                                                            double seconds, double milliseconds,
                                                            double microseconds, double nanoseconds);
// The counters times a factor, the fractions cascading as above.
Result<DurationValue, ValueError> duration_scaled(const DurationValue& d, std::int64_t factor);
Result<DurationValue, ValueError> duration_scaled(const DurationValue& d, double factor);

// Parts of a nanosecond count, truncated toward zero; each carries the sign
// of the count.
struct TimeSplit {
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};
Result<TimeSplit, ValueError> split_time_nanos(Int128 nanos);

}  // namespace nuxo::types
