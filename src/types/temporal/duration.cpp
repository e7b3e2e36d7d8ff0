/*
 * Builds and scales durations kept as three separate totals, in months, days and nanoseconds, next
 * to the component fields they came from. Integer input is summed directly with overflow checks.
 * Fractional input goes through Fixed: each component is multiplied by its unit factor, the
 * products are summed per total, and cascade passes the fractions of months to days and of days to
 * nanoseconds. Results that do not fit are reported as errors, never wrapped.
 */
#include "types/temporal/duration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "types/temporal/int_math.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

// Clock components in nanoseconds; cannot overflow 128 bits for 64-bit inputs.
Int128 clock_nanos(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t milliseconds,
                   std::int64_t microseconds, std::int64_t nanoseconds) {
  return static_cast<Int128>(hours) * kNanosPerHour + static_cast<Int128>(minutes) * kNanosPerMinute +
         static_cast<Int128>(seconds) * kNanosPerSecond + static_cast<Int128>(milliseconds) * 1'000'000 +
         static_cast<Int128>(microseconds) * 1'000 + nanoseconds;
}

bool hours_fit(Int128 nanos) { return fits_i64(nanos / kNanosPerHour); }

constexpr std::size_t kMaxDecimalScale = 19;  // 10^19 still fits 64 bits

// A signed quantity with 64 fraction bits: whole + frac / 2^64, `whole` the
// floor. Wide enough for any duration counter; sums are checked.
struct Fixed {
  Int128 whole = 0;
  std::uint64_t frac = 0;
};

Err<ValueError> out_of_range() { return temporal_failure(msg::kDurationFieldRange); }

// p * 2^e; bits below 2^-64 are dropped (rounded toward minus infinity).
Result<Fixed, ValueError> fixed_scaled(Int128 p, int e) {
  if (p == 0) return Fixed{};
  if (e >= 0) {
    const Int128 magnitude = p < 0 ? -p : p;
    // Limiting the magnitude to below 2^125 keeps the shifted product inside 128 bits, and testing
    // e first keeps the shift count from going negative.
    if (e > 125 || magnitude >= (static_cast<Int128>(1) << (125 - e))) return out_of_range();
    return Fixed{p * (static_cast<Int128>(1) << e), 0};
  }
  const int s = -e;
  if (s <= 64) {
    // The right shift floors, so the bits left over are never negative. For p = -3 and e = -1,
    // whole is -2, low is 1 and frac is 2^63: -2 + 0.5 = -1.5.
    const Int128 whole = p >> s;
    const auto low = static_cast<std::uint64_t>(p - whole * (static_cast<Int128>(1) << s));
    return Fixed{whole, s == 64 ? low : low << (64 - s)};
  }
  // The shift is capped because shifting a 128-bit value by 128 or more is undefined. At the cap
  // only the sign is left.
  const Int128 v = p >> std::min(s - 64, 127);
  return Fixed{v >> 64, static_cast<std::uint64_t>(v)};
}

Fixed negated(Fixed a) {
  if (a.frac == 0) return Fixed{-a.whole, 0};
  // The fraction always counts upward from the floor, so a negated value needs a lower whole: 1.25
  // becomes whole -2 with fraction 0.75.
  return Fixed{-a.whole - 1, static_cast<std::uint64_t>(0 - a.frac)};
}

Result<Fixed, ValueError> plus(Fixed a, Fixed b) {
  Fixed out;
  out.frac = a.frac + b.frac;
  // An unsigned sum smaller than one of its operands has wrapped, which means the fractions
  // carried one whole.
  const Int128 carry = out.frac < a.frac ? 1 : 0;
  if (__builtin_add_overflow(a.whole, b.whole, &out.whole) || __builtin_add_overflow(out.whole, carry, &out.whole))
    return out_of_range();
  return out;
}

