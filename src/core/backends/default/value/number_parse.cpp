/*
 * Parses a signed decimal text into an int64 in one pass, checking each digit and the range before
 * the value changes, so the arithmetic never overflows.
 */
#include "core/backends/default/value/number_parse.h"

#include <limits>

namespace nuxo::core {

Result<std::int64_t, SqlFunctionError> parse_decimal_i64(std::string_view text) {
  if (text.empty()) return Err(function_error("cannot parse integer from empty string"));
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
    if (digits.empty()) return Err(function_error("invalid digit found in string"));
  }
  // Accumulated on the negative side, which holds one more value.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : digits) {
    if (c < '0' || c > '9') return Err(function_error("invalid digit found in string"));
    const int d = c - '0';
    // Division truncates toward zero, so this is the smallest value that can still take digit d.
    // At -922337203685477580 the digit 8 passes and gives exactly kMin, while 9 is refused.
    if (value < (kMin + d) / 10) {
      return Err(function_error(negative ? "number too small to fit in target type"
                                         : "number too large to fit in target type"));
    }
    value = value * 10 - d;
  }
  if (negative) return value;
  // kMin has no positive counterpart, so 9223372036854775808 without a minus must be refused
  // before the negation.
  if (value == kMin) return Err(function_error("number too large to fit in target type"));
  return -value;
}

}  // namespace nuxo::core
