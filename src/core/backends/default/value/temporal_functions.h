#pragma once
// Cypher's temporal functions as SQL functions (arithmetic has its own
// file): component access, the clocks, construction from texts, values, maps and epoch
// numbers, truncation and duration.between. Temporal results are returned
// in their storage form (tags 0x10 to 0x15), components as INTEGER or TEXT.
// Failures of the construction services read "Invalid query: <text>".

#include <cstdint>
#include <string>

#include "core/backends/default/value/function_frame.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

// The system clock as whole milliseconds since 1970-01-01T00:00Z.
[[nodiscard]] Result<std::int64_t, std::string> realtime_epoch_millis();

FunctionResult cypher_temporal_component(SqlArgs args, int param);
FunctionResult cypher_realtime_millis(SqlArgs args, int param);
FunctionResult cypher_temporal_current(SqlArgs args, int param);
FunctionResult cypher_temporal_from_string(SqlArgs args, int param);
FunctionResult cypher_temporal_from_map(SqlArgs args, int param);
FunctionResult cypher_temporal_truncate(SqlArgs args, int param);
FunctionResult cypher_duration_between(SqlArgs args, int param);
FunctionResult cypher_datetime_fromepoch(SqlArgs args, int param);
FunctionResult cypher_datetime_fromepochmillis(SqlArgs args, int param);

}  // namespace nuxo::core
