#pragma once
// Recognising the temporal functions (date() ... duration(), their clock and
// truncate forms, the epoch constructors and the duration.between family)
// and lowering a call that was not folded at compile time into a temporal
// constructor. Arguments are lowered by the caller's own expression
// lowering, handed in as a callback; its errors pass through unchanged.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "ql/support/function_ref.h"
#include "types/result.h"
#include "types/temporal/temporal_kind.h"

namespace nuxo::core {

// Lowers one argument expression.
using LowerArgFn = ql::FunctionRef<Result<IRExprT, QueryError>(const ql::analyzer::ExprE&)>;

// "<kind>.truncate" (ASCII case-insensitive) for the kinds date to datetime.
std::optional<types::TemporalKind> truncate_kind_from_name(std::string_view name);

// The refusal of a truncation whose third argument is no map literal (the
// fields it replaces are read where they are written); nothing otherwise.
std::optional<std::string> truncate_fields_refusal(std::string_view name,
                                                   const std::vector<ql::analyzer::ExprE>& args);

// "<kind>.transaction", ".statement", ".realtime": the suffix is matched
// exactly, the kind part (date to datetime) case-insensitively.
std::optional<std::pair<types::TemporalKind, TemporalClock>> current_clock_from_name(std::string_view name);
std::optional<types::TemporalKind> clock_call_kind(std::string_view name);

// Whether `name` is one of the temporal functions lower_temporal_call
// takes.
bool is_temporal_function_name(std::string_view name);

// The value of a single-entry map literal {timezone: v}, the key in any ASCII
// case, when it is the only argument; else null.
const ql::analyzer::ExprE* timezone_only_map_value(const std::vector<ql::analyzer::ExprE>& args);

// A temporal call as a constructor; nothing when `expr` is no temporal call
// (not a call, DISTINCT, another name); its own refusals are invalid queries
// naming the function as written.
Result<std::optional<IRTemporalConstructorT>, QueryError> lower_temporal_call(const ql::analyzer::ExprE& expr,
                                                                              LowerArgFn lower_arg);

}  // namespace nuxo::core
