#include "core/backends/default/value/sqlite_numeric.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>

namespace nuxo::core {

namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::int64_t text_to_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_ascii_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr unsigned __int128 kCap = static_cast<unsigned __int128>(1) << 64;
  unsigned __int128 magnitude = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    if (magnitude > kCap) magnitude = kCap;
  }
  const auto max = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > max) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
  }
  return magnitude > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(magnitude);
}

}  // namespace

SqliteNumber sqlite_text_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_ascii_space(text[i])) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t int_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  std::size_t digits = i - int_start;
  bool is_float = false;
  if (i < text.size() && text[i] == '.') {
    const std::size_t frac_start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    digits += i - frac_start;
    is_float = true;
  }
  if (digits == 0) return SqliteNumber{};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t exp_start = j;
    while (j < text.size() && is_digit(text[j])) ++j;
    if (j > exp_start) {
      i = j;
      is_float = true;
    }
  }
  const std::string prefix(text.substr(start, i - start));
  if (!is_float) {
    std::int64_t value = 0;
    const char* first = prefix.data() + (prefix[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(first, prefix.data() + prefix.size(), value);
    if (ec == std::errc() && end == prefix.data() + prefix.size()) return SqliteNumber{true, value, 0.0};
  }
  return SqliteNumber{false, 0, std::strtod(prefix.c_str(), nullptr)};
}

std::optional<SqliteNumber> sqlite_affinity_number(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && is_ascii_space(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && is_ascii_space(text[last - 1])) --last;
  const std::string_view body = text.substr(first, last - first);
  std::size_t i = 0;
  if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    if (i == exp_start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  return sqlite_text_number(body);
}

std::int64_t sqlite_real_to_integer(double d) {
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
