/*
 * Adds, subtracts, multiplies and divides temporal values and durations. The temporal_* functions
 * at the end look at the operand types, call the typed function that fits and wrap its result with
 * lift; an empty optional means that the pair of types is not handled here, as opposed to an
 * error. Shifts of dates and date-times apply months first, then days, then nanoseconds, through
 * date_add_parts and datetime_add_parts. Division and means share total_divided, which works on
 * 128-bit totals and rounds once at the end. Overflow is tested at each level and reported as an
 * error rather than wrapped.
 */
#include "types/temporal/temporal_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "types/temporal/calendar.h"
#include "types/temporal/duration.h"
#include "types/temporal/int_math.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

// Holds a negated duration on its way into the add routines, without passing through the checked
// duration constructors.
struct Counters {
  std::int64_t months;
  std::int64_t days;
  Int128 nanos;
};

// Months first, then days, then nanoseconds.
Result<Counters, ValueError> negated(const DurationValue& d) {
  // The smallest signed value has no positive counterpart, so negating it would overflow.
  if (d.months == std::numeric_limits<std::int64_t>::min()) return temporal_failure(msg::kDurationFieldRange);
  if (d.days == std::numeric_limits<std::int64_t>::min()) return temporal_failure(msg::kDurationFieldRange);
  if (d.time_nanos == kInt128Min) return temporal_failure(msg::kDurationArithOverflow);
  return Counters{-d.months, -d.days, -d.time_nanos};
}

// Times use only the nanosecond counter, so the months and days are not negated and cannot make
// the subtraction fail.
Result<Int128, ValueError> negated_nanos(const DurationValue& d) {
  if (d.time_nanos == kInt128Min) return temporal_failure(msg::kDurationArithOverflow);
  return -d.time_nanos;
}

// Turns a typed result into the common one: an error passes through, and a value becomes a filled
// optional.
template <class T>
ArithmeticResult lift(Result<T, ValueError> r) {
  if (!r) return Err(std::move(r).error());
  return std::optional<TemporalValue>(TemporalValue(*std::move(r)));
}

// Adds a duration to any non-duration temporal operand; nullopt otherwise.
ArithmeticResult add_to_temporal(const ArithmeticOperand& value, const DurationValue& d) {
  // The case numbers are positions in the ArithmeticOperand variant, so they must be kept in step
  // with its declaration, here and in temporal_sub.
  switch (value.index()) {
    case 1: return lift(date_add_duration(*std::get<1>(value), d));
    case 2: return lift(time_add_duration(*std::get<2>(value), d));
    case 3: return lift(zoned_time_add_duration(*std::get<3>(value), d));
    case 4: return lift(datetime_add_duration(*std::get<4>(value), d));
    case 5: return lift(zoned_datetime_add_duration(*std::get<5>(value), d));
    default: return std::optional<TemporalValue>();
  }
}

const DurationValue* as_duration(const ArithmeticOperand& v) {
  const auto* p = std::get_if<const DurationValue*>(&v);
  return p ? *p : nullptr;
}

// An integer or float operand.
const std::int64_t* as_integer(const ArithmeticOperand& v) { return std::get_if<std::int64_t>(&v); }
const double* as_float(const ArithmeticOperand& v) { return std::get_if<double>(&v); }

