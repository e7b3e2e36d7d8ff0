/*
 * Converts property values to the single column value that stores them, and back. Both directions
 * are one switch: encoding chooses by the value's kind, decoding by SQLite's storage class and,
 * for a BLOB, by its first byte. The two switches must stay in step, since a tag written by one is
 * readable only if the other has a case for it. Temporal values share one path in each direction,
 * as text after a tag; spatial, list and vector values are left to their own codecs. Small
 * templates adapt the differing result types.
 */
#include "types/codec/property_codec.h"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "types/codec/property_format.h"
#include "types/list.h"
#include "types/spatial/spatial_codec.h"
#include "types/temporal/temporal_text_read.h"
#include "types/temporal/temporal_text_write.h"
#include "types/utf8.h"
#include "types/vector.h"

namespace nuxo::types {
namespace {

// Used for codecs whose success value is already a complete BLOB, tag included, so nothing is
// added here; the error passes through unchanged.
template <class T>
Result<SqlValue, ValueError> blob_or_error(Result<T, ValueError> r) {
  if (!r) return Err(std::move(r).error());
  return SqlValue(std::move(r).value());
}

// `append` writes the value's text to an empty string and the tag goes in front of it. A date such
// as 2024-05-01 thus becomes 11 bytes: 0x10 and ten characters.
template <class V, class Append>
SqlValue temporal_blob(std::uint8_t tag, const V& v, Append append) {
  std::string text;
  append(text, v);
  return SqlValue(make_tagged_blob(tag, text));
}

// Lifts a decoded value of one particular type into PropertyValue, so that the cases of
// decode_property_blob can all return the same type.
template <class T>
Result<PropertyValue, CodecError> as_property(Result<T, CodecError> r) {
  if (!r) return Err(std::move(r).error());
  return PropertyValue(std::move(r).value());
}

// A temporal reader's ValueError carries its message; the codec reports the
// same message as its own InvalidTemporal.
template <class T>
Result<PropertyValue, CodecError> temporal_property(Result<T, ValueError> r) {
  if (!r) return Err(codec_error(CodecErrorKind::InvalidTemporal, std::move(r).error().message));
  return PropertyValue(std::move(r).value());
}

// `body` is the BLOB without its tag. It may be empty, in which case the parser for the tag
// decides.
Result<PropertyValue, CodecError> decode_temporal(std::uint8_t tag, std::span<const std::uint8_t> body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  // Tested before parsing, so broken bytes are reported as InvalidUtf8 and not as a malformed
  // temporal value.
  if (!is_valid_utf8(text)) return Err(codec_error(CodecErrorKind::InvalidUtf8));
  switch (tag) {
    case kDateTag: return temporal_property(parse_date(text));
    case kLocalTimeTag: return temporal_property(parse_local_time(text));
    case kZonedTimeTag: return temporal_property(parse_zoned_time(text));
    case kLocalDateTimeTag: return temporal_property(parse_local_datetime(text));
    case kZonedDateTimeTag: return temporal_property(parse_zoned_datetime(text));
    // Stands for kDurationTag: the caller passes only the six temporal tags, so a new one needs
    // its own case here as well as there.
    default: return temporal_property(parse_duration(text));
  }
}

}  // namespace

Result<SqlValue, ValueError> encode_property_value(const PropertyValue& value) {
  switch (value.kind()) {
    case PropertyKind::Null: return SqlValue();
    case PropertyKind::Bool:
      // The tag is the whole BLOB; the value is in the tag itself.
      return SqlValue(ByteString{std::get<bool>(value) ? kBoolTrueTag : kBoolFalseTag});
    case PropertyKind::Integer: return SqlValue(std::get<std::int64_t>(value));
    case PropertyKind::Float: {
      const double d = std::get<double>(value);
      // SQLite stores a NaN as NULL, so it would come back as a different kind. Infinities are
      // refused too, although decoding accepts them.
      if (!std::isfinite(d)) return Err(non_canonical_value("non-finite floats are not canonical"));
      return SqlValue(d);
    }
    case PropertyKind::String: return SqlValue(std::get<std::string>(value));
    case PropertyKind::Date:
      return temporal_blob(kDateTag, std::get<DateValue>(value), append_date);
    case PropertyKind::LocalTime:
      return temporal_blob(kLocalTimeTag, std::get<LocalTimeValue>(value), append_local_time);
    case PropertyKind::ZonedTime:
      return temporal_blob(kZonedTimeTag, std::get<ZonedTimeValue>(value), append_zoned_time);
    case PropertyKind::LocalDateTime:
      return temporal_blob(kLocalDateTimeTag, std::get<LocalDateTimeValue>(value), append_local_datetime);
    case PropertyKind::ZonedDateTime:
      return temporal_blob(kZonedDateTimeTag, std::get<ZonedDateTimeValue>(value), append_zoned_datetime);
    case PropertyKind::Duration:
      return temporal_blob(kDurationTag, std::get<DurationValue>(value), append_duration);
    case PropertyKind::Point: return blob_or_error(encode_point(std::get<PointValue>(value)));
    case PropertyKind::Geometry: return blob_or_error(encode_geometry(std::get<GeometryValue>(value)));
    case PropertyKind::Geography: return blob_or_error(encode_geography(std::get<GeographyValue>(value)));
    case PropertyKind::List: return blob_or_error(encode_list_payload(std::get<ListValue>(value)));
    case PropertyKind::Vector: return blob_or_error(encode_vector_payload(std::get<VectorValue>(value)));
    case PropertyKind::Bytes: {
      const ByteString& bytes = std::get<ByteString>(value);
      ByteString blob;
      // One byte more than the data, for the tag: the bytes AA BB are stored as 02 AA BB.
      blob.reserve(bytes.size() + 1);
      blob.push_back(kBytesTag);
      blob.insert(blob.end(), bytes.begin(), bytes.end());
      return SqlValue(std::move(blob));
    }
  }
  return SqlValue();  // not reached: the switch covers every kind
}

Result<PropertyValue, CodecError> decode_property_value(const SqlValueRef& value) {
  switch (value.storage_class()) {
    case SqlStorageClass::Null: return PropertyValue();
    case SqlStorageClass::Integer: return PropertyValue(std::get<std::int64_t>(value));
    case SqlStorageClass::Real: return PropertyValue(std::get<double>(value));
    // The column value is only a view, so the text is copied and the result can outlive the
    // column.
    case SqlStorageClass::Text: return PropertyValue(std::string(std::get<std::string_view>(value)));
    case SqlStorageClass::Blob: return decode_property_blob(std::get<std::span<const std::uint8_t>>(value));
  }
  return PropertyValue();  // not reached
}

Result<PropertyValue, CodecError> decode_property_blob(std::span<const std::uint8_t> blob) {
  // Must come before the tag is read. An empty BLOB is an error, not an empty Bytes value, which
  // is stored as the tag alone.
  if (blob.empty()) return Err(codec_error(CodecErrorKind::EmptyInput));
  const std::uint8_t tag = blob[0];
  switch (tag) {
    // Only the first byte of a boolean is read.
    case kBoolFalseTag: return PropertyValue(false);
    case kBoolTrueTag: return PropertyValue(true);
    // With at least one byte present, begin() + 1 is at most end(), so a lone tag gives empty
    // bytes.
    case kBytesTag: return PropertyValue(ByteString(blob.begin() + 1, blob.end()));
    case kDateTag:
    case kLocalTimeTag:
    case kZonedTimeTag:
    case kLocalDateTimeTag:
    case kZonedDateTimeTag:
    case kDurationTag:
      // Here the tag is cut off and passed separately, while the spatial, list and vector decoders
      // below receive the whole BLOB with its tag.
      return decode_temporal(tag, blob.subspan(1));
    case kPointTag: return as_property(decode_point(blob));
    case kGeometryTag: return as_property(decode_geometry(blob));
    case kGeographyTag: return as_property(decode_geography(blob));
    case kGenericListTag:
    case kStringListTag:
    case kBoolListTag:
    case kInt64ListTag:
    case kFloat64ListTag:
      return as_property(decode_list_payload(blob));
    case kVectorTag: return as_property(decode_vector_payload(blob));
    // Callers count on this refusal: blob_cell tries its run-time readings after it.
    default: return Err(unexpected_tag("property tag", tag));
  }
}

}  // namespace nuxo::types
