/*
 * Builds the list for range() as JSON text and wraps it as a run-time JSON BLOB. The arguments are
 * checked first, then the element count is computed and held against the limit, and only then is
 * any text produced, so an oversized request costs no memory.
 */
#include "core/backends/default/value/range_function.h"

#include <string>

#include <fmt/format.h>

#include "core/backends/default/value/json_value_text.h"
#include "types/json_writer.h"

namespace nuxo::core {

namespace {

constexpr std::string_view kRangeNotIntegers = "TypeError: range() arguments must be integers";
constexpr std::string_view kRangeStepZero = "ArgumentError: NumberOutOfRange: range() step must not be 0";

std::string range_too_long(__int128 count) {
  // The count of an int64 range is below 2^64: it prints as unsigned.
  return fmt::format("range() would make {} values, more than the limit of {}", static_cast<std::uint64_t>(count),
                     kMaxRangeElements);
}

}  // namespace

FunctionResult cypher_range(SqlArgs args, int) {
  bool null = false;
  for (const types::SqlValueRef& arg : args) {
    if (arg.storage_class() == types::SqlStorageClass::Null) {
      // The loop goes on after a NULL, so a value of a wrong type beside it still raises the
      // TypeError instead of giving NULL.
      null = true;
    } else if (arg.storage_class() != types::SqlStorageClass::Integer) {
      return Err(function_error(std::string(kRangeNotIntegers)));
    }
  }
  if (null || args.size() != 3) return types::SqlValue();
  const std::int64_t start = std::get<std::int64_t>(args[0]);
  const std::int64_t end = std::get<std::int64_t>(args[1]);
  const std::int64_t step = std::get<std::int64_t>(args[2]);
  // Must precede the count, which divides by step.
  if (step == 0) return Err(function_error(std::string(kRangeStepZero)));
  // Counted in 128 bits: start, end and step may be anywhere in range.
  const __int128 span = static_cast<__int128>(end) - start;
  // A step pointing away from end gives an empty list. For 1, 10, 3 the span is 9 and the count 9
  // / 3 + 1 = 4, giving 1, 4, 7, 10; for 5, 1, -2 it is -4 / -2 + 1 = 3, giving 5, 3, 1.
  const __int128 count = (step > 0 ? span >= 0 : span <= 0) ? span / step + 1 : 0;
  if (count > kMaxRangeElements) return Err(function_error(range_too_long(count)));
  std::string text = "[";
  for (__int128 k = 0; k < count; ++k) {
    if (k > 0) text += ',';
    // Each element lies between start and end, so narrowing back to 64 bits loses nothing.
    types::write_json_integer(text, static_cast<std::int64_t>(start + k * step));
  }
  text += ']';
  return types::SqlValue(runtime_json_blob(text));
}

}  // namespace nuxo::core