// The total over n (> 0), exactly: the rest of the months spills into days,
// the rest of the days into nanoseconds, which round half to even.
Result<DurationValue, ValueError> total_divided(const DurationTotal& total, Int128 n) {
  // Division truncates toward zero and the remainder keeps the sign of the total, so what spills
  // into the days points the same way as the months.
  const Int128 months = total.months / n;
  // The month rest in millionths of a day (a month is 30.436875 days), with
  // the days, over 1e6 * n.
  constexpr Int128 kMicrodaysPerMonth = 30'436'875;
  // Scaling by a million makes 30.436875 a whole number, so the spill is exact integer work. One
  // month over 2 gives 0 months and 30'436'875 / 2'000'000, which is 15 days with a rest of
  // 436'875. Times 86'400'000 and divided by 2, that rest is 18'873'000'000'000 nanoseconds, or
  // 5:14:33.
  constexpr Int128 kMicro = 1'000'000;
  Int128 scaled_days;
  Int128 month_rest;
  if (__builtin_mul_overflow(total.days, kMicro, &scaled_days) ||
      __builtin_mul_overflow(total.months % n, kMicrodaysPerMonth, &month_rest) ||
      __builtin_add_overflow(scaled_days, month_rest, &scaled_days)) {
    return temporal_failure(msg::kDurationArithOverflow);
  }
  const Int128 days = scaled_days / (kMicro * n);
  // The day rest in nanoseconds (86,400,000,000,000 / 1e6 per millionth),
  // with the nanoseconds, over n.
  Int128 scaled_nanos;
  if (__builtin_mul_overflow(scaled_days % (kMicro * n), Int128{86'400'000}, &scaled_nanos) ||
      __builtin_add_overflow(scaled_nanos, total.nanos, &scaled_nanos)) {
    return temporal_failure(msg::kDurationArithOverflow);
  }
  Int128 nanos = scaled_nanos / n;
  const Int128 rest = scaled_nanos % n;
  // The rest is smaller than n in magnitude, so comparing its double with n shows which side of
  // one half it falls on.
  const Int128 twice_rest = rest < 0 ? -2 * rest : 2 * rest;
  // An exact half moves only an odd quotient: 5 over 2 stays at 2, while 7 over 2 goes from 3 to
  // 4. The direction comes from scaled_nanos because the quotient may be 0 and then carries no
  // sign: -2 over 3 must become -1.
  if (twice_rest > n || (twice_rest == n && nanos % 2 != 0)) nanos += scaled_nanos < 0 ? -1 : 1;
  // The totals are 128-bit sums, so a quotient can still be too large for a 64-bit counter and has
  // to be tested before the casts.
  if (!fits_i64(months) || !fits_i64(days)) return temporal_failure(msg::kDurationFieldRange);
  return duration_from_parts(static_cast<std::int64_t>(months), static_cast<std::int64_t>(days), nanos);
}

}  // namespace

Result<DateValue, ValueError> date_add_months(const DateValue& date, std::int64_t months) {
  const Int128 n = static_cast<Int128>(date.inner.year) * 12 + (date.inner.month - 1) + months;
  const Int128 year = floor_div<Int128>(n, 12);
  // Must come before the cast to 32 bits, which would otherwise wrap a far-off year into an
  // ordinary one.
  if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max())
    return temporal_failure(msg::kDurationFieldRange);
  const int month = static_cast<int>(floor_mod<Int128>(n, 12)) + 1;
  // The day is cut to the length of the target month: January 31 plus one month is February 28, or
  // 29 in a leap year.
  const int day = std::min<int>(date.inner.day, days_in_month(static_cast<std::int64_t>(year), month));
  return date_from_ymd(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                       static_cast<std::uint8_t>(day));
}

Result<DateValue, ValueError> date_add_parts(const DateValue& date, std::int64_t months, std::int64_t days,
                                             Int128 nanos) {
  // The order affects the result because of the day clamp. 2023-01-30 plus one month and one day
  // goes to February 28 and then March 1; with the day first it would go to January 31 and then
  // February 28.
  auto moved = date_add_months(date, months);
  if (!moved) return moved;
  // A date has no time of day to collect the remainder, so only full days count, cut toward zero:
  // 36 hours move it by 1 day and -36 hours by -1.
  const auto whole_days = to_i64(nanos / kNanosPerDay);
  if (!whole_days) return temporal_failure(msg::kDurationFieldRange);
  std::int64_t e;
  if (__builtin_add_overflow(days, *whole_days, &e)) return temporal_failure(msg::kDateArithOverflow);
  std::int64_t target;
  if (__builtin_add_overflow(date_to_epoch_days(*moved), e, &target)) return temporal_failure(msg::kDurationFieldRange);
  return date_from_epoch_days(target);
}

