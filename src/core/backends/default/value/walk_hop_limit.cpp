/*
 * Ignores its arguments and wraps the fixed message in a failed result.
 */
#include "core/backends/default/value/walk_hop_limit.h"

#include <string>

namespace nuxo::core {

FunctionResult walk_past_hop_limit(SqlArgs, int) { return Err(function_error(std::string(kWalkPastHopLimit))); }

}  // namespace nuxo::core
