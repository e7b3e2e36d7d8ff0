/*
 * Adds and checks the leading tag byte around an EWKB geometry. The three encoders and three
 * decoders differ in their tag and value type and share one helper per direction. The tag alone
 * separates a geometry from a geography, since the bytes after it have the same form.
 */
#include "types/spatial/spatial_codec.h"

#include <utility>

#include "types/spatial/ewkb.h"

namespace nuxo::types {
namespace {

// The SRID is passed for every value, so the top-level flag that decoding demands is set. An Xy
// point takes 1 + 1 + 4 + 4 + 16 = 26 bytes. On failure the partly filled blob is dropped.
Result<std::vector<std::uint8_t>, ValueError> encode_tagged(std::uint8_t tag, std::uint32_t srid,
                                                           const SpatialShape& shape) {
  std::vector<std::uint8_t> blob{tag};
  if (auto s = write_ewkb_geometry(blob, shape, srid); !s) return Err(std::move(s).error());
  return blob;
}

struct Decoded {
  std::uint32_t srid;
  SpatialShape shape;
};

Result<Decoded, CodecError> decode_tagged(std::uint8_t tag, std::span<const std::uint8_t> blob) {
  // Must come first, because the tag check reads blob[0].
  if (blob.empty()) return Err(codec_error(CodecErrorKind::EmptyInput));
  if (blob[0] != tag) return Err(unexpected_tag("spatial top-level tag", blob[0]));
  // Starts at 1 to skip the tag.
  ByteCursor cursor{blob, 1};
  auto geometry = read_ewkb_geometry(cursor, /*top_level=*/true, std::nullopt);
  if (!geometry) return Err(std::move(geometry).error());
  // The reader stops after one geometry, so leftover bytes can only be noticed here.
  if (cursor.remaining() != 0) {
    return Err(codec_error(CodecErrorKind::NonCanonical, "trailing bytes after spatial value"));
  }
  // A top-level geometry always carries its SRID once read successfully.
  return Decoded{*geometry->srid, std::move(geometry->shape)};
}

}  // namespace

Result<std::vector<std::uint8_t>, ValueError> encode_point(const PointValue& value) {
  return encode_tagged(kPointTag, value.srid, SpatialShape{std::in_place_index<0>, value.position});
}

Result<std::vector<std::uint8_t>, ValueError> encode_geometry(const GeometryValue& value) {
  return encode_tagged(kGeometryTag, value.srid, value.shape);
}

Result<std::vector<std::uint8_t>, ValueError> encode_geography(const GeographyValue& value) {
  return encode_tagged(kGeographyTag, value.srid, value.shape);
}

Result<PointValue, CodecError> decode_point(std::span<const std::uint8_t> blob) {
  auto decoded = decode_tagged(kPointTag, blob);
  if (!decoded) return Err(std::move(decoded).error());
  const auto* position = std::get_if<SpatialShape::Point>(&decoded->shape);
  // The tag does not restrict the shape that follows: a line string behind a point tag parses well
  // and is turned down only here.
  if (!position) {
    return Err(codec_error(CodecErrorKind::InvalidSpatial, "point tag must decode to point shape"));
  }
  return PointValue{decoded->srid, *position};
}

Result<GeometryValue, CodecError> decode_geometry(std::span<const std::uint8_t> blob) {
  auto decoded = decode_tagged(kGeometryTag, blob);
  if (!decoded) return Err(std::move(decoded).error());
  return GeometryValue{decoded->srid, std::move(decoded->shape)};
}

Result<GeographyValue, CodecError> decode_geography(std::span<const std::uint8_t> blob) {
  auto decoded = decode_tagged(kGeographyTag, blob);
  if (!decoded) return Err(std::move(decoded).error());
  return GeographyValue{decoded->srid, std::move(decoded->shape)};
}

}  // namespace nuxo::types