Result<LocalTimeValue, ValueError> time_add_nanos(const LocalTimeValue& time, Int128 nanos) {
  Int128 s;
  if (__builtin_add_overflow(static_cast<Int128>(time_to_nanos_of_day(time)), nanos, &s))
    return temporal_failure(msg::kTimeArithOverflow);
  // The clock wraps around midnight and the days passed are dropped: 01:00 plus -2 hours is 23:00.
  // The floor form keeps the value non-negative for the unsigned cast.
  return time_from_nanos_of_day(static_cast<std::uint64_t>(floor_mod<Int128>(s, kNanosPerDay)));
}

Result<LocalDateTimeValue, ValueError> datetime_add_parts(const LocalDateTimeValue& dt, std::int64_t months,
                                                          std::int64_t days, Int128 nanos) {
  auto date = date_add_months(dt.inner.date, months);
  if (!date) return Err(std::move(date).error());
  Int128 s;
  if (__builtin_add_overflow(static_cast<Int128>(time_to_nanos_of_day(dt.inner.time)), nanos, &s))
    return temporal_failure(msg::kDatetimeArithOverflow);
  // Floor division makes the carry absorb a negative sum, so the rest is a valid time of day. For
  // 01:00 plus -2 hours the sum is -1 hour, the carry -1 day and the rest 23 hours.
  const Int128 carry = floor_div<Int128>(s, kNanosPerDay);
  const Int128 rest = s - carry * kNanosPerDay;
  // The three day counts are added in 128 bits, so only the final sum has to fit 64; large parts
  // that cancel each other do no harm.
  const auto e = to_i64(static_cast<Int128>(date_to_epoch_days(*date)) + days + carry);
  if (!e) return temporal_failure(msg::kDurationFieldRange);
  auto new_date = date_from_epoch_days(*e);
  if (!new_date) return Err(std::move(new_date).error());
  auto new_time = time_from_nanos_of_day(static_cast<std::uint64_t>(rest));
  if (!new_time) return Err(std::move(new_time).error());
  return datetime_from_date_time(*new_date, *new_time);
}

Result<DateValue, ValueError> date_add_duration(const DateValue& v, const DurationValue& d) {
  return date_add_parts(v, d.months, d.days, d.time_nanos);
}

// Negates the duration and adds it, so months still go first. Because of the day clamp this does
// not always undo an addition: 2023-01-31 plus one month is February 28, and minus one month is
// then January 28.
Result<DateValue, ValueError> date_sub_duration(const DateValue& v, const DurationValue& d) {
  auto n = negated(d);
  if (!n) return Err(std::move(n).error());
  return date_add_parts(v, n->months, n->days, n->nanos);
}

Result<LocalTimeValue, ValueError> time_add_duration(const LocalTimeValue& v, const DurationValue& d) {
  return time_add_nanos(v, d.time_nanos);
}

Result<LocalTimeValue, ValueError> time_sub_duration(const LocalTimeValue& v, const DurationValue& d) {
  auto n = negated_nanos(d);
  if (!n) return Err(std::move(n).error());
  return time_add_nanos(v, *n);
}

// Moves the local clock and keeps the offset as it was; the time wraps at midnight as it does for
// a local time.
Result<ZonedTimeValue, ValueError> zoned_time_add_duration(const ZonedTimeValue& v, const DurationValue& d) {
  auto t = time_add_duration(v.time, d);
  if (!t) return Err(std::move(t).error());
  return ZonedTimeValue{*t, v.offset};
}

Result<ZonedTimeValue, ValueError> zoned_time_sub_duration(const ZonedTimeValue& v, const DurationValue& d) {
  auto t = time_sub_duration(v.time, d);
  if (!t) return Err(std::move(t).error());
  return ZonedTimeValue{*t, v.offset};
}

Result<LocalDateTimeValue, ValueError> datetime_add_duration(const LocalDateTimeValue& v, const DurationValue& d) {
  return datetime_add_parts(v, d.months, d.days, d.time_nanos);
}

