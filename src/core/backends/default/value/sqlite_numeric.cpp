/*
 * Reads text, BLOB bytes and doubles as numbers along two separate paths. Arithmetic and affinity
 * reading both run scan_number to find how far a literal reaches, then number_of to convert that
 * stretch; they differ in whether text after the literal is ignored or rejects the whole. Integer
 * casts skip the scanner and take leading digits through text_to_integer, so '1e3' casts to 1 but
 * reads as 1000.0 in arithmetic.
 */
#include "core/backends/default/value/sqlite_numeric.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>

#include "types/ascii.h"

namespace nuxo::core {

namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
std::int64_t text_to_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_ascii_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The cap of 2^64 lies above the int64 range, so a capped magnitude still clamps below, and the
  // next step of ten times it plus a digit fits in 128 bits however long the digit run is.
  constexpr unsigned __int128 kCap = static_cast<unsigned __int128>(1) << 64;
  unsigned __int128 magnitude = 0;
  for (; i < text.size() && types::is_ascii_digit(text[i]); ++i) {
    magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    if (magnitude > kCap) magnitude = kCap;
  }
  const auto max = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // A magnitude of 9223372036854775808 also lands here and gives the exact minimum; negating it
    // after a cast to int64 could not.
    if (magnitude > max) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
  }
  return magnitude > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(magnitude);
}

// The numeric literal at the start of `text` (after an optional sign): how
// far it reaches, and whether it has a point or an exponent. An exponent
// counts only with digits after it.
struct NumberScan {
  std::size_t end = 0;
  // Counts digits on both sides of the point, so '.5' and '5.' are numbers while '.' or a bare
  // sign is not.
  std::size_t digits = 0;
  bool is_float = false;
};

NumberScan scan_number(std::string_view text) {
  NumberScan scan;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && types::is_ascii_digit(text[i])) ++i, ++scan.digits;
  if (i < text.size() && text[i] == '.') {
    scan.is_float = true;
    ++i;
    while (i < text.size() && types::is_ascii_digit(text[i])) ++i, ++scan.digits;
  }
  if (scan.digits > 0 && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // Looks ahead with j and moves i only once an exponent digit is found: '12e+' ends after '12'
    // and stays an integer.
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t exp_start = j;
    while (j < text.size() && types::is_ascii_digit(text[j])) ++j;
    if (j > exp_start) {
      i = j;
      scan.is_float = true;
    }
  }
  scan.end = i;
  return scan;
}

// The number of a scanned literal: an integer when it fits and has neither
// point nor exponent, a float otherwise.
SqliteNumber number_of(std::string_view literal, bool is_float) {
  const std::string prefix(literal);
  if (!is_float) {
    std::int64_t value = 0;
    // from_chars takes a minus but no plus. Reading prefix[0] relies on callers passing a literal
    // with at least one digit.
    const char* first = prefix.data() + (prefix[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(first, prefix.data() + prefix.size(), value);
    if (ec == std::errc() && end == prefix.data() + prefix.size()) return SqliteNumber{true, value, 0.0};
  }
  // Integers out of range arrive here too: '9223372036854775808' becomes 9223372036854775808.0.
  // The string copy gives strtod its terminating null.
  return SqliteNumber{false, 0, std::strtod(prefix.c_str(), nullptr)};
}

std::string_view ascii_trimmed(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

SqliteNumber sqlite_text_number(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  const NumberScan scan = scan_number(text);
  if (scan.digits == 0) return SqliteNumber{};
  return number_of(text.substr(0, scan.end), scan.is_float);
}

std::optional<SqliteNumber> sqlite_affinity_number(std::string_view text) {
  const std::string_view body = ascii_trimmed(text);
  const NumberScan scan = scan_number(body);
  if (scan.digits == 0 || scan.end != body.size()) return std::nullopt;
  return number_of(body, scan.is_float);
}

std::int64_t sqlite_real_to_integer(double d) {
  // This literal rounds to 2^63 as a double, so >= also catches 2^63 itself, which the cast below
  // could not represent.
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> sqlite_cast_integer(const types::SqlValueRef& x) {
  if (const auto* i = std::get_if<std::int64_t>(&x)) return *i;
  if (const auto* d = std::get_if<double>(&x)) return sqlite_real_to_integer(*d);
  if (const auto* t = std::get_if<std::string_view>(&x)) return text_to_integer(*t);
  if (const auto* b = std::get_if<std::span<const std::uint8_t>>(&x)) {
    return text_to_integer(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  }
  return std::nullopt;
}

}  // namespace nuxo::core
