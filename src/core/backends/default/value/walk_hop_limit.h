#pragma once
// nuxo_walk_past_hop_limit(depth): the step of a variable-length walk
// without an upper bound that would take it past its hop limit. It has no
// value: it fails the statement with kWalkPastHopLimit, so that a walk is
// never cut short without a word.

#include "core/backends/default/value/function_frame.h"

namespace nuxo::core {

inline constexpr std::string_view kWalkPastHopLimit =
    "variable-length pattern longer than 64 hops: give an upper bound of at most 64";

FunctionResult walk_past_hop_limit(SqlArgs args, int param);

}  // namespace nuxo::core
