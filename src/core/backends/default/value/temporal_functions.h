#pragma once
// Cypher's temporal functions as SQL functions: arithmetic, component
// access, the clocks, construction from texts, values, maps and epoch
// numbers, truncation and duration.between. Temporal results are returned
// in their storage form (tags 0x10 to 0x15), components as INTEGER or TEXT.
// Failures of the construction services read "Invalid query: <text>".

#include <cstdint>
#include <string>

#include "core/backends/default/value/function_frame.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

// Operation codes bound at registration of the arithmetic functions.
enum class TemporalArithmeticOp : int { Add = 0, Sub = 1, Mul = 2, Div = 3 };
inline constexpr int kTemporalAdd = static_cast<int>(TemporalArithmeticOp::Add);
inline constexpr int kTemporalSub = static_cast<int>(TemporalArithmeticOp::Sub);
inline constexpr int kTemporalMul = static_cast<int>(TemporalArithmeticOp::Mul);
inline constexpr int kTemporalDiv = static_cast<int>(TemporalArithmeticOp::Div);

// True for a BLOB holding a stored temporal value (tags 0x10 to 0x15); the
// numeric operators hand such operands to temporal_arithmetic.
bool is_temporal_blob(const types::SqlValueRef& arg);

// `a op b` with temporal semantics: NULL when either is NULL, else the
// temporal or duration result, or "unsupported temporal arithmetic operands"
// when the kinds have no temporal meaning.
FunctionResult temporal_arithmetic(TemporalArithmeticOp op, const types::SqlValueRef& a,
                                   const types::SqlValueRef& b);

// The system clock as whole milliseconds since 1970-01-01T00:00Z.
[[nodiscard]] Result<std::int64_t, std::string> realtime_epoch_millis();

FunctionResult cypher_temporal_arithmetic(SqlArgs args, int op);  // TemporalArithmeticOp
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
