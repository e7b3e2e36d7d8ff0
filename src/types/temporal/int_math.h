#pragma once
// Floor division and checked conversions shared by the temporal routines.
// "/" and "%" in C++ truncate toward zero; these round toward minus infinity.

#include <cstdint>
#include <limits>
#include <optional>

#include "types/temporal/temporal_values.h"

namespace nuxo::types {

inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr std::int64_t kNanosPerMinute = 60 * kNanosPerSecond;
inline constexpr std::int64_t kNanosPerHour = 60 * kNanosPerMinute;
inline constexpr std::int64_t kNanosPerDay = 24 * kNanosPerHour;
// Fractional duration parts spill over with these: a day of 24 hours and the
// average Gregorian month.
inline constexpr double kNanosPerDayF = 8.64e13;
inline constexpr double kDaysPerMonth = 30.436875;

inline constexpr Int128 kInt128Max = static_cast<Int128>((static_cast<unsigned __int128>(1) << 127) - 1);
inline constexpr Int128 kInt128Min = -kInt128Max - 1;

// REQUIRES: d > 0.
template <class T>
constexpr T floor_div(T n, T d) {
  T q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

// REQUIRES: d > 0. Result in 0..d-1.
template <class T>
constexpr T floor_mod(T n, T d) {
  T r = n % d;
  return r < 0 ? r + d : r;
}

constexpr bool fits_i64(Int128 v) {
  return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

constexpr std::optional<std::int64_t> to_i64(Int128 v) {
  if (!fits_i64(v)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace nuxo::types