// REQUIRES: k > 0.
Result<Fixed, ValueError> times(Fixed a, std::int64_t k) {
  // The low 64 bits of this product are the new fraction and the high bits are whole units to
  // carry. A negative k would turn into a huge unsigned factor here.
  const unsigned __int128 f = static_cast<unsigned __int128>(a.frac) * static_cast<std::uint64_t>(k);
  Fixed out;
  out.frac = static_cast<std::uint64_t>(f);
  if (__builtin_mul_overflow(a.whole, Int128{k}, &out.whole) ||
      __builtin_add_overflow(out.whole, static_cast<Int128>(f >> 64), &out.whole)) {
    return out_of_range();
  }
  return out;
}

// a = whole * d + rest, the whole truncated toward zero, the rest carrying
// the sign of a. REQUIRES: d > 0.
struct TruncSplit {
  Int128 whole = 0;
  Fixed rest;
};
TruncSplit trunc_split(Fixed a, std::int64_t d) {
  TruncSplit out;
  out.whole = floor_div<Int128>(a.whole, d);
  out.rest = Fixed{a.whole - out.whole * d, a.frac};
  // Moves the floored quotient up to the truncated one. For a = -3.5 and d = 2, the floor gives -2
  // with rest 0.5; the step turns this into -1 with rest -1.5. An exact negative multiple is left
  // alone.
  if (a.whole < 0 && (out.rest.whole != 0 || out.rest.frac != 0)) {
    out.whole += 1;
    out.rest.whole -= d;
  }
  return out;
}

Int128 round_half_even(Fixed a) {
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  // Since whole is the floor, rounding up means adding one for either sign. A tie goes to the even
  // neighbour: 2.5 gives 2, and -2.5, held as -3 + 0.5, gives -2.
  if (a.frac > kHalf || (a.frac == kHalf && a.whole % 2 != 0)) return a.whole + 1;
  return a.whole;
}

// A finite double as mantissa * 2^exponent, both exact.
struct BinaryFloat {
  std::int64_t mantissa = 0;
  int exponent = 0;
};
BinaryFloat binary_float(double x) {
  int e = 0;
  const double m = std::frexp(x, &e);
  // A double has 53 significant bits, so scaling the frexp mantissa by 2^53 always gives an
  // integer and the cast drops nothing.
  return BinaryFloat{static_cast<std::int64_t>(std::ldexp(m, 53)), e - 53};
}

// a * x, exact to 2^-64; the magnitude of a is split at 2^64 so the partial
// products fit 128 bits.
Result<Fixed, ValueError> product(Int128 a, BinaryFloat x) {
  const bool negative = a < 0;
  // Negating in unsigned arithmetic also works for the most negative 128-bit value, whose
  // magnitude has no signed form.
  const unsigned __int128 magnitude = negative ? 0 - static_cast<unsigned __int128>(a) : a;
  auto high = fixed_scaled(static_cast<Int128>(magnitude >> 64) * x.mantissa, x.exponent + 64);
  if (!high) return high;
  auto low = fixed_scaled(static_cast<Int128>(static_cast<std::uint64_t>(magnitude)) * x.mantissa, x.exponent);
  if (!low) return low;
  auto sum = plus(*high, *low);
  if (!sum || !negative) return sum;
  return negated(*sum);
}

// A component times a unit factor (0 < factor < 2^43).
Result<Fixed, ValueError> fixed_of(const DurationAmount& amount, std::int64_t factor) {
  if (const auto* i = std::get_if<std::int64_t>(&amount)) return fixed_scaled(Int128{*i} * factor, 0);
  if (const auto* f = std::get_if<double>(&amount)) {
    if (!std::isfinite(*f)) return temporal_failure(msg::kDurationFieldFinite);
    const BinaryFloat x = binary_float(*f);
    return fixed_scaled(Int128{x.mantissa} * factor, x.exponent);
  }
  const auto& decimal = std::get<DecimalAmount>(amount);
  std::uint64_t denominator = 1;
  for (std::uint8_t k = 0; k < decimal.scale; ++k) denominator *= 10;
  const auto part = static_cast<unsigned __int128>(decimal.fraction) * static_cast<std::uint64_t>(factor);
  const auto rest = static_cast<std::uint64_t>(part % denominator);
  // The decimal is scaled in integers, so it never passes through a double. For 0.5 with factor 1,
  // part is 5 and denominator 10: the whole is 0, rest is 5 and the fraction (5 << 64) / 10 =
  // 2^63. Because rest is below denominator, the quotient fits 64 bits.
  const Fixed magnitude{Int128{decimal.whole} * factor + static_cast<Int128>(part / denominator),
                        static_cast<std::uint64_t>((static_cast<unsigned __int128>(rest) << 64) / denominator)};
  return decimal.negative ? negated(magnitude) : magnitude;
}

