/*
 * Turns a column value or property value into bytes whose memcmp order is the Cypher order.
 * Control goes from the storage class, for a BLOB on to its first byte, and then into one of two
 * recursive walks: over parsed JSON or over a decoded property value. Both append to one output
 * vector through the same number and string writers, so a list built in SQL and an equal stored
 * list get the same bytes. Parts are written most significant first, so later ones count only when
 * earlier ones tie.
 */
#include "types/cypher_order/cypher_order_key.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "types/cell/entity_json.h"
#include "types/codec/path_marker.h"
#include "types/codec/property_codec.h"
#include "types/codec/runtime_format.h"
#include "types/codec/temporal_marker.h"
#include "types/json_reader_message.h"
#include "types/list.h"
#include "types/spatial/geojson.h"
#include "types/temporal/calendar.h"
#include "types/temporal/temporal_text_write.h"
#include "types/utf8.h"
#include "types/vector.h"

namespace nuxo::types {
namespace {

using Key = std::vector<std::uint8_t>;
using KeyStatus = Status<SortKeyError>;

// The first byte of a key, and of each element inside a list or path. No class is 0x00, which
// leaves that byte free as their end mark: [1] ends in 0x00 where [1, 2] goes on with 0x09, so the
// shorter list sorts first.
enum Class : std::uint8_t {
  kMapClass = 0x01,
  kNodeClass = 0x02,
  kRelationshipClass = 0x03,
  kListClass = 0x04,
  kPathClass = 0x05,
  kOtherClass = 0x06,
  kStringClass = 0x07,
  kBoolClass = 0x08,
  kNumberClass = 0x09,
  kNanClass = 0x0A,
  kNullClass = 0x0B,
};

// Sub-classes of kOtherClass are the stored tags of their kinds.
enum SubClass : std::uint8_t {
  kDateSub = 0x10,
  kLocalTimeSub = 0x11,
  kZonedTimeSub = 0x12,
  kLocalDateTimeSub = 0x13,
  kZonedDateTimeSub = 0x14,
  kDurationSub = 0x15,
  kPointSub = 0x20,
  kGeometrySub = 0x21,
  kGeographySub = 0x22,
  kVectorSub = 0x40,
  kBytesSub = 0x41,
};

// Biases the binary exponent so that the smallest subnormal gets 0.
constexpr int kExponentBias = 1074;

SortKeyError decode_error(CodecError e) { return SortKeyError{SortKeyErrorKind::Decode, std::move(e), {}, {}}; }
SortKeyError encode_error(ValueError e) { return SortKeyError{SortKeyErrorKind::Encode, {}, std::move(e), {}}; }
SortKeyError json_error(std::string message) {
  return SortKeyError{SortKeyErrorKind::Json, {}, {}, std::move(message)};
}
SortKeyError utf8_error() { return SortKeyError{}; }

void put_be16(Key& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_be64(Key& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_escaped(Key& out, std::span<const std::uint8_t> bytes) {
  // Marking each byte with 0x01 keeps a 0x00 in the data apart from the end mark. "a" gives 01 61
  // 00 and "ab" gives 01 61 01 62 00; they differ at the third byte, where the shorter one is
  // smaller.
  for (std::uint8_t b : bytes) {
    out.push_back(0x01);
    out.push_back(b);
  }
  out.push_back(0x00);
}

void put_escaped(Key& out, std::string_view text) {
  put_escaped(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A non-zero magnitude M x 2^(E - 63), M with its top bit set.
void put_magnitude(Key& out, bool negative, int exponent, std::uint64_t mantissa) {
  // The body is 11 bytes. The number 1 has exponent 0 and mantissa 2^63, hence 02 04 32 80 and
  // seven zero bytes, as 0 + 1074 is 0x0432.
  const std::size_t at = out.size();
  out.push_back(0x02);
  put_be16(out, static_cast<std::uint16_t>(exponent + kExponentBias));
  put_be64(out, mantissa);
  // Among negative numbers the larger magnitude must sort first, so the bytes after the sign are
  // inverted: -1 starts with 00 FB CD, and -2 with 00 FB CC, which comes before it.
  if (negative) {
    out[at] = 0x00;
    for (std::size_t i = at + 1; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
  }
}

void put_integer_body(Key& out, std::int64_t v) {
  // Zero is the sign byte 0x01 alone, between 0x00 for negative and 0x02 for positive numbers. It
  // has no top bit that could be shifted into place.
  if (v == 0) {
    out.push_back(0x01);
    return;
  }
  // Two's complement negation in unsigned arithmetic: INT64_MIN gives 2^63.
  const std::uint64_t magnitude = v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
  // Moving the top set bit to bit 63 gives each value a single form: 3 has 62 leading zeros, so
  // its exponent is 1 and its mantissa 0xC000000000000000, just as for the double 3.0.
  const int n = std::countl_zero(magnitude);
  put_magnitude(out, v < 0, 63 - n, magnitude << n);
}

// REQUIRES: `d` is not NaN.
void put_double_body(Key& out, double d) {
  // -0.0 compares equal to 0.0, so both get the key of the integer 0.
  if (d == 0.0) {
    out.push_back(0x01);
    return;
  }
  const bool negative = std::signbit(d);
  // Infinity fills the ten exponent and mantissa bytes with their extreme value. The largest
  // finite exponent, 1023 + 1074 = 0x0831, stays below 0xFFFF, so infinity sorts beyond every
  // finite number on its side.
  if (std::isinf(d)) {
    out.push_back(negative ? 0x00 : 0x02);
    out.insert(out.end(), 10, negative ? 0x00 : 0xFF);
    return;
  }
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // A normal double has an implied 1 above its 52 fraction bits. The shift by 11 moves the
  // fraction just below bit 63, where the implied 1 goes.
  if (biased != 0) {
    put_magnitude(out, negative, biased - 1023, (fraction << 11) | (std::uint64_t{1} << 63));
  } else {
    // A subnormal is fraction x 2^-1074 with no implied 1. Its top bit is at 63 - n, so the
    // exponent is 63 - n - 1074 = -n - 1011. The fraction is not 0 here, as zero has returned
    // above.
    const int n = std::countl_zero(fraction);
    put_magnitude(out, negative, -n - 1011, fraction << n);
  }
}

void put_integer_key(Key& out, std::int64_t v) {
  out.push_back(kNumberClass);
  put_integer_body(out, v);
}

void put_double_key(Key& out, double d) {
  // NaN must leave before put_double_body, which requires a number. Its class byte alone gives
  // every NaN one key, after all numbers.
  if (std::isnan(d)) {
    out.push_back(kNanClass);
    return;
  }
  out.push_back(kNumberClass);
  put_double_body(out, d);
}

// ---- JSON values -----------------------------------------------------------

KeyStatus put_json_key(Key& out, const nlohmann::json& value, std::size_t depth);
KeyStatus put_property_key(Key& out, const PropertyValueRef& value, std::size_t depth);
KeyStatus put_path_key(Key& out, const nlohmann::json& value);

KeyStatus check_depth(std::size_t depth) {
  if (depth > kMaxJsonDepth) return Err(json_error("JSON nesting exceeds 1000 levels"));
  return {};
}

// The temporal value a marker object stands for; none for any other object.
std::optional<PropertyValue> temporal_marker_value(const nlohmann::json& object) {
  // An object with a third member is ordered as a map even if it holds both marker names.
  if (object.size() != 2) return std::nullopt;
  const auto marker = object.find(kTypeMarkerKey);
  const auto text = object.find("value");
  if (marker == object.end() || text == object.end() || !marker->is_string() || !text->is_string()) {
    return std::nullopt;
  }
  auto blob = temporal_marker_blob(marker->get_ref<const std::string&>(), text->get_ref<const std::string&>());
  // A kind name or text that does not decode is no error: put_json_key goes on to try the object
  // as a path marker, then as a plain map.
  if (!blob) return std::nullopt;
  auto decoded = decode_property_blob(*blob);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

KeyStatus put_map_key(Key& out, const nlohmann::json& object, std::size_t depth) {
  if (auto s = check_depth(depth); !s) return s;
  // nlohmann's objects iterate in ascending byte order of their names.
  out.push_back(kMapClass);
  // The count comes first, then all names, then all values: {b: 1} sorts before {a: 1, b: 2} by
  // count, and {a: 9} before {b: 1} by name. With the count known, no end mark is needed.
  put_be64(out, object.size());
  for (const auto& [name, member] : object.items()) put_escaped(out, name);
  for (const auto& member : object) {
    if (auto s = put_json_key(out, member, depth + 1); !s) return s;
  }
  return {};
}

KeyStatus put_json_key(Key& out, const nlohmann::json& value, std::size_t depth) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
    case Type::binary:
      out.push_back(kNullClass);
      return {};
    case Type::boolean:
      out.push_back(kBoolClass);
      out.push_back(value.get<bool>() ? 0x01 : 0x00);
      return {};
    case Type::number_integer: put_integer_key(out, value.get<std::int64_t>()); return {};
    case Type::number_unsigned: {
      // The parser stores non-negative integers as unsigned, so 5 arrives here. Up to 2^63 - 1 all
      // digits are kept; above that the value is rounded to a double, so 2^63 and 2^63 + 1 share a
      // key.
      const auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        put_integer_key(out, static_cast<std::int64_t>(u));
      } else {
        put_double_key(out, static_cast<double>(u));
      }
      return {};
    }
    case Type::number_float: put_double_key(out, value.get<double>()); return {};
    case Type::string:
      out.push_back(kStringClass);
      put_escaped(out, value.get_ref<const std::string&>());
      return {};
    case Type::array:
      if (auto s = check_depth(depth); !s) return s;
      out.push_back(kListClass);
      for (const auto& element : value) {
        if (auto s = put_json_key(out, element, depth + 1); !s) return s;
      }
      out.push_back(0x00);
      return {};
    case Type::object: {
      // A temporal value's marker object orders as that value.
      if (auto temporal = temporal_marker_value(value)) {
        return put_property_key(out, property_value_ref(*temporal), depth);
      }
      // So does a path's.
      if (const nlohmann::json* elements = path_marker_elements(value)) return put_path_key(out, *elements);
      return put_map_key(out, value, depth);
    }
  }
  return {};
}

void put_entity_key(Key& out, std::uint8_t cls, const nlohmann::json& value) {
  // The id follows without a number class byte, as in put_reference_key, so a node object with
  // identity 7 and a node reference "7" get the same key. When no identity can be read, the entity
  // ranks as id 0.
  out.push_back(cls);
  put_integer_body(out, entity_identity(value).value_or(0));
}

KeyStatus put_path_key(Key& out, const nlohmann::json& value) {
  if (!value.is_array()) return put_json_key(out, value, 0);
  out.push_back(kPathClass);
  for (const auto& element : value) {
    // Entities in a path are told apart by their members alone. Labels are tested first, so an
    // object with both labels and type counts as a node; anything else is ordered as ordinary
    // JSON.
    const bool has_identity = element.is_object() && element.contains("identity");
    if (has_identity && element.contains("labels")) {
      put_entity_key(out, kNodeClass, element);
    } else if (has_identity && element.contains("type")) {
      put_entity_key(out, kRelationshipClass, element);
    } else if (auto s = put_json_key(out, element, 1); !s) {
      return s;
    }
  }
  out.push_back(0x00);
  return {};
}

// The reader throws on malformed text; the exception stays in this function.
Result<nlohmann::json, SortKeyError> parse_json(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Err(json_error(json_reader_message(e.what())));
  }
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

KeyStatus put_runtime_json_key(Key& out, std::uint8_t tag, std::span<const std::uint8_t> body) {
  const std::string_view text = as_text(body);
  if (!is_valid_utf8(text)) return Err(utf8_error());
  auto parsed = parse_json(text);
  if (!parsed) return Err(std::move(parsed).error());
  const nlohmann::json& value = *parsed;
  // Nodes and relationships are reduced to their id; labels, type and properties do not affect
  // their order.
  switch (tag) {
    case kNodeJsonBlobTag: put_entity_key(out, kNodeClass, value); return {};
    case kRelationshipJsonBlobTag: put_entity_key(out, kRelationshipClass, value); return {};
    case kPathJsonBlobTag: return put_path_key(out, value);
    default: return put_json_key(out, value, 0);  // 0x03, and 0x32 (an object is a map either way)
  }
}

// An optional sign and decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  bool negative = false;
  // The sign is taken off by hand, since from_chars accepts no leading plus and, for an unsigned
  // type, no minus.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // A negative number may reach kMax + 1: -9223372036854775808 has magnitude 2^63, and negating
    // that in unsigned arithmetic gives the bits of INT64_MIN.
    if (magnitude > kMax + 1) return std::nullopt;
    return static_cast<std::int64_t>(~magnitude + 1);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

void put_reference_key(Key& out, std::uint8_t cls, std::span<const std::uint8_t> body) {
  out.push_back(cls);
  const std::string_view text = as_text(body);
  if (is_valid_utf8(text)) {
    // "12:34" gives id 12; without a colon, find returns npos and substr takes the whole text.
    if (auto id = parse_signed_decimal(text.substr(0, text.find(':')))) {
      put_integer_body(out, *id);
      return;
    }
  }
  // A reference whose text is no id keeps its class and sorts by its raw bytes instead of failing.
  put_escaped(out, body);
}

// ---- property values -------------------------------------------------------

KeyStatus put_property_key(Key& out, const PropertyValueRef& value, std::size_t depth);

KeyStatus put_geojson_key(Key& out, std::uint8_t sub, Result<std::string, ValueError> geojson) {
  // Spatial values sort by the bytes of their GeoJSON text, not by numeric coordinates. A failed
  // conversion returns before anything is appended.
  if (!geojson) return Err(encode_error(std::move(geojson).error()));
  out.push_back(kOtherClass);
  out.push_back(sub);
  put_escaped(out, *geojson);
  return {};
}

void put_vector_key(Key& out, const VectorValue& vector) {
  out.push_back(kOtherClass);
  out.push_back(kVectorSub);
  // The length comes first, so a shorter vector sorts before a longer one whatever it holds.
  // Coordinates are full number keys, so an int8 2 and a float 2.0 give the same bytes.
  put_be64(out, vector_len(vector));
  for (const VectorCoord c : vector_coords(vector)) {
    switch (c.index()) {
      case 0: put_integer_key(out, std::get<std::int8_t>(c)); break;
      case 1: put_integer_key(out, std::get<std::int16_t>(c)); break;
      case 2: put_integer_key(out, std::get<std::int32_t>(c)); break;
      case 3: put_integer_key(out, std::get<std::int64_t>(c)); break;
      case 4: put_double_key(out, static_cast<double>(std::get<float>(c))); break;
      default: put_double_key(out, std::get<double>(c)); break;
    }
  }
}

void put_sub(Key& out, std::uint8_t sub) {
  out.push_back(kOtherClass);
  out.push_back(sub);
}

void put_zoned_datetime_key(Key& out, const ZonedDateTimeValue& v) {
  put_sub(out, kZonedDateTimeSub);
  // The instant decides first. 12:00 at +02:00 and 10:00 at +00:00 on one day tie on it, and local
  // time then puts 10:00 first. Offset and zone name come last, a missing name before any
  // non-empty one.
  const EpochDayNanos utc = zoned_datetime_to_utc(v);
  const EpochDayNanos local = datetime_epoch_day_and_nanos(v.datetime);
  put_integer_body(out, utc.day);
  put_integer_body(out, utc.nanos);
  put_integer_body(out, local.day);
  put_integer_body(out, local.nanos);
  put_integer_body(out, v.offset.seconds_east);
  put_escaped(out, v.zone_id ? std::string_view(*v.zone_id) : std::string_view());
}

// `depth` is the nesting level of the list holding `value` (0 at the top).
KeyStatus put_property_key(Key& out, const PropertyValueRef& value, std::size_t depth) {
  switch (value.kind()) {
    case PropertyKind::Null: out.push_back(kNullClass); return {};
    case PropertyKind::Bool:
      out.push_back(kBoolClass);
      out.push_back(std::get<bool>(value) ? 0x01 : 0x00);
      return {};
    case PropertyKind::Integer: put_integer_key(out, std::get<std::int64_t>(value)); return {};
    case PropertyKind::Float: put_double_key(out, std::get<double>(value)); return {};
    case PropertyKind::String:
      out.push_back(kStringClass);
      put_escaped(out, std::get<std::string_view>(value));
      return {};
    case PropertyKind::Date:
      put_sub(out, kDateSub);
      put_integer_body(out, date_to_epoch_days(*std::get<const DateValue*>(value)));
      return {};
    case PropertyKind::LocalTime:
      put_sub(out, kLocalTimeSub);
      put_integer_body(out, time_to_nanos_of_day(*std::get<const LocalTimeValue*>(value)));
      return {};
    case PropertyKind::ZonedTime: {
      const ZonedTimeValue& v = *std::get<const ZonedTimeValue*>(value);
      put_sub(out, kZonedTimeSub);
      // The UTC time decides first, and local time and offset only break ties.
      put_integer_body(out, zoned_time_to_utc_nanos(v));
      put_integer_body(out, time_to_nanos_of_day(v.time));
      put_integer_body(out, v.offset.seconds_east);
      return {};
    }
    case PropertyKind::LocalDateTime: {
      const EpochDayNanos local = datetime_epoch_day_and_nanos(*std::get<const LocalDateTimeValue*>(value));
      put_sub(out, kLocalDateTimeSub);
      put_integer_body(out, local.day);
      put_integer_body(out, local.nanos);
      return {};
    }
    case PropertyKind::ZonedDateTime:
      put_zoned_datetime_key(out, *std::get<const ZonedDateTimeValue*>(value));
      return {};
    case PropertyKind::Duration:
      put_sub(out, kDurationSub);
      // Durations sort by the bytes of their text, not by length of time.
      put_escaped(out, format_duration(*std::get<const DurationValue*>(value)));
      return {};
    case PropertyKind::Point:
      return put_geojson_key(out, kPointSub, point_geojson_text(*std::get<const PointValue*>(value)));
    case PropertyKind::Geometry:
      return put_geojson_key(out, kGeometrySub, geometry_geojson_text(*std::get<const GeometryValue*>(value)));
    case PropertyKind::Geography:
      return put_geojson_key(out, kGeographySub, geography_geojson_text(*std::get<const GeographyValue*>(value)));
    case PropertyKind::List:
      if (depth >= kMaxListDepth) return Err(encode_error(invalid_list("list nesting exceeds 1000 levels")));
      out.push_back(kListClass);
      for (const PropertyValueRef element : list_elements(*std::get<const ListValue*>(value))) {
        if (auto s = put_property_key(out, element, depth + 1); !s) return s;
      }
      out.push_back(0x00);
      return {};
    case PropertyKind::Vector: put_vector_key(out, *std::get<const VectorValue*>(value)); return {};
    case PropertyKind::Bytes:
      put_sub(out, kBytesSub);
      put_escaped(out, std::get<std::span<const std::uint8_t>>(value));
      return {};
  }
  return {};
}

KeyStatus put_blob_key(Key& out, std::span<const std::uint8_t> blob) {
  // An empty BLOB has no tag to read. Sub-class 0x00 places it before the stored kinds of this
  // class, which start at 0x10.
  if (blob.empty()) {
    out.push_back(kOtherClass);
    out.push_back(0x00);
    return {};
  }
  const std::uint8_t tag = blob[0];
  // Run-time tags are handled before decoding, because the property decoder refuses them.
  if (is_runtime_json_tag(tag)) return put_runtime_json_key(out, tag, blob.subspan(1));
  switch (tag) {
    case kNodeRefBlobTag: put_reference_key(out, kNodeClass, blob.subspan(1)); return {};
    case kRelationshipRefBlobTag: put_reference_key(out, kRelationshipClass, blob.subspan(1)); return {};
    case kPathRefBlobTag: put_reference_key(out, kPathClass, blob.subspan(1)); return {};
    case kNanBlobTag: out.push_back(kNanClass); return {};
    default: break;
  }
  auto decoded = decode_property_blob(blob);
  if (decoded) return put_property_key(out, property_value_ref(*decoded), 0);
  // Not a property value: plain JSON text stored untagged still sorts.
  const std::string_view text = as_text(blob);
  if (is_valid_utf8(text)) {
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded()) return put_json_key(out, parsed, 0);
  }
  // The caller learns why the property decoder refused the BLOB, not why the JSON attempt failed.
  return Err(decode_error(std::move(decoded).error()));
}

}  // namespace

Result<Key, SortKeyError> cypher_order_key(const SqlValueRef& value) {
  Key out;
  switch (value.storage_class()) {
    case SqlStorageClass::Null: out.push_back(kNullClass); return out;
    case SqlStorageClass::Integer:
      // Room for the longest number key: class, sign, two exponent bytes and eight mantissa bytes.
      out.reserve(12);
      put_integer_key(out, std::get<std::int64_t>(value));
      return out;
    case SqlStorageClass::Real:
      out.reserve(12);
      put_double_key(out, std::get<double>(value));
      return out;
    case SqlStorageClass::Text: {
      const std::string_view text = std::get<std::string_view>(value);
      out.reserve(2 * text.size() + 2);
      out.push_back(kStringClass);
      put_escaped(out, text);
      return out;
    }
    case SqlStorageClass::Blob: break;
  }
  const auto blob = std::get<std::span<const std::uint8_t>>(value);
  // Only a starting capacity; the vector grows when a key is longer.
  out.reserve(std::clamp<std::size_t>(2 * blob.size() + 2, 16, 128));
  if (auto s = put_blob_key(out, blob); !s) return Err(std::move(s).error());
  return out;
}

Result<Key, SortKeyError> property_order_key(const PropertyValueRef& value) {
  Key out;
  // This is the writer that cypher_order_key uses for decoded BLOBs, so both entry points give a
  // property value the same key.
  if (auto s = put_property_key(out, value, 0); !s) return Err(std::move(s).error());
  return out;
}

}  // namespace nuxo::types