Result<LocalDateTimeValue, ValueError> datetime_sub_duration(const LocalDateTimeValue& v, const DurationValue& d) {
  auto n = negated(d);
  if (!n) return Err(std::move(n).error());
  return datetime_add_parts(v, n->months, n->days, n->nanos);
}

Result<ZonedDateTimeValue, ValueError> zoned_datetime_add_duration(const ZonedDateTimeValue& v,
                                                                   const DurationValue& d) {
  // A named zone's offset depends on the date, so keeping the old offset after a shift could be
  // wrong. Values with a zone name are therefore refused, and only those with a plain offset are
  // moved.
  if (v.zone_id) return temporal_failure(msg::kNamedZoneArith);
  auto local = datetime_add_duration(v.datetime, d);
  if (!local) return Err(std::move(local).error());
  return ZonedDateTimeValue{std::nullopt, *local, v.offset};
}

Result<ZonedDateTimeValue, ValueError> zoned_datetime_sub_duration(const ZonedDateTimeValue& v,
                                                                   const DurationValue& d) {
  if (v.zone_id) return temporal_failure(msg::kNamedZoneArith);
  auto local = datetime_sub_duration(v.datetime, d);
  if (!local) return Err(std::move(local).error());
  return ZonedDateTimeValue{std::nullopt, *local, v.offset};
}

// The counters are added separately and none spills into another: 20 days plus 20 days stays 40
// days. duration_from_parts then applies its own checks to the result.
Result<DurationValue, ValueError> duration_add(const DurationValue& a, const DurationValue& b) {
  std::int64_t months;
  std::int64_t days;
  Int128 nanos;
  if (__builtin_add_overflow(a.months, b.months, &months)) return temporal_failure(msg::kDurationFieldRange);
  if (__builtin_add_overflow(a.days, b.days, &days)) return temporal_failure(msg::kDurationFieldRange);
  if (__builtin_add_overflow(a.time_nanos, b.time_nanos, &nanos)) return temporal_failure(msg::kDurationArithOverflow);
  return duration_from_parts(months, days, nanos);
}

// Subtracts directly instead of adding a negated `b`, so a counter of `b` at its minimum can still
// give a valid result: -1 minus the smallest 64-bit value is the largest one.
Result<DurationValue, ValueError> duration_sub(const DurationValue& a, const DurationValue& b) {
  std::int64_t months;
  std::int64_t days;
  Int128 nanos;
  if (__builtin_sub_overflow(a.months, b.months, &months)) return temporal_failure(msg::kDurationFieldRange);
  if (__builtin_sub_overflow(a.days, b.days, &days)) return temporal_failure(msg::kDurationFieldRange);
  if (__builtin_sub_overflow(a.time_nanos, b.time_nanos, &nanos)) return temporal_failure(msg::kDurationArithOverflow);
  return duration_from_parts(months, days, nanos);
}

Result<DurationValue, ValueError> duration_mul(const DurationValue& d, std::int64_t factor) {
  return duration_scaled(d, factor);
}

Result<DurationValue, ValueError> duration_mul(const DurationValue& d, double factor) {
  return duration_scaled(d, factor);
}

Result<DurationValue, ValueError> duration_div(const DurationValue& d, std::int64_t divisor) {
  if (divisor == 0) return temporal_failure(msg::kDivisionByZero);
  // total_divided needs a positive divisor, so the sign moves over to the counters. In 128 bits
  // even the smallest 64-bit divisor can be negated.
  const Int128 sign = divisor < 0 ? -1 : 1;
  return total_divided(DurationTotal{sign * d.months, sign * d.days, sign * d.time_nanos}, sign * divisor);
}

Result<DurationValue, ValueError> duration_div(const DurationValue& d, double divisor) {
  // This also catches -0.0, which compares equal to 0. NaN compares unequal to everything and
  // needs its own test.
  if (divisor == 0) return temporal_failure(msg::kDivisionByZero);
  if (std::isnan(divisor)) return temporal_failure(msg::kFactorFinite);
  // A whole divisor divides exactly; any other multiplies by its reciprocal.
  if (std::trunc(divisor) == divisor && std::fabs(divisor) < 9223372036854775808.0)
    return duration_div(d, static_cast<std::int64_t>(divisor));
  // Whole divisors of 2^63 or more in magnitude also end up here, because casting them to 64 bits
  // would be undefined. So does infinity, whose reciprocal is 0.
  return duration_scaled(d, 1 / divisor);
}

