/*
 * Computes discrete and interpolated percentiles over values gathered one row at a time. Each
 * percentile_step call validates the percentile, ties the group to the first one seen, and then
 * adds the row's number to the state. percentile_final selects the needed ranks from the collected
 * values by partial ordering, which rearranges them in the state.
 */
#include "types/percentile.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace nuxo::types {

namespace {

constexpr const char* kNotFinite = "ArgumentError: TypeError: percentile value must be a finite number";
constexpr const char* kNotNumeric = "ArgumentError: TypeError: percentile value must be numeric";
constexpr const char* kOutOfRange = "ArgumentError: NumberOutOfRange: percentile must be between 0.0 and 1.0";
constexpr const char* kNotConstant = "ArgumentError: percentile argument must be constant within an aggregation group";

}  // namespace

// SQL NULL gives success with an empty optional, which callers must keep apart from an error.
Result<std::optional<double>, std::string> percentile_number_arg(const SqlValueRef& arg) {
  switch (arg.storage_class()) {
    case SqlStorageClass::Null: return std::optional<double>();
    case SqlStorageClass::Integer: return std::optional<double>(static_cast<double>(std::get<std::int64_t>(arg)));
    case SqlStorageClass::Real: {
      const double v = std::get<double>(arg);
      if (!std::isfinite(v)) return Err(std::string(kNotFinite));
      return std::optional<double>(v);
    }
    case SqlStorageClass::Text:
    case SqlStorageClass::Blob: break;
  }
  return Err(std::string(kNotNumeric));
}

Status<std::string> percentile_step(PercentileState& state, const SqlValueRef& value,
                                    const SqlValueRef& percentile) {
  auto p = percentile_number_arg(percentile);
  if (!p) return Err(std::move(p).error());
  // A NULL percentile skips the row before its value is even examined.
  if (!*p) return {};
  if (!(**p >= 0.0 && **p <= 1.0)) return Err(std::string(kOutOfRange));
  // The percentile is fixed before the value is checked, so a row with a NULL value still sets it.
  if (!state.has_percentile) {
    state.has_percentile = true;
    state.percentile = **p;
  } else if (std::bit_cast<std::uint64_t>(state.percentile) != std::bit_cast<std::uint64_t>(**p)) {
    // By bits: 0.0 and -0.0 are different percentiles.
    return Err(std::string(kNotConstant));
  }
  auto v = percentile_number_arg(value);
  if (!v) return Err(std::move(v).error());
  if (*v) state.values.push_back(**v);
  return {};
}

bool percentile_value_less(double a, double b) { return a < b; }

// Requires k < values.size(). Afterwards nothing before position k is larger and nothing after it
// is smaller, which the interpolation relies on.
double kth_smallest(std::span<double> values, std::size_t k) {
  const auto nth = values.begin() + static_cast<std::ptrdiff_t>(k);
  std::nth_element(values.begin(), nth, values.end(), percentile_value_less);
  return *nth;
}

std::optional<double> percentile_final(PercentileState* state, PercentileMode mode) {
  if (state == nullptr || !state->has_percentile || state->values.empty()) return std::nullopt;
  std::span<double> values(state->values);
  const std::size_t n = values.size();
  const double p = state->percentile;

  if (mode == PercentileMode::Discrete) {
    const double index = std::ceil(p * static_cast<double>(n)) - 1;
    // With p = 0.5 and n = 4 the index is ceil(2) - 1 = 1, the second smallest. p = 0 gives -1,
    // which is raised to 0.
    const std::size_t k = index < 0 ? 0 : std::min(static_cast<std::size_t>(index), n - 1);
    return kth_smallest(values, k);
  }

  if (n == 1) return values[0];
  // For 10, 20, 30, 40 and p = 0.5 the position is 1.5: ranks 1 and 2 hold 20 and 30, giving 0.5 *
  // 10 + 20 = 25.
  const double position = p * static_cast<double>(n - 1);
  const double lower = std::floor(position);
  const double upper = std::ceil(position);
  const auto lo = static_cast<std::size_t>(lower);
  const double lower_value = kth_smallest(values, lo);
  // Must return before the tail is searched: at p = 1, `lo` is the last index and the tail is
  // empty.
  if (lower == upper) return lower_value;
  // After the selection everything past `lo` is at least lower_value, so the
  // next rank is the smallest of that tail.
  const double upper_value =
      *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(lo) + 1, values.end(), percentile_value_less);
  return (position - lower) * (upper_value - lower_value) + lower_value;
}

}  // namespace nuxo::types
