#include "core/backends/default/sql/sql_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/sqlite/real_text.h"

namespace nuxo::core {
namespace {

std::string quoted(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  for (char c : text) {
    if (c == quote) out.push_back(quote);
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

// The finite non-zero `value` as ±M·2^E with M below 2^53: M exactly, then
// multiplied or divided by powers of two SQLite holds exactly. Every step is
// exact, the intermediates lying between M and the value.
std::string dyadic_real_sql(double value) {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  int e = exponent - 53;
  while (m % 2 == 0) {
    m /= 2;
    ++e;
  }
  std::string out = value < 0 ? "(-(" : "((";
  out += std::to_string(m) + ".0";
  const char* op = e < 0 ? " / " : " * ";
  for (int left = std::abs(e); left > 0;) {
    const int step = left < 62 ? left : 62;
    out += op;
    out += std::to_string(std::uint64_t{1} << step);
    left -= step;
  }
  out += "))";
  return out;
}

}  // namespace

std::string sql_quote_ident(std::string_view name) { return quoted(name, '"'); }
std::string quote_sql_ident(std::string_view name) { return sql_quote_ident(name); }

std::string sql_string_literal(std::string_view text) {
  // SQLite's tokenizer ends the statement at a NUL byte, so such a text would
  // cut the SQL short: it is written as the cast of its bytes instead.
  if (text.find('\0') == std::string_view::npos) return quoted(text, '\'');
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "CAST(X'";
  out.reserve(text.size() * 2 + 16);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  out += "' AS TEXT)";
  return out;
}
std::string sql_string_literal_of(std::string text) { return sql_string_literal(text); }

bool is_plain_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string int_sql_literal(std::int64_t value) { return std::to_string(value); }

std::string float_sql_literal(double value) {
  if (std::isnan(value)) return "X'83'";
  if (std::isinf(value)) return value > 0 ? "9e999" : "-9e999";
  // The longest fixed text of a double: the smallest subnormal has 324
  // decimals, the largest value 309 integral digits.
  std::array<char, 400> buf{};
  // An integral value is written exactly, with one decimal so that SQLite
  // keeps it a REAL; any other value in its shortest round-trip form.
  auto [end, ec] = value == std::trunc(value)
                       ? std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 1)
                       : std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  return float_sql_text_or_exact(std::string(buf.data(), ec == std::errc() ? end : buf.data()), value);
}

std::string float_sql_text_or_exact(std::string text, double value) {
  const double read = sqlite_real_of_text(text);
  if (std::memcmp(&read, &value, sizeof value) == 0) return text;
  return dyadic_real_sql(value);
}

}  // namespace nuxo::core
