#pragma once
// Checked duration constructors and the floating-point routines that turn
// fractional components into the three counters. Every duration returned
// here keeps its whole hours (time_nanos / 3'600'000'000'000) within signed
// 64 bits, so the text writer and the component accessors never overflow.

#include <cstdint>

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
// Fractions cascade downward only: a fraction of a year becomes months
// (12), of a month days (30.436875), of a day nanoseconds (86'400 s).
Result<DurationValue, ValueError> duration_from_float_parts(double years, double months, double weeks,
                                                            double days, double hours, double minutes,
                                                            double seconds, double milliseconds,
                                                            double microseconds, double nanoseconds);

// Parts of a nanosecond count, truncated toward zero; each carries the sign
// of the count.
struct TimeSplit {
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};
Result<TimeSplit, ValueError> split_time_nanos(Int128 nanos);

struct WholeAndFraction {
  std::int64_t whole = 0;
  double fraction = 0;
};
Result<WholeAndFraction, ValueError> float_whole_and_fraction(double x);
// Nearest integer; values within eight ulps of a half go to the even
// neighbour, so accumulated float error does not decide the rounding.
Result<Int128, ValueError> float_to_nanos(double x);

}  // namespace nuxo::types
