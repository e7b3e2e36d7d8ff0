/*
 * Reads one float from text in a strict syntax. parse_float_text takes off the sign, handles the
 * words, checks the whole remaining text and only then lets std::from_chars compute the value.
 * When that reports a value out of range, magnitude_exponent decides between infinity and zero
 * from the mantissa and exponent found during the check.
 */
#include "core/backends/default/value/float_text.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

#include "types/ascii.h"

namespace nuxo::core {

namespace {

// Folds ASCII letters of text only, independent of locale; lower_word must already be in lower
// case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// Decimal exponent of the leading significant digit plus one: positive for
// magnitudes of at least 1. Used only to tell overflow from underflow once
// the reader reports the value out of range.
std::int64_t magnitude_exponent(std::string_view mantissa, std::string_view exponent) {
  std::int64_t exp = 0;
  bool negative = false;
  if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
    negative = exponent.front() == '-';
    exponent.remove_prefix(1);
  }
  constexpr std::int64_t kCap = std::int64_t{1} << 40;  // far beyond any double
  // The cap is tested before multiplying, so exp stays below about 2^44 and a very long exponent
  // cannot overflow. The subtraction of '0' relies on the caller having admitted digits only.
  for (const char c : exponent) exp = exp >= kCap ? kCap : exp * 10 + (c - '0');
  if (negative) exp = -exp;
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  const std::size_t first_whole = whole.find_first_not_of('0');
  // For 12.5e3 the whole part has 2 significant digits, so the result is 2 + 3 = 5, matching
  // 0.125e5.
  if (first_whole != std::string_view::npos) return static_cast<std::int64_t>(whole.size() - first_whole) + exp;
  const std::size_t first_fraction = fraction.find_first_not_of('0');
  if (first_fraction == std::string_view::npos) return std::numeric_limits<std::int64_t>::min();  // zero
  // For 0.0012 two zeros follow the point, so the result is -2, matching 0.12e-2.
  return exp - static_cast<std::int64_t>(first_fraction);
}

}  // namespace

std::optional<double> parse_float_text(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Validate the whole syntax first: the reader below accepts more forms.
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && types::is_ascii_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && types::is_ascii_digit(body[i])) ++i, ++digits;
  }
  // Accepts '5.' and '.5' but refuses '.', the empty text and a second sign as in '-+5'.
  if (digits == 0) return std::nullopt;
  const std::string_view mantissa = body.substr(0, i);
  std::string_view exponent;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    const std::size_t exp_digits_start = j;
    while (j < body.size() && types::is_ascii_digit(body[j])) ++j;
    // An exponent mark needs at least one digit after it, so '1e' and '1e+' are refused.
    if (j == exp_digits_start) return std::nullopt;
    exponent = body.substr(i + 1, j - i - 1);
    i = j;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0.0;
  // The body has no sign here, which matters because from_chars does not accept a leading '+'.
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves value untouched when out of range, so it is set here: 1e400 gives 401 and
    // becomes infinity, 1e-400 gives -399 and becomes zero.
    value = magnitude_exponent(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return sign * value;
}

}  // namespace nuxo::core
