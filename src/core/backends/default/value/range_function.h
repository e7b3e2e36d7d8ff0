#pragma once
// nuxo_cypher_range(start, end, step): the run-time list of range(), from
// start toward end inclusive, as a run-time JSON list (tag 0x03). NULL when
// an argument is NULL. Fails on a bound or step that is not an integer, on a
// step of 0, and before building anything on a range of more than
// kMaxRangeElements values.

#include <cstdint>

#include "core/backends/default/value/function_frame.h"

namespace nuxo::core {

inline constexpr std::int64_t kMaxRangeElements = 10'000'000;

FunctionResult cypher_range(SqlArgs args, int param);

}  // namespace nuxo::core
