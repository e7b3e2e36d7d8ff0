#pragma once
// Temporal arithmetic on SQL values: durations added to or subtracted from
// temporal values, durations added, subtracted, scaled and divided. Addition
// and division of arbitrary values come here when an operand is temporal.

#include <cstdint>

#include "core/backends/default/value/function_frame.h"
#include "types/sql_value.h"

namespace nuxo::core {

enum class TemporalOp : std::uint8_t { Add = 0, Sub = 1, Mul = 2, Div = 3 };
// Registration parameters of nuxo_cypher_temporal_{add,sub,mul,div}.
inline constexpr int kTemporalAdd = static_cast<int>(TemporalOp::Add);
inline constexpr int kTemporalSub = static_cast<int>(TemporalOp::Sub);
inline constexpr int kTemporalMul = static_cast<int>(TemporalOp::Mul);
inline constexpr int kTemporalDiv = static_cast<int>(TemporalOp::Div);

// NULL when either operand is NULL; otherwise both are read as stored values
// and combined, the result in its storage form.
FunctionResult temporal_arithmetic(const types::SqlValueRef& a, const types::SqlValueRef& b, TemporalOp op);

// Body of the temporal arithmetic functions; `param` is the TemporalOp.
FunctionResult cypher_temporal_arithmetic(SqlArgs args, int param);

// A non-empty BLOB whose first byte is one of the temporal storage tags.
bool is_temporal_blob(const types::SqlValueRef& value);

}  // namespace nuxo::core
