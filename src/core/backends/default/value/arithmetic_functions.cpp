#include "core/backends/default/value/arithmetic_functions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backends/default/value/float_text.h"
#include "core/backends/default/value/json_value_text.h"
#include "core/backends/default/value/owned_value.h"
#include "core/backends/default/value/runtime_args.h"
#include "core/backends/default/value/runtime_json.h"
#include "core/backends/default/value/sqlite_numeric.h"
#include "core/backends/default/value/temporal_arithmetic_functions.h"
#include "core/backends/default/value/utf8_text.h"
#include "ql/diagnostics/messages.h"
#include "types/checked_arithmetic.h"
#include "types/codec/path_marker.h"
#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"
#include "types/codec/temporal_marker.h"
#include "types/json_writer.h"
#include "types/render/render_error.h"
#include "types/render/value_json.h"

namespace nuxo::core {

namespace {

using types::SqlStorageClass;
using types::SqlValue;
using types::SqlValueRef;
using Blob = std::span<const std::uint8_t>;

constexpr const char* kAdditionOperands = "TypeError: addition operands must be numeric, strings or lists";
constexpr const char* kSubtractionOperands = "TypeError: subtraction operands must be numeric";
constexpr const char* kMultiplicationOperands = "TypeError: multiplication operands must be numeric";
constexpr const char* kDivisionOperands = "TypeError: division operands must be numeric";
constexpr const char* kModuloOperands = "TypeError: modulo operands must be numeric";
constexpr const char* kSumValues = "TypeError: sum() values must be numeric or durations";
constexpr const char* kSqrtArgument = "TypeError: sqrt() argument must be numeric";
constexpr const char* kRoundValue = "TypeError: round() value must be numeric";
constexpr const char* kRoundPrecision = "TypeError: round() precision must be numeric";
constexpr const char* kRoundNegative = "InvalidArgumentValue: round() precision must be non-negative";
constexpr const char* kNonFinite = "non-finite floats are not canonical";

SqlValue nan_blob() { return SqlValue(std::vector<std::uint8_t>{types::kNanBlobTag}); }

// SQLite turns a NaN REAL into NULL; Cypher's NaN travels as its own BLOB.
SqlValue float_result(double d) { return std::isnan(d) ? nan_blob() : SqlValue(d); }

// ---- numbers ---------------------------------------------------------------

struct Number {
  bool is_integer = true;
  std::int64_t i = 0;
  double d = 0.0;
  double as_double() const { return is_integer ? static_cast<double>(i) : d; }
};

Number integer_number(std::int64_t i) { return Number{true, i, 0.0}; }
Number float_number(double d) { return Number{false, 0, d}; }

std::optional<Number> sql_number(const SqlValueRef& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return integer_number(*i);
  if (const auto* d = std::get_if<double>(&v)) return float_number(*d);
  return std::nullopt;
}

// A number operand of an arithmetic operator: INTEGER, REAL, or the NaN BLOB.
std::optional<Number> operator_number(const SqlValueRef& v) {
  if (auto n = sql_number(v)) return n;
  if (const auto* b = std::get_if<Blob>(&v); b != nullptr && b->size() == 1 && (*b)[0] == types::kNanBlobTag) {
    return float_number(std::numeric_limits<double>::quiet_NaN());
  }
  return std::nullopt;
}

SqlFunctionError integer_fault(types::IntegerFault fault) {
  switch (fault) {
    case types::IntegerFault::DivisionByZero: return function_error(std::string(ql::msg::integer_division_by_zero()));
    case types::IntegerFault::ModuloByZero: return function_error(std::string(ql::msg::integer_modulo_by_zero()));
    case types::IntegerFault::Overflow: break;
  }
  return function_error(std::string(ql::msg::integer_numeric_overflow()));
}

// a op b: exact for two integers (a fault fails the call), in floats when
// either is a float (IEEE results: x / 0.0 is an infinity, 0.0 / 0.0 NaN).
FunctionResult numeric_result(types::IntegerOp op, const Number& a, const Number& b) {
  if (a.is_integer && b.is_integer) {
    auto r = types::checked_integer(op, a.i, b.i);
    if (!r) return Err(integer_fault(r.error()));
    return SqlValue(*r);
  }
  const double x = a.as_double();
  const double y = b.as_double();
  switch (op) {
    case types::IntegerOp::Add: return float_result(x + y);
    case types::IntegerOp::Sub: return float_result(x - y);
    case types::IntegerOp::Mul: return float_result(x * y);
    case types::IntegerOp::Div: return float_result(x / y);
    case types::IntegerOp::Mod: return float_result(std::fmod(x, y));  // the sign of the dividend
  }
  return SqlValue();
}

// a op b over two non-null operands that must both be numbers.
FunctionResult numeric_operator(const SqlValueRef& a, const SqlValueRef& b, types::IntegerOp op,
                                const char* message) {
  const std::optional<Number> x = operator_number(a);
  const std::optional<Number> y = operator_number(b);
  if (!x || !y) return Err(function_error(message));
  return numeric_result(op, *x, *y);
}

// ---- list concatenation ----------------------------------------------------

// One addend as its canonical JSON value. Only BLOBs can be lists, so other
// values are not rendered: they are checked for what the rendering refuses.
struct JsonAddend {
  bool is_array = false;
  std::optional<nlohmann::json> parsed;  // BLOBs only
};

Result<JsonAddend, SqlFunctionError> json_addend(const SqlValueRef& v) {
  switch (v.storage_class()) {
    case SqlStorageClass::Real:
      if (!std::isfinite(std::get<double>(v))) {
        return Err(function_error(types::render_non_canonical(kNonFinite)));
      }
      return JsonAddend{};
    case SqlStorageClass::Blob: {
      // A temporal value or a path joins a list as its marker object: it
      // keeps its kind, and a path adds as one element.
      std::string marker;
      const auto blob = std::get<std::span<const std::uint8_t>>(v);
      if (types::append_temporal_marker_json(marker, blob) || types::append_path_marker_json(marker, blob)) {
        auto json = parse_runtime_json(marker);
        if (!json) return Err(std::move(json).error());
        return JsonAddend{false, std::move(*json)};
      }
      auto json = argument_json(v);
      if (!json) return Err(std::move(json).error());
      const bool is_array = json->is_array();
      return JsonAddend{is_array, std::move(*json)};
    }
    default: return JsonAddend{};
  }
}

void write_addend(types::JsonWriter& writer, const SqlValueRef& v, const JsonAddend& addend) {
  if (addend.parsed) {
    if (addend.is_array) {
      for (const auto& element : *addend.parsed) write_json_value(writer, element);
    } else {
      write_json_value(writer, *addend.parsed);
    }
    return;
  }
  switch (v.storage_class()) {
    case SqlStorageClass::Integer: writer.integer(std::get<std::int64_t>(v)); return;
    case SqlStorageClass::Real: writer.number(std::get<double>(v)); return;
    case SqlStorageClass::Text: writer.string(std::get<std::string_view>(v)); return;
    default: writer.null(); return;
  }
}

FunctionResult concatenated_list(const SqlValueRef& a, const JsonAddend& ja, const SqlValueRef& b,
                                 const JsonAddend& jb) {
  std::string text;
  types::JsonWriter writer(text);
  writer.begin_array();
  write_addend(writer, a, ja);
  write_addend(writer, b, jb);
  writer.end_array();
  // Only a non-finite number inside run-time JSON text can be refused here.
  if (!writer.ok()) return Err(function_error(types::render_non_canonical(kNonFinite)));
  return SqlValue(runtime_json_blob(text));
}

Status<SqlFunctionError> check_text(const SqlValueRef& v) {
  if (const auto* text = std::get_if<std::string_view>(&v)) {
    if (auto checked = checked_utf8(*text); !checked) return Err(std::move(checked).error());
  }
  return {};
}

// ---- ceil() --------------------------------------------------------------
//
// nuxo_cypher_ceil stands in for an SQL template over SQLite's CAST to
// INTEGER and must give what the template gives.

// t + 1 as SQLite adds: a float past the largest integer.
SqlValue sqlite_add_one(std::int64_t t) {
  if (t == std::numeric_limits<std::int64_t>::max()) return SqlValue(static_cast<double>(t) + 1.0);
  return SqlValue(t + 1);
}

// ---- addition --------------------------------------------------------------

// An operand of + that is neither null, a list nor temporal: a text, a
// number, a boolean, or anything else (which + refuses).
struct Addend {
  enum class Kind : std::uint8_t { Text, Number, Boolean, Other };
  Kind kind = Kind::Other;
  std::string text;  // Text
  Number number;     // Number
  bool boolean = false;
};

Addend addend_of(const SqlValueRef& v) {
  Addend out;
  if (const auto* t = std::get_if<std::string_view>(&v)) {
    out.kind = Addend::Kind::Text;
    out.text = std::string(*t);
    return out;
  }
  if (auto n = operator_number(v)) {
    out.kind = Addend::Kind::Number;
    out.number = *n;
    return out;
  }
  const auto* b = std::get_if<Blob>(&v);
  if (b == nullptr) return out;
  if (auto flag = boolean_blob(*b)) {
    out.kind = Addend::Kind::Boolean;
    out.boolean = *flag;
    return out;
  }
  // A stored string; any other stored value is no addend.
  auto decoded = types::decode_property_value(v);
  if (decoded) {
    if (auto* s = std::get_if<std::string>(&*decoded)) {
      out.kind = Addend::Kind::Text;
      out.text = std::move(*s);
    }
  }
  return out;
}

// The text a number or boolean adds to a string, as toString writes it.
std::optional<std::string> addend_text(const Addend& a) {
  switch (a.kind) {
    case Addend::Kind::Text: return a.text;
    case Addend::Kind::Boolean: return std::string(a.boolean ? "true" : "false");
    case Addend::Kind::Number: {
      std::string out;
      if (a.number.is_integer) {
        types::write_json_integer(out, a.number.i);
      } else if (!types::write_float_text(out, a.number.d)) {
        return std::nullopt;
      }
      return out;
    }
    case Addend::Kind::Other: break;
  }
  return std::nullopt;
}

}  // namespace

FunctionResult cypher_add(const SqlValueRef& a, const SqlValueRef& b) {
  if (auto ok = check_text(a); !ok) return Err(ok.error());
  if (auto ok = check_text(b); !ok) return Err(ok.error());
  if (is_null_argument(a) || is_null_argument(b)) return SqlValue();

  auto ja = json_addend(a);
  if (!ja) return Err(std::move(ja).error());
  auto jb = json_addend(b);
  if (!jb) return Err(std::move(jb).error());
  if (ja->is_array || jb->is_array) return concatenated_list(a, *ja, b, *jb);

  if (is_temporal_blob(a) || is_temporal_blob(b)) return temporal_arithmetic(a, b, TemporalOp::Add);

  const Addend x = addend_of(a);
  const Addend y = addend_of(b);
  using Kind = Addend::Kind;
  if (x.kind == Kind::Number && y.kind == Kind::Number) return numeric_result(types::IntegerOp::Add, x.number, y.number);
  // A string and a string, number or boolean concatenate.
  if (x.kind == Kind::Text || y.kind == Kind::Text) {
    auto left = addend_text(x);
    auto right = addend_text(y);
    if (left && right) return SqlValue(*left + *right);
  }
  return Err(function_error(kAdditionOperands));
}

FunctionResult cypher_plus(SqlArgs args, int) { return cypher_add(args[0], args[1]); }

FunctionResult cypher_plus_chain(SqlArgs args, int) {
  if (args.empty()) return SqlValue();
  // Every text is checked; then a null anywhere gives NULL before any operand
  // is added, as the emitted chain does: the function stands for the template.
  bool any_null = false;
  for (const auto& arg : args) {
    if (auto ok = check_text(arg); !ok) return Err(ok.error());
    any_null = any_null || is_null_argument(arg);
  }
  if (any_null) return SqlValue();
  if (args.size() == 1) {
    if (auto ok = check_text(args[0]); !ok) return Err(ok.error());
    return owned_value(args[0]);
  }
  auto sum = cypher_add(args[0], args[1]);
  if (!sum) return sum;
  SqlValue acc = std::move(*sum);
  for (std::size_t i = 2; i < args.size(); ++i) {
    auto next = cypher_add(types::sql_value_ref(acc), args[i]);
    if (!next) return next;
    acc = std::move(*next);
  }
  return acc;
}

FunctionResult cypher_div(SqlArgs args, int) {
  const SqlValueRef& a = args[0];
  const SqlValueRef& b = args[1];
  // A null operand gives NULL before any type check, as the emitted division
  // does: the function then stands for the whole template.
  if (is_null_argument(a) || is_null_argument(b)) return SqlValue();
  if (is_temporal_blob(a) || is_temporal_blob(b)) return temporal_arithmetic(a, b, TemporalOp::Div);
  return numeric_operator(a, b, types::IntegerOp::Div, kDivisionOperands);
}

FunctionResult cypher_pow(SqlArgs args, int) {
  // The base: NULL gives NULL before the exponent is looked at.
  if (is_null_argument(args[0])) return SqlValue();
  const std::optional<Number> x = operator_number(args[0]);
  if (!x) return Err(function_error(kDivisionOperands));
  if (is_null_argument(args[1])) return SqlValue();
  const std::optional<Number> y = operator_number(args[1]);
  if (!y) return Err(function_error(kDivisionOperands));
  return float_result(std::pow(x->as_double(), y->as_double()));
}

FunctionResult cypher_sqrt(SqlArgs args, int) {
  if (is_null_argument(args[0])) return SqlValue();
  const auto x = sql_number(args[0]);
  if (!x) return Err(function_error(kSqrtArgument));
  // A negative argument gives NaN, which SQLite hands back as NULL.
  return SqlValue(std::sqrt(x->as_double()));
}

FunctionResult cypher_round(SqlArgs args, int) {
  if (is_null_argument(args[0])) return SqlValue();
  const auto x = sql_number(args[0]);
  if (!x) return Err(function_error(kRoundValue));
  const double value = x->as_double();

  std::int64_t precision = 0;
  if (args.size() > 1) {
    const SqlValueRef& p = args[1];
    if (is_null_argument(p)) return SqlValue();
    if (const auto* i = std::get_if<std::int64_t>(&p)) {
      precision = *i;
    } else if (const auto* d = std::get_if<double>(&p); d != nullptr && std::isfinite(*d)) {
      const double t = std::trunc(*d);
      if (t >= 9223372036854775808.0) {
        precision = std::numeric_limits<std::int64_t>::max();
      } else if (t <= -9223372036854775808.0) {
        precision = std::numeric_limits<std::int64_t>::min();
      } else {
        precision = static_cast<std::int64_t>(t);
      }
    } else {
      return Err(function_error(kRoundPrecision));
    }
  }
  if (precision < 0) return Err(function_error(kRoundNegative));

  const std::int64_t exponent = std::min<std::int64_t>(precision, std::numeric_limits<std::int32_t>::max());
  const double f = std::pow(10.0, static_cast<double>(exponent));
  if (value == 0.0 || !std::isfinite(f) || !std::isfinite(value * f)) return SqlValue(value);
  // Precision 0 rounds halves up (-2.5 gives -2.0); others round halves away
  // from zero.
  if (precision == 0) return SqlValue(std::floor(value + 0.5));
  return SqlValue(std::round(value * f) / f);
}

FunctionResult cypher_sub_mul(SqlArgs args, int param) {
  const SqlValueRef& a = args[0];
  const SqlValueRef& b = args[1];
  if (is_null_argument(a) || is_null_argument(b)) return SqlValue();
  const auto op = static_cast<TemporalOp>(param);
  if (is_temporal_blob(a) || is_temporal_blob(b)) return temporal_arithmetic(a, b, op);
  if (op == TemporalOp::Mul) return numeric_operator(a, b, types::IntegerOp::Mul, kMultiplicationOperands);
  return numeric_operator(a, b, types::IntegerOp::Sub, kSubtractionOperands);
}

FunctionResult cypher_neg(SqlArgs args, int) {
  const SqlValueRef& a = args[0];
  if (is_null_argument(a)) return SqlValue();
  // A duration negates component-wise; other temporal values have no negation.
  if (is_temporal_blob(a)) {
    if (std::get<Blob>(a)[0] != types::kDurationTag) return Err(function_error(kSubtractionOperands));
    return temporal_arithmetic(a, SqlValueRef(std::int64_t{-1}), TemporalOp::Mul);
  }
  const std::optional<Number> x = operator_number(a);
  if (!x) return Err(function_error(kSubtractionOperands));
  if (!x->is_integer) return float_result(-x->d);
  auto negated = types::checked_negation(x->i);
  if (!negated) return Err(integer_fault(negated.error()));
  return SqlValue(*negated);
}

FunctionResult cypher_mod(SqlArgs args, int) {
  if (is_null_argument(args[0]) || is_null_argument(args[1])) return SqlValue();
  return numeric_operator(args[0], args[1], types::IntegerOp::Mod, kModuloOperands);
}

FunctionResult sum_step(const SqlValueRef& total, const SqlValueRef& value) {
  if (const auto* b = std::get_if<Blob>(&value); b != nullptr && !b->empty() && (*b)[0] == types::kDurationTag) {
    if (is_null_argument(total)) return owned_value(value);
    return temporal_arithmetic(total, value, TemporalOp::Add);
  }
  const std::optional<Number> x = operator_number(value);
  if (!x) return Err(function_error(kSumValues));
  if (is_null_argument(total)) return x->is_integer ? SqlValue(x->i) : float_result(x->d);
  const std::optional<Number> t = operator_number(total);
  if (!t) return Err(function_error(kSumValues));  // durations so far
  return numeric_result(types::IntegerOp::Add, *t, *x);
}

FunctionResult cypher_ceil(SqlArgs args, int) {
  const SqlValueRef& x = args[0];
  switch (x.storage_class()) {
    case SqlStorageClass::Null: return SqlValue();
    case SqlStorageClass::Integer: return owned_value(x);
    case SqlStorageClass::Real: {
      const double d = std::get<double>(x);
      const std::int64_t t = sqlite_real_to_integer(d);
      // x = CAST(x AS INTEGER) compares exactly: only an integral value in range.
      const bool exact = d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
      if (exact || d <= 0) return SqlValue(t);
      return sqlite_add_one(t);
    }
    // A text that reads as a number under numeric affinity compares as that
    // number with its integer cast; any other text or BLOB compares above
    // every number, and the template adds one.
    case SqlStorageClass::Text: {
      const std::int64_t t = *sqlite_cast_integer(x);
      if (auto n = sqlite_affinity_number(std::get<std::string_view>(x))) {
        const bool equal = n->is_integer ? n->i == t
                                         : n->d == std::trunc(n->d) && n->d >= -9223372036854775808.0 &&
                                               n->d < 9223372036854775808.0 && static_cast<std::int64_t>(n->d) == t;
        if (equal) return SqlValue(t);
      }
      return sqlite_add_one(t);
    }
    case SqlStorageClass::Blob: return sqlite_add_one(*sqlite_cast_integer(x));
  }
  return SqlValue();
}

}  // namespace nuxo::core
