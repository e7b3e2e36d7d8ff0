#include "core/backends/default/value/conversion_functions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/value/float_text.h"
#include "core/backends/default/value/number_parse.h"
#include "core/backends/default/value/owned_value.h"
#include "core/backends/default/value/runtime_args.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"
#include "types/cypher_order/cypher_order_key.h"
#include "types/json_writer.h"
#include "types/list.h"
#include "types/render/value_display.h"
#include "types/render/value_json.h"

namespace nuxo::core {

namespace {

using types::SqlStorageClass;
using types::SqlValue;
using types::SqlValueRef;
using Blob = std::span<const std::uint8_t>;

constexpr std::string_view kToBooleanMessage =
    "TypeError: InvalidArgumentValue: toBoolean() expects a boolean, string, or null";
constexpr std::string_view kToIntegerMessage =
    "TypeError: InvalidArgumentValue: toInteger() expects a boolean, numeric, string, or null";
constexpr std::string_view kToFloatMessage =
    "TypeError: InvalidArgumentValue: toFloat() expects a numeric, string, or null";
constexpr std::string_view kToStringMessage =
    "TypeError: InvalidArgumentValue: toString() expects a scalar, temporal, or null";

std::string_view blob_text(Blob bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool is_temporal_tag(std::uint8_t tag) { return tag >= types::kDateTag && tag <= types::kDurationTag; }

// TEXT arguments of the renderings must be UTF-8.
Status<SqlFunctionError> check_text_argument(const SqlValueRef& arg) {
  if (const auto* text = std::get_if<std::string_view>(&arg)) {
    if (auto checked = checked_utf8(*text); !checked) return Err(std::move(checked).error());
  }
  return {};
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A float truncated toward zero as a 64-bit integer; none beyond 2^63 in
// magnitude, with 2^63 itself saturating to the largest integer.
std::optional<std::int64_t> truncated_integer(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  const double t = std::trunc(d);
  constexpr double kTwo63 = 9223372036854775808.0;
  if (t > kTwo63 || t < -kTwo63) return std::nullopt;
  if (t == kTwo63) return INT64_MAX;
  return static_cast<std::int64_t>(t);
}

// Scans `text` as a non-empty JSON array of number tokens. None when the text
// is anything else (the value is then kept as it came); fails only on an
// integer token beyond 64 bits while the list is still all integers.
Result<std::optional<types::ListValue>, SqlFunctionError> scan_number_array(std::string_view text) {
  using Out = std::optional<types::ListValue>;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip_space = [&] {
    while (i < n && is_json_space(text[i])) ++i;
  };
  auto digit_at = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };

  skip_space();
  if (i >= n || text[i] != '[') return Out();
  ++i;
  types::ListValue::Int64s ints;
  types::ListValue::Float64s floats;
  bool seen_float = false;
  while (true) {
    skip_space();
    // One number token: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const std::size_t start = i;
    if (i < n && text[i] == '-') ++i;
    if (!digit_at(i)) return Out();
    if (text[i] == '0') {
      ++i;
    } else {
      while (digit_at(i)) ++i;
    }
    bool is_float = false;
    if (i < n && text[i] == '.') {
      ++i;
      if (!digit_at(i)) return Out();
      while (digit_at(i)) ++i;
      is_float = true;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
      if (!digit_at(i)) return Out();
      while (digit_at(i)) ++i;
      is_float = true;
    }
    const std::string_view token = text.substr(start, i - start);
    if (is_float || seen_float) {
      const std::optional<double> d = parse_float_text(token);
      if (!d || !std::isfinite(*d)) return Out();
      if (!seen_float) {
        seen_float = true;
        floats.reserve(ints.size() + 1);
        for (const auto& v : ints) floats.emplace_back(static_cast<double>(*v));
        ints.clear();
      }
      floats.emplace_back(*d);
    } else {
      auto v = parse_decimal_i64(token);
      if (!v) return Err(std::move(v).error());
      ints.emplace_back(*v);
    }
    skip_space();
    if (i >= n) return Out();
    if (text[i] == ',') {
      ++i;
      continue;
    }
    if (text[i] != ']') return Out();
    ++i;
    break;
  }
  skip_space();
  if (i != n) return Out();
  if (seen_float) return Out(types::ListValue(std::move(floats)));
  return Out(types::ListValue(std::move(ints)));
}

// A float in its storage form; the codec refuses a non-finite one.
FunctionResult float_storage_value(double d) {
  auto encoded = types::encode_property_value(types::PropertyValue(d));
  if (!encoded) return Err(function_error(encoded.error()));
  return std::move(*encoded);
}

}  // namespace

FunctionResult value_to_json_text(SqlArgs args, int) {
  if (auto ok = check_text_argument(args[0]); !ok) return Err(ok.error());
  auto text = types::render_stored_value_json(args[0]);
  if (!text) return Err(function_error(text.error()));
  return SqlValue(std::move(*text));
}

FunctionResult value_to_display_text(SqlArgs args, int) {
  if (auto ok = check_text_argument(args[0]); !ok) return Err(ok.error());
  auto text = types::render_stored_value_display(args[0]);
  if (!text) return Err(function_error(text.error()));
  return SqlValue(std::move(*text));
}

FunctionResult cypher_sort_key(SqlArgs args, int) {
  if (auto ok = check_text_argument(args[0]); !ok) return Err(ok.error());
  auto key = types::cypher_order_key(args[0]);
  if (!key) return Err(function_error(key.error().display()));
  return SqlValue(std::move(*key));
}

FunctionResult cypher_canonical_property_value(SqlArgs args, int) {
  const SqlValueRef& arg = args[0];
  if (arg.storage_class() == SqlStorageClass::Real) return float_storage_value(std::get<double>(arg));
  if (arg.storage_class() != SqlStorageClass::Blob) {
    if (auto ok = check_text_argument(arg); !ok) return Err(ok.error());
    return owned_value(arg);
  }
  const Blob blob = std::get<Blob>(arg);
  const auto unchanged = [&] { return owned_value(arg); };
  if (!blob.empty() && blob[0] == types::kNanBlobTag) return float_storage_value(std::numeric_limits<double>::quiet_NaN());
  if (blob.empty() || (blob[0] != types::kJsonValueBlobTag && blob[0] != types::kGenericListTag)) {
    return unchanged();
  }
  const std::string_view text = blob_text(blob.subspan(1));
  std::size_t first = 0;
  while (first < text.size() && is_json_space(text[first])) ++first;
  if (first >= text.size() || text[first] != '[') return unchanged();
  if (auto checked = checked_utf8(text); !checked) return Err(std::move(checked).error());

  auto list = scan_number_array(text);
  if (!list) return Err(std::move(list).error());
  if (!*list) return unchanged();
  auto encoded = types::encode_property_value(types::PropertyValue(std::move(**list)));
  if (!encoded) return Err(function_error(encoded.error()));
  return std::move(*encoded);
}

FunctionResult cypher_to_boolean(SqlArgs args, int) {
  const SqlValueRef& arg = args[0];
  switch (arg.storage_class()) {
    case SqlStorageClass::Null: return SqlValue();
    case SqlStorageClass::Text: {
      const std::string_view text = std::get<std::string_view>(arg);
      if (text == "true") return SqlValue(std::vector<std::uint8_t>{1});
      if (text == "false") return SqlValue(std::vector<std::uint8_t>{0});
      return SqlValue();
    }
    case SqlStorageClass::Blob:
      if (auto b = boolean_argument(arg)) return SqlValue(std::vector<std::uint8_t>{*b ? std::uint8_t{1} : std::uint8_t{0}});
      break;
    default: break;
  }
  return Err(function_error(std::string(kToBooleanMessage)));
}

FunctionResult cypher_to_integer(SqlArgs args, int) {
  const SqlValueRef& arg = args[0];
  switch (arg.storage_class()) {
    case SqlStorageClass::Null: return SqlValue();
    case SqlStorageClass::Integer: return SqlValue(std::get<std::int64_t>(arg));
    case SqlStorageClass::Real: {
      if (auto i = truncated_integer(std::get<double>(arg))) return SqlValue(*i);
      return SqlValue();
    }
    case SqlStorageClass::Text: {
      const std::string_view text = std::get<std::string_view>(arg);
      if (utf8_error_message(text)) return SqlValue();
      if (auto i = parse_decimal_i64(text)) return SqlValue(*i);
      if (auto d = parse_float_text(text)) {
        if (auto i = truncated_integer(*d)) return SqlValue(*i);
      }
      return SqlValue();
    }
    case SqlStorageClass::Blob:
      if (auto b = boolean_argument(arg)) return SqlValue(std::int64_t{*b ? 1 : 0});
      break;
  }
  return Err(function_error(std::string(kToIntegerMessage)));
}

FunctionResult cypher_to_float(SqlArgs args, int) {
  const SqlValueRef& arg = args[0];
  switch (arg.storage_class()) {
    case SqlStorageClass::Null: return SqlValue();
    case SqlStorageClass::Integer: return SqlValue(static_cast<double>(std::get<std::int64_t>(arg)));
    case SqlStorageClass::Real: {
      const double d = std::get<double>(arg);
      if (!std::isfinite(d)) return SqlValue();
      return SqlValue(d);
    }
    case SqlStorageClass::Text: {
      const std::string_view text = std::get<std::string_view>(arg);
      if (utf8_error_message(text)) return SqlValue();
      const std::optional<double> d = parse_float_text(text);
      if (!d || !std::isfinite(*d)) return SqlValue();
      return SqlValue(*d);
    }
    case SqlStorageClass::Blob: break;
  }
  return Err(function_error(std::string(kToFloatMessage)));
}

FunctionResult cypher_to_string(SqlArgs args, int) {
  const SqlValueRef& arg = args[0];
  std::string out;
  switch (arg.storage_class()) {
    case SqlStorageClass::Null: return SqlValue();
    case SqlStorageClass::Integer: out = std::to_string(std::get<std::int64_t>(arg)); break;
    case SqlStorageClass::Text: {
      auto text = checked_utf8(std::get<std::string_view>(arg));
      if (!text) return Err(std::move(text).error());
      out = *text;
      break;
    }
    case SqlStorageClass::Real: {
      // Cypher keeps the point of an integral float: toString(3.0) is '3.0'.
      const double d = std::get<double>(arg);
      if (!std::isfinite(d)) return Err(function_error(std::string(kToStringMessage)));
      (void)types::write_float_text(out, d);  // finite: cannot fail
      break;
    }
    case SqlStorageClass::Blob: {
      if (auto b = boolean_argument(arg)) {
        out = *b ? "true" : "false";
        break;
      }
      // Temporal values have a display text; no other BLOB does.
      const auto& blob = std::get<Blob>(arg);
      const bool displayable = !blob.empty() && is_temporal_tag(blob[0]);
      if (!displayable) return Err(function_error(std::string(kToStringMessage)));
      auto text = types::render_stored_value_display(arg);
      if (!text) return Err(function_error(text.error()));
      out = std::move(*text);
      break;
    }
  }
  return out;  // built in place: a temporary SqlValue trips a GCC 12 warning
}

}  // namespace nuxo::core