// Refers to the caller's amount without copying it, so a term must not outlive that amount.
struct Term {
  const DurationAmount& amount;
  std::int64_t factor;
};
Result<Fixed, ValueError> fixed_sum(std::initializer_list<Term> terms) {
  Fixed total;
  for (const Term& t : terms) {
    auto f = fixed_of(t.amount, t.factor);
    if (!f) return f;
    auto sum = plus(total, *f);
    if (!sum) return sum;
    total = *sum;
  }
  return total;
}

// Whole months; their fraction joins the days at 30.436875 (48,699 / 1,600)
// days a month; whole days; their fraction joins the nanoseconds at
// 54,000,000,000 nanoseconds a 1,600th of a day; the nanoseconds round once.
Result<DurationValue, ValueError> cascade(Fixed months, Fixed days, Fixed nanos) {
  constexpr std::int64_t kDaySixteenHundredths = 1'600;
  constexpr std::int64_t kMonthInDaySixteenHundredths = 48'699;
  constexpr std::int64_t kNanosPerDaySixteenHundredth = kNanosPerDay / kDaySixteenHundredths;
  // Example: 1.5 months leave a rest of 0.5, worth 24,349.5 sixteen-hundredths of a day. That
  // splits into 15 days and 349.5, and 349.5 * 54,000,000,000 is 18,873 seconds, so the result is
  // 1 month, 15 days, 5:14:33. Nothing moves upward: 36 hours do not become a day.
  const TruncSplit m = trunc_split(months, 1);
  auto scaled_days = times(days, kDaySixteenHundredths);
  if (!scaled_days) return Err(std::move(scaled_days).error());
  auto month_rest = times(m.rest, kMonthInDaySixteenHundredths);
  if (!month_rest) return Err(std::move(month_rest).error());
  auto all_days = plus(*scaled_days, *month_rest);
  if (!all_days) return Err(std::move(all_days).error());
  const TruncSplit d = trunc_split(*all_days, kDaySixteenHundredths);
  auto day_rest = times(d.rest, kNanosPerDaySixteenHundredth);
  if (!day_rest) return Err(std::move(day_rest).error());
  auto all_nanos = plus(*day_rest, nanos);
  if (!all_nanos) return Err(std::move(all_nanos).error());
  // Must precede the casts below, which would silently cut off larger values. The nanoseconds stay
  // 128-bit and are checked by duration_from_parts.
  if (!fits_i64(m.whole) || !fits_i64(d.whole)) return out_of_range();
  return duration_from_parts(static_cast<std::int64_t>(m.whole), static_cast<std::int64_t>(d.whole),
                             round_half_even(*all_nanos));
}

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
  // The components are kept exactly as passed, beside the totals: one week stays weeks = 1 here
  // while d.days is 7.
  d.inner = CalendarSpan{false, false, years, months, weeks, days, hours, minutes,
                         seconds, milliseconds, microseconds, nanoseconds};
  return d;
}

Result<TimeSplit, ValueError> split_time_nanos(Int128 t) {
  const auto hours = to_i64(t / kNanosPerHour);
  if (!hours) return temporal_failure(msg::kDurationFieldRange);
  // Division truncates toward zero, so the parts share the sign of t: -90 minutes gives hours -1
  // and minutes -30.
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
  // Quotient and remainder both keep the sign, so -14 months become -1 year and -2 months. Weeks,
  // milliseconds and microseconds are always 0 in this form, with sub-second time held in
  // nanoseconds.
  return duration_new(months / 12, months % 12, 0, days, split->hours, split->minutes, split->seconds, 0, 0,
                      split->nanoseconds);
}

