#include "types/temporal/duration.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "types/temporal/int_math.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo127 = 170141183460469231731687303715884105728.0;

// Clock components in nanoseconds; cannot overflow 128 bits for 64-bit inputs.
Int128 clock_nanos(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t milliseconds,
                   std::int64_t microseconds, std::int64_t nanoseconds) {
  return static_cast<Int128>(hours) * kNanosPerHour + static_cast<Int128>(minutes) * kNanosPerMinute +
         static_cast<Int128>(seconds) * kNanosPerSecond + static_cast<Int128>(milliseconds) * 1'000'000 +
         static_cast<Int128>(microseconds) * 1'000 + nanoseconds;
}

bool hours_fit(Int128 nanos) { return fits_i64(nanos / kNanosPerHour); }

}  // namespace

Result<DurationValue, ValueError> duration_new(std::int64_t years, std::int64_t months, std::int64_t weeks,
                                               std::int64_t days, std::int64_t hours, std::int64_t minutes,
                                               std::int64_t seconds, std::int64_t milliseconds,
                                               std::int64_t microseconds, std::int64_t nanoseconds) {
  DurationValue d;
  if (__builtin_mul_overflow(years, 12, &d.months) || __builtin_add_overflow(d.months, months, &d.months))
    return temporal_failure(msg::kDurationFieldRange);
  if (__builtin_mul_overflow(weeks, 7, &d.days) || __builtin_add_overflow(d.days, days, &d.days))
    return temporal_failure(msg::kDurationFieldRange);
  d.time_nanos = clock_nanos(hours, minutes, seconds, milliseconds, microseconds, nanoseconds);
  // Whole hours beyond 64 bits could not be written as text.
  if (!hours_fit(d.time_nanos)) return temporal_failure(msg::kDurationFieldRange);
  d.inner = CalendarSpan{false, false, years, months, weeks, days, hours, minutes,
                         seconds, milliseconds, microseconds, nanoseconds};
  return d;
}

Result<TimeSplit, ValueError> split_time_nanos(Int128 t) {
  const auto hours = to_i64(t / kNanosPerHour);
  if (!hours) return temporal_failure(msg::kDurationFieldRange);
  const Int128 r = t - static_cast<Int128>(*hours) * kNanosPerHour;
  TimeSplit s;
  s.hours = *hours;
  s.minutes = static_cast<std::int64_t>(r / kNanosPerMinute);
  s.seconds = static_cast<std::int64_t>((r % kNanosPerMinute) / kNanosPerSecond);
  s.nanoseconds = static_cast<std::int64_t>(r % kNanosPerMinute % kNanosPerSecond);
  return s;
}

Result<DurationValue, ValueError> duration_from_parts(std::int64_t months, std::int64_t days, Int128 nanos) {
  auto split = split_time_nanos(nanos);
  if (!split) return Err(std::move(split).error());
  return duration_new(months / 12, months % 12, 0, days, split->hours, split->minutes, split->seconds, 0, 0,
                      split->nanoseconds);
}

Result<DurationValue, ValueError> duration_from_span(const CalendarSpan& span) {
  const Int128 sign = span.negative ? -1 : 1;
  const Int128 months = sign * (static_cast<Int128>(span.years) * 12 + span.months);
  const Int128 days = sign * (static_cast<Int128>(span.weeks) * 7 + span.days);
  const Int128 nanos = sign * clock_nanos(span.hours, span.minutes, span.seconds, span.milliseconds,
                                          span.microseconds, span.nanoseconds);
  if (!fits_i64(months) || !fits_i64(days) || !hours_fit(nanos)) return temporal_failure(msg::kDurationFieldRange);
  DurationValue d;
  d.inner = span;
  d.months = static_cast<std::int64_t>(months);
  d.days = static_cast<std::int64_t>(days);
  d.time_nanos = nanos;
  return d;
}

Result<WholeAndFraction, ValueError> float_whole_and_fraction(double x) {
  if (!std::isfinite(x)) return temporal_failure(msg::kDurationFieldFinite);
  const double w = std::trunc(x);
  if (std::fabs(w) > kTwo63) return temporal_failure(msg::kDurationFieldRange);
  WholeAndFraction out;
  out.whole = w >= kTwo63 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(w);
  out.fraction = x - w;
  return out;
}

Result<Int128, ValueError> float_to_nanos(double x) {
  if (!std::isfinite(x)) return temporal_failure(msg::kDurationFieldFinite);
  const double t = std::trunc(x);
  const double f = x - t;
  const double tolerance = 8 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(x), 1.0);
  double r;
  if (std::fabs(std::fabs(f) - 0.5) <= tolerance) {
    r = std::fmod(t, 2.0) == 0 ? t : t + std::copysign(1.0, f);
  } else {
    r = std::round(x);
  }
  if (std::fabs(r) > kTwo127) return temporal_failure(msg::kDurationFieldRange);
  if (r >= kTwo127) return kInt128Max;
  return static_cast<Int128>(r);
}

Result<DurationValue, ValueError> duration_from_float_parts(double years, double months, double weeks,
                                                            double days, double hours, double minutes,
                                                            double seconds, double milliseconds,
                                                            double microseconds, double nanoseconds) {
  auto y = float_whole_and_fraction(years);
  if (!y) return Err(std::move(y).error());
  auto m = float_whole_and_fraction(y->fraction * 12 + months);
  if (!m) return Err(std::move(m).error());
  auto d = float_whole_and_fraction(weeks * 7 + m->fraction * kDaysPerMonth + days);
  if (!d) return Err(std::move(d).error());
  double t = hours * 3.6e12 + d->fraction * kNanosPerDayF;
  t = minutes * 6e10 + t;
  t = seconds * 1e9 + t;
  t = milliseconds * 1e6 + t;
  t = microseconds * 1000 + t;
  t = t + nanoseconds;
  if (!std::isfinite(t)) return temporal_failure(msg::kDurationFieldFinite);
  auto n = float_to_nanos(t);
  if (!n) return Err(std::move(n).error());
  auto split = split_time_nanos(*n);
  if (!split) return Err(std::move(split).error());
  return duration_new(y->whole, m->whole, 0, d->whole, split->hours, split->minutes, split->seconds, 0, 0,
                      split->nanoseconds);
}

}  // namespace nuxo::types
