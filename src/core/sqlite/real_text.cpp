/*
 * Converts decimal text to a double in two stages: it first gathers the significant digits in a
 * 64-bit integer with a separate power of ten, then scales that integer by the power. The scaling
 * carries a pair of doubles, a value and its rounding error, so that precision lost in one
 * multiplication is fed into the next. The factors and their order decide the last bit of the
 * result, so reordering or merging steps can change it.
 */
#include "core/sqlite/real_text.h"

#include <cstdint>
#include <cstring>

#include "types/ascii.h"

namespace nuxo::core {

namespace {

// x[0] + x[1] (a double-double) times y + yy, in SQLite's steps. The
// volatile stores keep every intermediate a binary64, as SQLite's do.
void dekker_mul2(volatile double* x, double y, double yy) {
  // Clears the low 26 fraction bits, splitting each factor into a short head (hx, hy) and an exact
  // remainder (tx, ty).
  constexpr std::uint64_t kHighBits = 0xfffffffffc000000ULL;
  double x0 = x[0];
  std::uint64_t m = 0;
  double hx = 0;
  double hy = 0;
  std::memcpy(&m, &x0, sizeof m);
  m &= kHighBits;
  std::memcpy(&hx, &m, sizeof m);
  volatile double tx = x0 - hx;
  std::memcpy(&m, &y, sizeof m);
  m &= kHighBits;
  std::memcpy(&hy, &m, sizeof m);
  volatile double ty = y - hy;
  volatile double p = hx * hy;
  volatile double q = hx * ty + tx * hy;
  volatile double c = p + q;
  volatile double cc = p - c + q + tx * ty;
  cc = x[0] * yy + x[1] * y + cc;
  x[0] = c + cc;
  x[1] = c - x[0];
  x[1] = x[1] + cc;
}


}  // namespace

double sqlite_real_of_text(std::string_view z) {
  constexpr std::uint64_t kLargest = ~std::uint64_t{0};
  std::size_t i = 0;
  const std::size_t n = z.size();
  bool negative = false;
  if (i < n && (z[i] == '-' || z[i] == '+')) negative = z[i++] == '-';
  // Significand digits while they fit; the rest shift the exponent.
  std::uint64_t s = 0;
  int d = 0;
  while (i < n && types::is_ascii_digit(z[i])) {
    s = s * 10 + static_cast<unsigned>(z[i++] - '0');
    // Below this bound s * 10 + 9 still fits in 64 bits. Once it is reached, further integer
    // digits are dropped and counted in d instead.
    if (s >= (kLargest - 9) / 10) {
      while (i < n && types::is_ascii_digit(z[i])) {
        ++i;
        ++d;
      }
    }
  }
  if (i < n && z[i] == '.') {
    ++i;
    while (i < n && types::is_ascii_digit(z[i])) {
      // "12.50" gives s = 1250 and d = -2. Digits past the bound are skipped without touching d,
      // as they only add precision.
      if (s < (kLargest - 9) / 10) {
        s = s * 10 + static_cast<unsigned>(z[i] - '0');
        --d;
      }
      ++i;
    }
  }
  int e = 0;
  int esign = 1;
  if (i < n && (z[i] == 'e' || z[i] == 'E')) {
    ++i;
    if (i < n && (z[i] == '-' || z[i] == '+')) esign = z[i++] == '-' ? -1 : 1;
    while (i < n && types::is_ascii_digit(z[i])) {
      // The cap keeps a long exponent from overflowing int.
      e = e < 10000 ? e * 10 + (z[i] - '0') : 10000;
      ++i;
    }
  }
  if (s == 0) return negative ? -0.0 : 0.0;
  e = e * esign + d;
  // Exact integer steps come first, to spare rounded ones: "12e3" becomes s = 12000 with e = 0,
  // and 1250 with e = -2 becomes 125 with e = -1.
  while (e > 0 && s < (kLargest - 0x7ff) / 10) {
    s *= 10;
    --e;
  }
  while (e < 0 && s % 10 == 0) {
    s /= 10;
    ++e;
  }
  volatile double rr[2];
  rr[0] = static_cast<double>(s);
  // s may round up to 2^64, which cannot be cast back. Otherwise rr[1] takes what rounding lost:
  // 9007199254740993 becomes 9007199254740992 with 1 left over.
  if (rr[0] <= 18446744073709549568.0) {
    const auto s2 = static_cast<std::uint64_t>(rr[0]);
    rr[1] = s >= s2 ? static_cast<double>(s - s2) : -static_cast<double>(s2 - s);
  } else {
    rr[1] = 0.0;
  }
  // An e of 123 takes one step of 100, two of 10 and three of 1. The last argument is the part of
  // the power that its double cannot hold, 0 where it is exact.
  if (e > 0) {
    for (; e >= 100; e -= 100) dekker_mul2(rr, 1.0e+100, -1.5902891109759918046e+83);
    for (; e >= 10; e -= 10) dekker_mul2(rr, 1.0e+10, 0.0);
    for (; e >= 1; e -= 1) dekker_mul2(rr, 1.0e+01, 0.0);
  } else {
    for (; e <= -100; e += 100) dekker_mul2(rr, 1.0e-100, -1.99918998026028836196e-117);
    for (; e <= -10; e += 10) dekker_mul2(rr, 1.0e-10, -3.6432197315497741579e-27);
    for (; e <= -1; e += 1) dekker_mul2(rr, 1.0e-01, -5.5511151231257827021e-18);
  }
  double r = rr[0] + rr[1];
  if (r != r) r = 1e300 * 1e300;  // inf - inf: SQLite answers infinity
  return negative ? -r : r;
}

}  // namespace nuxo::core
