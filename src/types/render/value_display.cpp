/*
 * Gives the display text of property values and of raw column values. Column scalars are written
 * directly, while a blob is tried as run-time JSON, then as temporal text, and is otherwise
 * decoded and sent down the property route. Kinds with structure are handed to the JSON writer, so
 * their text matches the JSON rendering.
 */
#include "types/render/value_display.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "types/codec/property_codec.h"
#include "types/json_writer.h"
#include "types/render/blob_text.h"
#include "types/render/value_json.h"
#include "types/temporal/temporal_text_write.h"

namespace nuxo::types {
namespace {

// The writer fills the local string, so partial output is dropped with it when writing fails.
Result<std::string, RenderError> json_text(const PropertyValueRef& value) {
  std::string out;
  JsonWriter w(out);
  if (auto s = write_property_json(w, value); !s) return Err(std::move(s).error());
  return out;
}

}  // namespace

Result<std::string, RenderError> render_property_ref_display(const PropertyValueRef& value) {
  std::string out;
  switch (value.kind()) {
    case PropertyKind::Null: return std::string("null");
    case PropertyKind::Bool: return std::string(std::get<bool>(value) ? "true" : "false");
    case PropertyKind::Integer: write_json_integer(out, std::get<std::int64_t>(value)); return out;
    case PropertyKind::Float:
      // Only a top-level float comes here: 3.0 shows as "3", but inside a list it goes through the
      // JSON writer and keeps its fraction.
      if (!write_float_plain(out, std::get<double>(value))) return Err(render_non_canonical(kNonFiniteNotCanonical));
      return out;
    case PropertyKind::String: return std::string(std::get<std::string_view>(value));
    case PropertyKind::Date: append_date(out, *std::get<const DateValue*>(value)); return out;
    case PropertyKind::LocalTime: append_local_time(out, *std::get<const LocalTimeValue*>(value)); return out;
    case PropertyKind::ZonedTime: append_zoned_time(out, *std::get<const ZonedTimeValue*>(value)); return out;
    case PropertyKind::LocalDateTime:
      append_local_datetime(out, *std::get<const LocalDateTimeValue*>(value));
      return out;
    case PropertyKind::ZonedDateTime:
      append_zoned_datetime(out, *std::get<const ZonedDateTimeValue*>(value));
      return out;
    case PropertyKind::Duration: append_duration(out, *std::get<const DurationValue*>(value)); return out;
    case PropertyKind::Bytes: return bytes_hex_text(std::get<std::span<const std::uint8_t>>(value));
    case PropertyKind::Point:
    case PropertyKind::Geometry:
    case PropertyKind::Geography:
    case PropertyKind::List:
    case PropertyKind::Vector:
      return json_text(value);
  }
  return out;
}

Result<std::string, RenderError> render_property_value_display(const PropertyValue& value) {
  // The view borrows from `value` for the length of this call only; the returned string owns its
  // text.
  return render_property_ref_display(property_value_ref(value));
}

Result<std::string, RenderError> render_stored_value_display(const SqlValueRef& value) {
  std::string out;
  switch (value.storage_class()) {
    case SqlStorageClass::Null: return std::string("null");
    case SqlStorageClass::Integer: write_json_integer(out, std::get<std::int64_t>(value)); return out;
    case SqlStorageClass::Real:
      if (!write_float_plain(out, std::get<double>(value))) return Err(render_non_canonical(kNonFiniteNotCanonical));
      return out;
    case SqlStorageClass::Text: return std::string(std::get<std::string_view>(value));
    case SqlStorageClass::Blob: break;
  }
  // The other storage classes have returned by now, so this get cannot throw.
  const auto blob = std::get<std::span<const std::uint8_t>>(value);
  auto runtime = runtime_json_blob_text(blob);
  if (!runtime) return Err(render_decode_error(std::move(runtime).error()));
  // The outer result tells whether reading failed and the inner optional whether the tag matched,
  // so both are tested before the text is used. Copying it ends the borrow from `blob`.
  if (*runtime) return std::string(**runtime);
  auto temporal = temporal_blob_text(blob);
  if (!temporal) return Err(render_decode_error(std::move(temporal).error()));
  if (*temporal) return std::string(**temporal);
  auto decoded = decode_property_blob(blob);
  if (!decoded) return Err(render_decode_error(std::move(decoded).error()));
  // `decoded` owns the value and stays alive until the call returns, which the borrowed view
  // inside it needs.
  return render_property_value_display(*decoded);
}

}  // namespace nuxo::types
