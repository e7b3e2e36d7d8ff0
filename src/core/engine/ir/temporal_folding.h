#pragma once
// Folding temporal calls with constant arguments at compile time, with the
// value routines the temporal SQL functions use at run time, so a constant
// call and the same call over row values agree (the lenient operand readers
// of the duration.between family are used by folding only). A folded call
// becomes a PropertyConst; an invalid constant literal fails the statement
// now, with the message the SQL function would give later.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/property_value.h"
#include "types/result.h"
#include "types/temporal/duration_between.h"
#include "types/temporal/temporal_values.h"

namespace nuxo::core {

// The folded value (null included); nothing when the call is not a temporal
// call or not constant; an invalid query for a constant call that fails.
Result<std::optional<types::PropertyValue>, QueryError> lower_temporal_constructor(const ql::analyzer::ExprE& expr);

// One argument of duration.between(): null, an operand, or not constant.
struct NullOperand {};
struct NotConstant {};
using FoldedDurationOperand = std::variant<NullOperand, types::TemporalOperand, NotConstant>;
Result<FoldedDurationOperand, std::string> fold_duration_operand(const ql::analyzer::ExprE& arg);

// date('2020-1-5'), localtime('10:5'), time('10:00') (no offset sign),
// localdatetime('2020-1-5T10:00'): the loose forms folding accepts inside the
// duration.between family. Nothing when the argument has none of them.
std::optional<Result<types::TemporalOperand, std::string>> parse_duration_operand_literal(
    const ql::analyzer::ExprE& arg);

Result<types::OperandDate, std::string> parse_simple_date(std::string_view text);
Result<types::LocalTimeValue, std::string> parse_simple_time(std::string_view text);
// ASCII digits only, at most 255; else `message`.
Result<std::uint8_t, std::string> parse_u8_digits(std::string_view text, std::string_view message);

}  // namespace nuxo::core
