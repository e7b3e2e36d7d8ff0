/*
 * Turns stored SQL values into JSON text, display text, sort and group keys and property storage
 * forms, and carries out Cypher's scalar type conversions. The SQL functions read borrowed
 * argument views and return either an owned value or an error. JSON rendering runs through
 * stored_value_json_text; the two element variants first look at a BLOB's leading tag byte and
 * then refuse it, write a marker object or fall through to the general rendering. Grouping reuses
 * the sort key for BLOBs, and the per-thread memo in cypher_group_key is the one state this code
 * itself keeps between calls.
 */
#include "core/backends/default/value/conversion_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/sql/generated_names.h"
#include "core/backends/default/value/float_text.h"
#include "core/backends/default/value/merge_list_key.h"
#include "core/backends/default/value/number_parse.h"
#include "core/backends/default/value/owned_value.h"
#include "core/backends/default/value/runtime_args.h"
#include "core/backends/default/value/storage_form.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/codec/path_marker.h"
#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"
#include "types/codec/storage_refusals.h"
#include "types/codec/temporal_marker.h"
#include "types/cypher_order/cypher_order_key.h"
#include "types/json_writer.h"
#include "types/list.h"
#include "types/render/value_display.h"
#include "types/render/value_json.h"
#include "types/value_error.h"

