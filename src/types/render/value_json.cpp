/*
 * Converts property values and raw column values to JSON text. Property values go through one
 * dispatcher that picks a helper by kind; it and the list helper call each other for nested lists,
 * carrying a depth count. The first failure stops the walk and leaves partial output, which the
 * string-returning functions discard. Column scalars and tagged texts skip that walk, while the
 * remaining blobs are decoded first and then join it.
 */
#include "types/render/value_json.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "types/codec/property_codec.h"
#include "types/codec/runtime_format.h"
#include "types/list.h"
#include "types/render/blob_text.h"
#include "types/spatial/geojson.h"
#include "types/temporal/temporal_text_write.h"
#include "types/vector.h"

namespace nuxo::types {
namespace {

// The writer refuses only invalid UTF-8 and non-finite numbers; numbers are
// checked before they reach it, so a refusal here is a text.
Status<RenderError> writer_status(const JsonWriter& w) {
  if (w.ok()) return {};
  return Err(render_decode_error(codec_error(CodecErrorKind::InvalidUtf8)));
}

Status<RenderError> write_float(JsonWriter& w, double d) {
  // The check must come before the writer sees the number, since a refusal by the writer is
  // reported as InvalidUtf8, which would be the wrong error here.
  if (!std::isfinite(d)) return Err(render_non_canonical(kNonFiniteNotCanonical));
  w.number(d);
  return {};
}

Status<RenderError> write_string(JsonWriter& w, std::string_view text) {
  w.string(text);
  return writer_status(w);
}

// `append` fills a temporary string with the ISO text, and the writer then adds the quotes.
template <class V, class Append>
Status<RenderError> write_temporal(JsonWriter& w, const V& v, Append append) {
  std::string text;
  append(text, v);
  return write_string(w, text);
}

Status<RenderError> write_shape(JsonWriter& w, const SpatialShape& shape) {
  if (auto s = shape_to_geojson(w, shape); !s) return Err(render_encode_error(std::move(s).error()));
  return {};
}

Status<RenderError> write_vector(JsonWriter& w, const VectorValue& vector) {
  w.begin_array();
  for (const VectorCoord c : vector_coords(vector)) {
    // The coordinate's alternative index selects the number type: 0 to 3 are the integer widths, 4
    // is float and the rest is double. Only the floating types can fail, and then the array is
    // left open.
    switch (c.index()) {
      case 0: w.integer(std::get<std::int8_t>(c)); break;
      case 1: w.integer(std::get<std::int16_t>(c)); break;
      case 2: w.integer(std::get<std::int32_t>(c)); break;
      case 3: w.integer(std::get<std::int64_t>(c)); break;
      case 4:
        // Widening a float to double is exact, so the writer receives 0.1f as about
        // 0.100000001490116 rather than as 0.1.
        if (auto s = write_float(w, static_cast<double>(std::get<float>(c))); !s) return s;
        break;
      default:
        if (auto s = write_float(w, std::get<double>(c)); !s) return s;
        break;
    }
  }
  w.end_array();
  return {};
}

Status<RenderError> write_value(JsonWriter& w, const PropertyValueRef& value, std::size_t depth);

// `depth` is the nesting level of `list` (1 for the outermost).
Status<RenderError> write_list(JsonWriter& w, const ListValue& list, std::size_t depth) {
  // The limit also bounds the recursion. It is tested before the bracket is opened, so a list at
  // level 1000 is written and one at level 1001 fails, even when it is empty.
  if (depth > kMaxListDepth) return Err(render_encode_error(invalid_list("list nesting exceeds 1000 levels")));
  w.begin_array();
  for (const PropertyValueRef element : list_elements(list)) {
    // The elements get this list's own level; the dispatcher adds one if an element is itself a
    // list.
    if (auto s = write_value(w, element, depth); !s) return s;
  }
  w.end_array();
  return {};
}

// `depth` is the nesting level of the list holding `value` (0 at the top).
Status<RenderError> write_value(JsonWriter& w, const PropertyValueRef& value, std::size_t depth) {
  switch (value.kind()) {
    case PropertyKind::Null: w.null(); return {};
    case PropertyKind::Bool: w.boolean(std::get<bool>(value)); return {};
    case PropertyKind::Integer: w.integer(std::get<std::int64_t>(value)); return {};
    case PropertyKind::Float: return write_float(w, std::get<double>(value));
    case PropertyKind::String: return write_string(w, std::get<std::string_view>(value));
    case PropertyKind::Date: return write_temporal(w, *std::get<const DateValue*>(value), append_date);
    case PropertyKind::LocalTime:
      return write_temporal(w, *std::get<const LocalTimeValue*>(value), append_local_time);
    case PropertyKind::ZonedTime:
      return write_temporal(w, *std::get<const ZonedTimeValue*>(value), append_zoned_time);
    case PropertyKind::LocalDateTime:
      return write_temporal(w, *std::get<const LocalDateTimeValue*>(value), append_local_datetime);
    case PropertyKind::ZonedDateTime:
      return write_temporal(w, *std::get<const ZonedDateTimeValue*>(value), append_zoned_datetime);
    case PropertyKind::Duration:
      return write_temporal(w, *std::get<const DurationValue*>(value), append_duration);
    case PropertyKind::Point:
      // A point is wrapped as shape alternative 0 so that it shares the GeoJSON path of the other
      // spatial kinds. The temporary shape lives until the call returns.
      return write_shape(w, SpatialShape{std::in_place_index<0>, std::get<const PointValue*>(value)->position});
    case PropertyKind::Geometry: return write_shape(w, std::get<const GeometryValue*>(value)->shape);
    case PropertyKind::Geography: return write_shape(w, std::get<const GeographyValue*>(value)->shape);
    // A top-level list gets level 1, and the inner list of [[1]] gets level 2.
    case PropertyKind::List: return write_list(w, *std::get<const ListValue*>(value), depth + 1);
    case PropertyKind::Vector: return write_vector(w, *std::get<const VectorValue*>(value));
    // The hex text is pure ASCII, so its UTF-8 check cannot fail.
    case PropertyKind::Bytes: return write_string(w, bytes_hex_text(std::get<std::span<const std::uint8_t>>(value)));
  }
  return {};
}

}  // namespace

Status<RenderError> write_property_json(JsonWriter& writer, const PropertyValueRef& value) {
  // Depth starts at 0 even if the writer is already inside an array, so the nesting limit counts
  // only the levels within `value`.
  return write_value(writer, value, 0);
}

Result<std::string, RenderError> render_property_value_json(const PropertyValue& value) {
  std::string out;
  JsonWriter w(out);
  if (auto s = write_value(w, property_value_ref(value), 0); !s) return Err(std::move(s).error());
  return out;
}

Result<std::string, RenderError> render_stored_value_json(const SqlValueRef& value) {
  std::string out;
  switch (value.storage_class()) {
    case SqlStorageClass::Null: return std::string("null");
    case SqlStorageClass::Integer: write_json_integer(out, std::get<std::int64_t>(value)); return out;
    case SqlStorageClass::Real: {
      const double d = std::get<double>(value);
      // Having ruled out NaN and the infinities here, the code can ignore the result of the float
      // writer below.
      if (!std::isfinite(d)) return Err(render_non_canonical(kNonFiniteNotCanonical));
      (void)write_float_text(out, d);
      return out;
    }
    case SqlStorageClass::Text:
      // Unlike the display form, TEXT is checked here, because it has to become a quoted JSON
      // string.
      if (!write_json_string(out, std::get<std::string_view>(value))) {
        return Err(render_decode_error(codec_error(CodecErrorKind::InvalidUtf8)));
      }
      return out;
    case SqlStorageClass::Blob: break;
  }
  const auto blob = std::get<std::span<const std::uint8_t>>(value);
  // The run-time NaN has no JSON text, as an infinity has none.
  if (!blob.empty() && blob[0] == kNanBlobTag) return Err(render_non_canonical(kNonFiniteNotCanonical));
  auto runtime = runtime_json_blob_text(blob);
  if (!runtime) return Err(render_decode_error(std::move(runtime).error()));
  // This text is already JSON, so it is copied without quotes and without being parsed; the
  // temporal text below is plain and needs quoting.
  if (*runtime) return std::string(**runtime);
  auto temporal = temporal_blob_text(blob);
  if (!temporal) return Err(render_decode_error(std::move(temporal).error()));
  if (*temporal) {
    (void)write_json_string(out, **temporal);  // checked UTF-8: cannot fail
    return out;
  }
  // Blobs with neither kind of tag must decode as a stored property value. The decoded value then
  // gets the same float, text and depth checks as any other property value.
  auto decoded = decode_property_blob(blob);
  if (!decoded) return Err(render_decode_error(std::move(decoded).error()));
  return render_property_value_json(*decoded);
}

}  // namespace nuxo::types
