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
#include "core/backends/default/value/number_parse.h"
#include "core/backends/default/value/owned_value.h"
#include "core/backends/default/value/runtime_args.h"
#include "core/backends/default/value/sqlite_numeric.h"
#include "core/backends/default/value/temporal_arithmetic_functions.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/codec/property_codec.h"
#include "types/codec/runtime_format.h"
#include "types/json_writer.h"
#include "types/render/render_error.h"
#include "types/render/value_json.h"

namespace nuxo::core {

namespace {

using types::SqlStorageClass;
using types::SqlValue;
using types::SqlValueRef;
using Blob = std::span<const std::uint8_t>;

constexpr const char* kDivisionOperands = "TypeError: division operands must be numeric";
constexpr const char* kSqrtArgument = "TypeError: sqrt() argument must be numeric";
constexpr const char* kRoundValue = "TypeError: round() value must be numeric";
constexpr const char* kRoundPrecision = "TypeError: round() precision must be numeric";
constexpr const char* kRoundNegative = "InvalidArgumentValue: round() precision must be non-negative";
constexpr const char* kNonFinite = "non-finite floats are not canonical";

bool is_null(const SqlValueRef& v) { return v.storage_class() == SqlStorageClass::Null; }

std::string_view bytes_text(Blob bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

SqlValue nan_blob() { return SqlValue(std::vector<std::uint8_t>{types::kNanBlobTag}); }

// SQLite turns a NaN REAL into NULL; Cypher's NaN travels as its own BLOB.
SqlValue float_result(double d) { return std::isnan(d) ? nan_blob() : SqlValue(d); }

// ---- numbers ---------------------------------------------------------------

struct Number {
  bool is_integer = true;
  std::int64_t i = 0;
  double d = 0.0;
  double as_double() const { return is_integer ? static_cast<double>(i) : d; }
  bool is_zero() const { return is_integer ? i == 0 : d == 0.0; }
};

Number integer_number(std::int64_t i) { return Number{true, i, 0.0}; }
Number float_number(double d) { return Number{false, 0, d}; }

std::optional<Number> sql_number(const SqlValueRef& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return integer_number(*i);
  if (const auto* d = std::get_if<double>(&v)) return float_number(*d);
  return std::nullopt;
}

SqlValue add_numbers(const Number& a, const Number& b) {
  if (a.is_integer && b.is_integer) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a.i, b.i, &sum)) return SqlValue(sum);
  }
  return float_result(a.as_double() + b.as_double());
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at `p`. REQUIRES: well-formed UTF-8.
char32_t decode_at(std::string_view text, std::size_t p, std::size_t& length) {
  const auto b = static_cast<unsigned char>(text[p]);
  auto cont = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[p + k]) & 0x3F); };
  if (b < 0x80) {
    length = 1;
    return b;
  }
  if (b < 0xE0) {
    length = 2;
    return (static_cast<char32_t>(b & 0x1F) << 6) | cont(1);
  }
  if (b < 0xF0) {
    length = 3;
    return (static_cast<char32_t>(b & 0x0F) << 12) | (cont(1) << 6) | cont(2);
  }
  length = 4;
  return (static_cast<char32_t>(b & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

// Surrounding Unicode white space removed. REQUIRES: well-formed UTF-8.
std::string_view trim_unicode_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_unicode_space(decode_at(text, 0, length))) text.remove_prefix(length);
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(decode_at(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// Any value as an addend: text (or a BLOB's bytes as text) that reads as an
// integer or a float gives that number, anything else 0.
Number coerced_number(const SqlValueRef& v) {
  if (auto n = sql_number(v)) return *n;
  std::string_view text;
  if (const auto* t = std::get_if<std::string_view>(&v)) text = *t;
  if (const auto* b = std::get_if<Blob>(&v)) text = bytes_text(*b);
  if (utf8_error_message(text)) return integer_number(0);
  text = trim_unicode_space(text);
  if (auto i = parse_decimal_i64(text)) return integer_number(*i);
  if (auto d = parse_float_text(text)) return float_number(*d);
  return integer_number(0);
}

// toString of a finite number: decimal integers, floats in the float text.
std::string number_text(const SqlValueRef& v) {
  std::string out;
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    types::write_json_integer(out, *i);
  } else {
    (void)types::write_float_text(out, std::get<double>(v));  // finite: checked by json_addend
  }
  return out;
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

// ---- SQLite's own arithmetic -------------------------------------------------
//
// The engine functions that stand in for an SQL template (nuxo_cypher_sub,
// nuxo_cypher_mul, nuxo_cypher_ceil, nuxo_cypher_mod) must give what the
// template gives, so they read operands as SQLite's arithmetic does.

Number number_of(const SqliteNumber& n) { return n.is_integer ? integer_number(n.i) : float_number(n.d); }

// NULL gives none.
std::optional<Number> sqlite_arith_number(const SqlValueRef& v) {
  if (auto n = sql_number(v)) return n;
  if (const auto* t = std::get_if<std::string_view>(&v)) return number_of(sqlite_text_number(*t));
  if (const auto* b = std::get_if<Blob>(&v)) return number_of(sqlite_text_number(bytes_text(*b)));
  return std::nullopt;
}

// SQLite's integer result, or the float one when the integer overflows.
SqlValue sqlite_sub(const Number& a, const Number& b) {
  if (a.is_integer && b.is_integer) {
    std::int64_t r = 0;
    if (!__builtin_sub_overflow(a.i, b.i, &r)) return SqlValue(r);
  }
  return float_result(a.as_double() - b.as_double());
}

SqlValue sqlite_mul(const Number& a, const Number& b) {
  if (a.is_integer && b.is_integer) {
    std::int64_t r = 0;
    if (!__builtin_mul_overflow(a.i, b.i, &r)) return SqlValue(r);
  }
  return float_result(a.as_double() * b.as_double());
}

// t + 1 as SQLite adds: a float past the largest integer.
SqlValue sqlite_add_one(std::int64_t t) { return sqlite_sub(integer_number(t), integer_number(-1)); }

// ---- division operands -----------------------------------------------------

// NULL gives none (the result is NULL); a non-number fails.
Result<std::optional<Number>, SqlFunctionError> division_operand(const SqlValueRef& v) {
  if (is_null(v)) return std::optional<Number>();
  if (auto n = sql_number(v)) return std::optional<Number>(*n);
  return Err(function_error(kDivisionOperands));
}

}  // namespace

FunctionResult cypher_add(const SqlValueRef& a, const SqlValueRef& b) {
  if (auto ok = check_text(a); !ok) return Err(ok.error());
  if (auto ok = check_text(b); !ok) return Err(ok.error());
  if (is_null(a) || is_null(b)) return SqlValue();

  auto ja = json_addend(a);
  if (!ja) return Err(std::move(ja).error());
  auto jb = json_addend(b);
  if (!jb) return Err(std::move(jb).error());
  if (ja->is_array || jb->is_array) return concatenated_list(a, *ja, b, *jb);

  if (is_temporal_blob(a) || is_temporal_blob(b)) return temporal_arithmetic(a, b, TemporalOp::Add);

  const SqlStorageClass ca = a.storage_class();
  const SqlStorageClass cb = b.storage_class();
  if (ca == SqlStorageClass::Text && cb == SqlStorageClass::Text) {
    std::string sum(std::get<std::string_view>(a));
    sum += std::get<std::string_view>(b);
    return SqlValue(std::move(sum));
  }
  // A text and a number concatenate, the number written as toString writes it.
  const bool a_number = ca == SqlStorageClass::Integer || ca == SqlStorageClass::Real;
  const bool b_number = cb == SqlStorageClass::Integer || cb == SqlStorageClass::Real;
  if ((ca == SqlStorageClass::Text && b_number) || (a_number && cb == SqlStorageClass::Text)) {
    auto left = ca == SqlStorageClass::Text ? std::string(std::get<std::string_view>(a)) : number_text(a);
    auto right = cb == SqlStorageClass::Text ? std::string(std::get<std::string_view>(b)) : number_text(b);
    return SqlValue(left + right);
  }
  if (ca == SqlStorageClass::Blob && cb == SqlStorageClass::Blob) {
    auto x = types::decode_property_value(a);
    if (!x) return Err(function_error(x.error()));
    auto y = types::decode_property_value(b);
    if (!y) return Err(function_error(y.error()));
    if (const auto* sx = std::get_if<std::string>(&*x)) {
      if (const auto* sy = std::get_if<std::string>(&*y)) return SqlValue(*sx + *sy);
    }
  }
  if (auto x = sql_number(a)) {
    if (auto y = sql_number(b)) return add_numbers(*x, *y);
  }
  return add_numbers(coerced_number(a), coerced_number(b));
}

FunctionResult cypher_plus(SqlArgs args, int) { return cypher_add(args[0], args[1]); }

FunctionResult cypher_plus_chain(SqlArgs args, int) {
  if (args.empty()) return SqlValue();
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
  if (is_null(a) || is_null(b)) return SqlValue();
  if (is_temporal_blob(a) || is_temporal_blob(b)) return temporal_arithmetic(a, b, TemporalOp::Div);
  auto x = division_operand(a);
  if (!x) return Err(std::move(x).error());
  if (!*x) return SqlValue();
  auto y = division_operand(b);
  if (!y) return Err(std::move(y).error());
  if (!*y) return SqlValue();
  const Number& n = **x;
  const Number& d = **y;
  if (n.is_zero() && d.is_zero()) return nan_blob();
  if (!n.is_integer || !d.is_integer || d.i == 0) return float_result(n.as_double() / d.as_double());
  if (n.i == std::numeric_limits<std::int64_t>::min() && d.i == -1) return SqlValue(-static_cast<double>(n.i));
  return SqlValue(n.i / d.i);
}

FunctionResult cypher_pow(SqlArgs args, int) {
  auto x = division_operand(args[0]);
  if (!x) return Err(std::move(x).error());
  if (!*x) return SqlValue();
  auto y = division_operand(args[1]);
  if (!y) return Err(std::move(y).error());
  if (!*y) return SqlValue();
  return float_result(std::pow((*x)->as_double(), (*y)->as_double()));
}

FunctionResult cypher_sqrt(SqlArgs args, int) {
  if (is_null(args[0])) return SqlValue();
  const auto x = sql_number(args[0]);
  if (!x) return Err(function_error(kSqrtArgument));
  // A negative argument gives NaN, which SQLite hands back as NULL.
  return SqlValue(std::sqrt(x->as_double()));
}

FunctionResult cypher_round(SqlArgs args, int) {
  if (is_null(args[0])) return SqlValue();
  const auto x = sql_number(args[0]);
  if (!x) return Err(function_error(kRoundValue));
  const double value = x->as_double();

  std::int64_t precision = 0;
  if (args.size() > 1) {
    const SqlValueRef& p = args[1];
    if (is_null(p)) return SqlValue();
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
  if (is_null(a) || is_null(b)) return SqlValue();
  const auto op = static_cast<TemporalOp>(param);
  if (is_temporal_blob(a) || is_temporal_blob(b)) return temporal_arithmetic(a, b, op);
  const Number x = *sqlite_arith_number(a);
  const Number y = *sqlite_arith_number(b);
  return op == TemporalOp::Mul ? sqlite_mul(x, y) : sqlite_sub(x, y);
}

FunctionResult cypher_mod(SqlArgs args, int) {
  if (is_null(args[0]) || is_null(args[1])) return SqlValue();
  const Number x = *sqlite_arith_number(args[0]);
  const Number y = *sqlite_arith_number(args[1]);
  if (x.is_integer && y.is_integer) {
    if (y.i == 0) return SqlValue();
    if (y.i == -1) return SqlValue(std::int64_t{0});  // also for the smallest integer
    return SqlValue(x.i % y.i);
  }
  // fmod keeps the sign of the dividend; a zero divisor gives NaN.
  return float_result(std::fmod(x.as_double(), y.as_double()));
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