namespace nuxo::core {

namespace {

using types::SqlStorageClass;
using types::SqlValue;
using types::SqlValueRef;
using Blob = std::span<const std::uint8_t>;

// Used when the argument's type is not accepted. In toBoolean, toInteger and toFloat, an accepted
// type whose content cannot be converted gives NULL instead, so toBoolean('yes') is NULL but
// toBoolean(1) is an error.
constexpr std::string_view kToBooleanMessage =
    "TypeError: InvalidArgumentValue: toBoolean() expects a boolean, string, or null";
constexpr std::string_view kToIntegerMessage =
    "TypeError: InvalidArgumentValue: toInteger() expects a boolean, numeric, string, or null";
constexpr std::string_view kToFloatMessage =
    "TypeError: InvalidArgumentValue: toFloat() expects a numeric, string, or null";
constexpr std::string_view kToStringMessage =
    "TypeError: InvalidArgumentValue: toString() expects a scalar, temporal, or null";

// Relies on the temporal tags being contiguous from kDateTag to kDurationTag: a tag value added
// between them counts as temporal here.
bool is_temporal_tag(std::uint8_t tag) { return tag >= types::kDateTag && tag <= types::kDurationTag; }

// TEXT arguments of the renderings must be UTF-8.
Status<SqlFunctionError> check_text_argument(const SqlValueRef& arg) {
  // Values of other storage classes pass unchecked.
  if (const auto* text = std::get_if<std::string_view>(&arg)) {
    if (auto checked = checked_utf8(*text); !checked) return Err(std::move(checked).error());
  }
  return {};
}

// A float truncated toward zero as a 64-bit integer; none beyond 2^63 in
// magnitude, with 2^63 itself saturating to the largest integer.
std::optional<std::int64_t> truncated_integer(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  const double t = std::trunc(d);
  constexpr double kTwo63 = 9223372036854775808.0;
  if (t > kTwo63 || t < -kTwo63) return std::nullopt;
  // 2^63 is one more than the largest int64, so casting it would be undefined behaviour. -2^63 is
  // representable and goes through the cast. Truncation drops the fraction on both sides: 2.9
  // gives 2 and -2.9 gives -2.
  if (t == kTwo63) return INT64_MAX;
  return static_cast<std::int64_t>(t);
}

}  // namespace

Result<std::string, SqlFunctionError> stored_value_json_text(const SqlValueRef& value) {
  if (auto ok = check_text_argument(value); !ok) return Err(ok.error());
  // Paths are tried before the general renderer, so that a path comes out as its marker object.
  if (auto marker = path_marker_text(value)) return std::move(*marker);
  auto text = types::render_stored_value_json(value);
  if (!text) return Err(function_error(text.error()));
  return std::move(*text);
}

FunctionResult value_to_json_text(SqlArgs args, int) {
  auto text = stored_value_json_text(args[0]);
  if (!text) return Err(std::move(text).error());
  return SqlValue(std::move(*text));
}

FunctionResult stored_element_json_text(SqlArgs args, int param) {
  // The tag is the first byte, so an empty BLOB must skip these tests and go straight to the
  // general rendering.
  if (const auto* blob = std::get_if<Blob>(&args[0]); blob != nullptr && !blob->empty()) {
    if (auto kind = temporal_kind_phrase((*blob)[0])) return Err(unstorable_value("a list holding " + std::string(*kind)));
    if ((*blob)[0] == types::kPathJsonBlobTag) {
      return Err(unstorable_value("a list holding " + std::string(types::kPathElement)));
    }
  }
  return value_to_json_text(args, param);
}

FunctionResult element_json_text(SqlArgs args, int param) {
  if (const auto* blob = std::get_if<Blob>(&args[0]); blob != nullptr && !blob->empty()) {
    std::string text;
    // When no temporal marker can be written, control goes on to the path marker and then to
    // value_to_json_text, which settles the result or the error.
    if (is_temporal_tag((*blob)[0]) && types::append_temporal_marker_json(text, *blob)) return SqlValue(std::move(text));
    if (types::append_path_marker_json(text, *blob)) return SqlValue(std::move(text));
  }
  return value_to_json_text(args, param);
}

FunctionResult value_to_display_text(SqlArgs args, int) {
  if (auto ok = check_text_argument(args[0]); !ok) return Err(ok.error());
  auto text = types::render_stored_value_display(args[0]);
  if (!text) return Err(function_error(text.error()));
  return SqlValue(std::move(*text));
}

FunctionResult cypher_sort_key(SqlArgs args, int) {
  if (auto ok = check_text_argument(args[0]); !ok) return Err(ok.error());
  // Text has passed the UTF-8 check by now, so malformed text is reported as an error and gets no
  // key.
  auto key = types::cypher_order_key(args[0]);
  if (!key) return Err(function_error(key.error().display()));
  return SqlValue(std::move(*key));
}

// A grouping often reads one long value on many rows (a list carried beside
// the rows it was unwound into): each thread keeps the last long value's key.
struct LastGroupKey {
  std::vector<std::uint8_t> input;
  SqlValue key;
};
// Both bounds are inclusive. BLOBs from 256 bytes to 16 MiB use the memo; others compute their key
// on every call, which also limits the size of the input copy a thread holds on to.
constexpr std::size_t kGroupKeyMemoMin = 256;
constexpr std::size_t kGroupKeyMemoMax = std::size_t{1} << 24;

FunctionResult cypher_group_key(SqlArgs args, int param) {
  if (const auto* blob = std::get_if<Blob>(&args[0])) {
    if (blob->size() < kGroupKeyMemoMin || blob->size() > kGroupKeyMemoMax) return cypher_sort_key(args, param);
    thread_local LastGroupKey last;
    // The full bytes are compared, not a hash, so a hit is exact. The memo starts with an empty
    // input, which cannot equal a BLOB of at least 256 bytes, so a thread's first lookup misses.
    if (std::ranges::equal(*blob, last.input)) return last.key;
    auto key = cypher_sort_key(args, param);
    // A failed key is returned but not remembered; the earlier entry stays in place.
    if (key) {
      last.input.assign(blob->begin(), blob->end());
      last.key = *key;
    }
    return key;
  }
  if (const auto* text = std::get_if<std::string_view>(&args[0])) return SqlValue(std::string(*text));
  if (const auto* integer = std::get_if<std::int64_t>(&args[0])) return SqlValue(*integer);
  if (const auto* real = std::get_if<double>(&args[0])) return SqlValue(*real);
  // Reached for NULL, the one storage class left after the four tests above.
  return SqlValue();
}

bool cypher_group_key_as_is(sqlite3_context* ctx, sqlite3_value** argv) {
  // False tells the caller that nothing has been set and the full function must run. For other
  // types the argument is handed back directly, without building views or an owned copy in
  // between.
  if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) return false;
  sqlite3_result_value(ctx, argv[0]);
  return true;
}

FunctionResult cypher_canonical_property_value(SqlArgs args, int) { return property_storage_form(args[0]); }