Status<ValueError> duration_total_add(DurationTotal& total, const DurationValue& d) {
  // The sums are built in a separate value and copied over only when all three succeed, so a
  // failed call leaves the running total unchanged.
  DurationTotal next;
  if (__builtin_add_overflow(total.months, Int128{d.months}, &next.months) ||
      __builtin_add_overflow(total.days, Int128{d.days}, &next.days) ||
      __builtin_add_overflow(total.nanos, d.time_nanos, &next.nanos)) {
    return temporal_failure(msg::kDurationArithOverflow);
  }
  total = next;
  return {};
}

// `count` must be positive, as total_divided divides by it and handles signs on that assumption.
// The mean of 1 and 2 nanoseconds is 3 over 2, a half that rounds to the even 2.
Result<DurationValue, ValueError> duration_mean(const DurationTotal& total, std::int64_t count) {
  return total_divided(total, count);
}

ArithmeticResult temporal_add(const ArithmeticOperand& left, const ArithmeticOperand& right) {
  const DurationValue* l = as_duration(left);
  const DurationValue* r = as_duration(right);
  // Two durations are dealt with first; after that at most one side is a duration, and it may
  // stand on either side of the plus.
  if (l && r) return lift(duration_add(*l, *r));
  if (r) return add_to_temporal(left, *r);
  if (l) return add_to_temporal(right, *l);
  return std::optional<TemporalValue>();
}

ArithmeticResult temporal_sub(const ArithmeticOperand& left, const ArithmeticOperand& right) {
  // Unlike addition, the order matters: only a duration can be taken away, so a date minus a date,
  // or a duration minus a date, yields the empty result.
  const DurationValue* r = as_duration(right);
  if (!r) return std::optional<TemporalValue>();
  switch (left.index()) {
    case 1: return lift(date_sub_duration(*std::get<1>(left), *r));
    case 2: return lift(time_sub_duration(*std::get<2>(left), *r));
    case 3: return lift(zoned_time_sub_duration(*std::get<3>(left), *r));
    case 4: return lift(datetime_sub_duration(*std::get<4>(left), *r));
    case 5: return lift(zoned_datetime_sub_duration(*std::get<5>(left), *r));
    case 6: return lift(duration_sub(*std::get<6>(left), *r));
    default: return std::optional<TemporalValue>();
  }
}

ArithmeticResult temporal_mul(const ArithmeticOperand& left, const ArithmeticOperand& right) {
  // Either side may be the duration. If both are, the left one is taken and the right one fails as
  // a factor, since it is neither an integer nor a float, which leads to the empty result.
  const DurationValue* d = as_duration(left);
  const ArithmeticOperand* factor = &right;
  if (!d) {
    d = as_duration(right);
    factor = &left;
  }
  if (!d) return std::optional<TemporalValue>();
  // Integer factors keep their own path, because a double cannot hold every 64-bit integer
  // exactly.
  if (const auto* i = as_integer(*factor)) return lift(duration_mul(*d, *i));
  if (const auto* f = as_float(*factor)) return lift(duration_mul(*d, *f));
  return std::optional<TemporalValue>();
}

ArithmeticResult temporal_div(const ArithmeticOperand& left, const ArithmeticOperand& right) {
  // Only a duration over a number is handled; a number over a duration, or one duration over
  // another, gives the empty result.
  if (const DurationValue* l = as_duration(left)) {
    if (const auto* i = as_integer(right)) return lift(duration_div(*l, *i));
    if (const auto* f = as_float(right)) return lift(duration_div(*l, *f));
  }
  return std::optional<TemporalValue>();
}

}  // namespace nuxo::types
