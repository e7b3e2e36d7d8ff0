/*
 * Computes +, -, * and / on SQL values of which at least one is usually temporal. Both operands
 * are decoded to property values, viewed as borrowed arithmetic operands, combined by the types
 * library and encoded back to storage form. The decoded values must therefore stay alive until the
 * result has been computed. Operand pairs that an operator does not take end in one shared
 * TypeError that states the operator's rule and both kinds.
 */
#include "core/backends/default/value/temporal_arithmetic_functions.h"

#include <span>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/value/pattern_entity_id.h"
#include "core/backends/default/value/runtime_args.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/temporal/temporal_arithmetic.h"

namespace nuxo::core {

namespace {

using types::PropertyValue;
using types::SqlValueRef;

// Borrows from the visited value, which must outlive the operand.
struct OperandOf {
  types::ArithmeticOperand operator()(const types::DateValue& v) const { return &v; }
  types::ArithmeticOperand operator()(const types::LocalTimeValue& v) const { return &v; }
  types::ArithmeticOperand operator()(const types::ZonedTimeValue& v) const { return &v; }
  types::ArithmeticOperand operator()(const types::LocalDateTimeValue& v) const { return &v; }
  types::ArithmeticOperand operator()(const types::ZonedDateTimeValue& v) const { return &v; }
  types::ArithmeticOperand operator()(const types::DurationValue& v) const { return &v; }
  // Numbers travel by value, unlike the temporal types above, which are passed as pointers into
  // the visited value.
  types::ArithmeticOperand operator()(std::int64_t v) const { return v; }
  types::ArithmeticOperand operator()(double v) const { return v; }
  // Catches the remaining types and marks them as no operand. The template matches a bool exactly,
  // so a bool would land here instead of converting to an integer or a double.
  template <class Other>
  types::ArithmeticOperand operator()(const Other&) const {
    return std::monostate{};
  }
};

types::ArithmeticOperand arithmetic_operand(const PropertyValue& value) {
  // The result may point into `value`, so callers pass a named object that outlives it, never a
  // temporary.
  return std::visit(OperandOf{}, static_cast<const types::PropertyVariant&>(value));
}

Status<SqlFunctionError> check_text_operand(const SqlValueRef& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) {
    if (auto checked = checked_utf8(*text); !checked) return Err(std::move(checked).error());
  }
  return {};
}

// The Cypher kind of an operand as messages name it.
std::string_view operand_kind(const SqlValueRef& value) {
  auto decoded = decode_equality_operand(value);
  // An operand that cannot be decoded is still named, as "value", so building an error message
  // does not fail itself.
  return decoded ? cypher_type_name(*decoded) : std::string_view("value");
}

// Operands no temporal arithmetic takes, worded by the operator and both kinds.
SqlFunctionError operands_error(TemporalOp op, const SqlValueRef& a, const SqlValueRef& b) {
  std::string_view rule;
  switch (op) {
    case TemporalOp::Add: rule = "+ takes a temporal value and a duration, or two durations"; break;
    case TemporalOp::Sub: rule = "- takes a temporal value or a duration minus a duration"; break;
    case TemporalOp::Mul: rule = "* takes a duration and a number"; break;
    case TemporalOp::Div: rule = "/ takes a duration divided by a number"; break;
  }
  return function_error(fmt::format("TypeError: {}, got {} and {}", rule, operand_kind(a), operand_kind(b)));
}

}  // namespace

bool is_temporal_blob(const SqlValueRef& value) {
  const auto* blob = std::get_if<std::span<const std::uint8_t>>(&value);
  // Relies on the temporal tags being contiguous from kDateTag to kDurationTag. Only the first
  // byte is looked at; the rest of the BLOB may still fail to decode.
  return blob != nullptr && !blob->empty() && (*blob)[0] >= types::kDateTag && (*blob)[0] <= types::kDurationTag;
}

FunctionResult temporal_arithmetic(const SqlValueRef& a, const SqlValueRef& b, TemporalOp op) {
  // Text is checked before the NULL test, so malformed UTF-8 fails even when the other operand is
  // NULL.
  if (auto ok = check_text_operand(a); !ok) return Err(ok.error());
  if (auto ok = check_text_operand(b); !ok) return Err(ok.error());
  if (a.storage_class() == types::SqlStorageClass::Null || b.storage_class() == types::SqlStorageClass::Null) {
    return types::SqlValue();
  }
  auto left = types::decode_property_value(a);
  if (!left) return Err(operands_error(op, a, b));
  auto right = types::decode_property_value(b);
  if (!right) return Err(operands_error(op, a, b));
  const types::ArithmeticOperand x = arithmetic_operand(*left);
  const types::ArithmeticOperand y = arithmetic_operand(*right);
  types::ArithmeticResult result = [&] {
    switch (op) {
      case TemporalOp::Add: return types::temporal_add(x, y);
      case TemporalOp::Sub: return types::temporal_sub(x, y);
      case TemporalOp::Mul: return types::temporal_mul(x, y);
      // Div leaves the switch for the return below it, which gives the lambda a value on every
      // path.
      case TemporalOp::Div: break;
    }
    return types::temporal_div(x, y);
  }();
  if (!result) return Err(function_error(result.error()));
  // Two layers of outcome: a failed result carries its own message, while a successful but empty
  // one means that the operator does not take this pair of kinds.
  if (!*result) return Err(operands_error(op, a, b));
  PropertyValue value = std::visit([](auto&& v) { return PropertyValue(std::move(v)); }, std::move(**result));
  auto encoded = types::encode_property_value(value);
  if (!encoded) return Err(function_error(encoded.error()));
  return std::move(*encoded);
}

FunctionResult cypher_temporal_arithmetic(SqlArgs args, int param) {
  // `param` must be one of the registered constants 0 to 3, since the cast does not check it.
  return temporal_arithmetic(args[0], args[1], static_cast<TemporalOp>(param));
}

}  // namespace nuxo::core