FunctionResult bound_property_value(SqlArgs args, int) {
  const auto* key = std::get_if<std::string_view>(&args[1]);
  // A key argument that is not text is passed on as an empty key.
  return bound_property_storage_form(args[0], key != nullptr ? *key : std::string_view());
}

FunctionResult bound_cell_value(SqlArgs args, int) {
  const auto* key = std::get_if<std::string_view>(&args[1]);
  return checked_bound_cell(args[0], key != nullptr ? *key : std::string_view());
}

FunctionResult merge_key_digest(SqlArgs args, int) {
  constexpr std::size_t kLongBytes = 32;
  std::string_view bytes;
  if (const auto* text = std::get_if<std::string_view>(&args[0])) bytes = *text;
  // Lists that are equal give one digest: that of their key form.
  std::optional<types::ByteString> list_key;
  if (const auto* blob = std::get_if<Blob>(&args[0])) {
    list_key = merge_list_key(*blob);
    const Blob key = list_key ? Blob(*list_key) : *blob;
    bytes = std::string_view(reinterpret_cast<const char*>(key.data()), key.size());
  }
  // The limit applies to the key form, not to the raw list. A short list returns that key form, so
  // equal short lists still agree. Numbers and NULL leave bytes empty and therefore come back
  // unchanged.
  if (bytes.size() <= kLongBytes) return list_key ? SqlValue(std::move(*list_key)) : owned_value(args[0]);
  const std::uint64_t hash = siphash13(bytes);
  std::vector<std::uint8_t> digest(sizeof hash);
  // Lowest byte first, whatever the machine's byte order: a hash of 0x0102030405060708 is stored
  // as 08 07 06 05 04 03 02 01. A 33-byte text thus shrinks to 8 bytes, while a 32-byte one is
  // kept.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(hash >> (8 * i));
  return SqlValue(std::move(digest));
}

FunctionResult cypher_to_boolean(SqlArgs args, int) {
  const SqlValueRef& arg = args[0];
  switch (arg.storage_class()) {
    case SqlStorageClass::Null: return SqlValue();
    case SqlStorageClass::Text: {
      const std::string_view text = std::get<std::string_view>(arg);
      // The match is exact, including case and spaces: 'TRUE' and ' true' both give NULL.
      if (text == "true") return SqlValue(std::vector<std::uint8_t>{1});
      if (text == "false") return SqlValue(std::vector<std::uint8_t>{0});
      return SqlValue();
    }
    case SqlStorageClass::Blob:
      if (auto b = boolean_argument(arg)) return SqlValue(std::vector<std::uint8_t>{*b ? std::uint8_t{1} : std::uint8_t{0}});
      // A BLOB that is not a boolean leaves the switch and meets the same error as numbers do.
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
      // NaN, infinities and magnitudes beyond 2^63 give NULL, not an error.
      if (auto i = truncated_integer(std::get<double>(arg))) return SqlValue(*i);
      return SqlValue();
    }
    case SqlStorageClass::Text: {
      const std::string_view text = std::get<std::string_view>(arg);
      // Malformed UTF-8 counts as unconvertible text here and gives NULL, whereas cypher_to_string
      // reports it as an error.
      if (utf8_error_message(text)) return SqlValue();
      // The integer reading comes first because a double cannot hold every int64: 9007199254740993
      // would turn into 9007199254740992. Text such as '3.7' or '1e3' takes the float route and
      // gives 3 or 1000.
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
    // Integers beyond 2^53 in magnitude may be rounded to a nearby double.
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
      // parse_float_text reads 'inf', 'nan' and overflowing text such as '1e999' as non-finite
      // values; these become NULL, as non-finite REAL arguments do above.
      if (!d || !std::isfinite(*d)) return SqlValue();
      return SqlValue(*d);
    }
    // Every BLOB is refused, booleans included, unlike in cypher_to_integer.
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
      // A non-finite float is an error here, while cypher_to_float and cypher_to_integer turn it
      // into NULL.
      if (!std::isfinite(d)) return Err(function_error(std::string(kToStringMessage)));
      (void)types::write_float_text(out, d);  // finite: cannot fail
      break;
    }
    case SqlStorageClass::Blob: {
      // Booleans are tested before the temporal tags, since they too are stored as BLOBs.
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
