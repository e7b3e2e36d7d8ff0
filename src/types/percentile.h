#pragma once
// State and arithmetic of the percentileDisc / percentileCont aggregates.
// The SQL layer owns registration and the per-group storage; it feeds each
// row's two arguments to percentile_step and asks percentile_final for the
// group's result. Both aggregates share the state and the step.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::types {

enum class PercentileMode : std::uint8_t { Discrete, Continuous };

// Per-group state. Only finite values are collected, so ordering them is
// total.
struct PercentileState {
  bool has_percentile = false;
  double percentile = 0;  // the first non-null percentile of the group
  std::vector<double> values;
};

// A number argument: NULL is absent; INTEGER and finite REAL give their
// value; anything else fails with the aggregate's message.
Result<std::optional<double>, std::string> percentile_number_arg(const SqlValueRef& arg);

// One row. A NULL percentile skips the row without reading the value.
Status<std::string> percentile_step(PercentileState& state, const SqlValueRef& value,
                                    const SqlValueRef& percentile);

// The group's result; nullopt (SQL NULL) for a group that never stepped
// (`state` null), saw no percentile or collected no value. Reorders
// state->values.
std::optional<double> percentile_final(PercentileState* state, PercentileMode mode);

// The selection order of the collected values: plain numeric order (they
// are finite, so it is total).
bool percentile_value_less(double a, double b);

// The k-th smallest of `values` (k counts from 0) by selection; reorders
// `values` so that every element after position k is not smaller.
// REQUIRES: k < values.size(), all values finite.
double kth_smallest(std::span<double> values, std::size_t k);

}  // namespace nuxo::types