Result<DurationValue, ValueError> duration_from_span(const CalendarSpan& span) {
  // The span's sign applies to the totals only; inner keeps the span as given, with its own
  // negative flag. Working in 128 bits lets the range test look at the finished totals.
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

std::optional<DecimalAmount> parse_decimal_amount(std::string_view text) {
  DecimalAmount out;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    out.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // One side of the point may be missing, as in "5." or ".5", but not both, so a lone sign or
  // point is refused.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // Checks all fraction digits, including those dropped later, and also catches a second point,
  // which would sit in the fraction.
  for (const std::string_view part : {whole, fraction})
    for (const char c : part)
      if (c < '0' || c > '9') return std::nullopt;
  if (!whole.empty()) {
    const auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), out.whole);
    if (ec != std::errc{} || ptr != whole.data() + whole.size()) return std::nullopt;
  }
  // Digits after the 19th are cut off without rounding. "-2.50" gives negative, whole 2, fraction
  // 50 and scale 2.
  for (const char c : fraction.substr(0, kMaxDecimalScale)) {
    out.fraction = out.fraction * 10 + static_cast<std::uint64_t>(c - '0');
    ++out.scale;
  }
  return out;
}

Result<DurationValue, ValueError> duration_from_amounts(const DurationAmounts& p) {
  const bool all_integers =
      std::all_of(p.begin(), p.end(), [](const DurationAmount& a) { return std::holds_alternative<std::int64_t>(a); });
  // With integers only, the components survive as given. A single fractional or decimal amount
  // sends all ten through cascade, which rebuilds them: 1 week and 0.5 hours come back as 7 days
  // and 30 minutes, with weeks 0.
  if (all_integers) {
    const auto i = [&](std::size_t k) { return std::get<std::int64_t>(p[k]); };
    return duration_new(i(0), i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8), i(9));
  }
  auto months = fixed_sum({{p[0], 12}, {p[1], 1}});
  if (!months) return Err(std::move(months).error());
  auto days = fixed_sum({{p[2], 7}, {p[3], 1}});
  if (!days) return Err(std::move(days).error());
  auto nanos = fixed_sum({{p[4], kNanosPerHour},
                          {p[5], kNanosPerMinute},
                          {p[6], kNanosPerSecond},
                          {p[7], 1'000'000},
                          {p[8], 1'000},
                          {p[9], 1}});
  if (!nanos) return Err(std::move(nanos).error());
  return cascade(*months, *days, *nanos);
}

Result<DurationValue, ValueError> duration_from_float_parts(double years, double months, double weeks,
                                                            double days, double hours, double minutes,
                                                            double seconds, double milliseconds,
                                                            double microseconds, double nanoseconds) {
  // Every amount here holds a double, so even whole numbers take the fractional path, and
  // infinities and NaN are refused in fixed_of.
  return duration_from_amounts(
      {years, months, weeks, days, hours, minutes, seconds, milliseconds, microseconds, nanoseconds});
}

Result<DurationValue, ValueError> duration_scaled(const DurationValue& d, std::int64_t factor) {
  std::int64_t months;
  std::int64_t days;
  Int128 nanos;
  // Each total is scaled on its own and nothing carries between them: 20 days times 2 stays 40
  // days.
  if (__builtin_mul_overflow(d.months, factor, &months) || __builtin_mul_overflow(d.days, factor, &days) ||
      __builtin_mul_overflow(d.time_nanos, Int128{factor}, &nanos)) {
    return temporal_failure(msg::kDurationFieldRange);
  }
  return duration_from_parts(months, days, nanos);
}

Result<DurationValue, ValueError> duration_scaled(const DurationValue& d, double factor) {
  if (!std::isfinite(factor)) return temporal_failure(msg::kFactorFinite);
  // The factor is split once into exact integer parts that scale all three totals. Half of 1 month
  // has no whole month left, so cascade turns it into 15 days and 5:14:33.
  const BinaryFloat x = binary_float(factor);
  auto months = product(d.months, x);
  if (!months) return Err(std::move(months).error());
  auto days = product(d.days, x);
  if (!days) return Err(std::move(days).error());
  auto nanos = product(d.time_nanos, x);
  if (!nanos) return Err(std::move(nanos).error());
  return cascade(*months, *days, *nanos);
}

}  // namespace nuxo::types
