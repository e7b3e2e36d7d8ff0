#pragma once
// Stored form of spatial values: one tag byte, then one little-endian EWKB
// geometry that carries an SRID, and nothing after it.

#include <cstdint>
#include <span>
#include <vector>

#include "types/codec_error.h"
#include "types/result.h"
#include "types/spatial_value.h"
#include "types/value_error.h"

namespace nuxo::types {

// Leading tag bytes of the stored spatial kinds. DO NOT CHANGE: stored data.
inline constexpr std::uint8_t kPointTag = 0x20;
inline constexpr std::uint8_t kGeometryTag = 0x21;
inline constexpr std::uint8_t kGeographyTag = 0x22;

[[nodiscard]] Result<std::vector<std::uint8_t>, ValueError> encode_point(const PointValue& value);
[[nodiscard]] Result<std::vector<std::uint8_t>, ValueError> encode_geometry(const GeometryValue& value);
[[nodiscard]] Result<std::vector<std::uint8_t>, ValueError> encode_geography(const GeographyValue& value);

// The whole BLOB, tag included.
[[nodiscard]] Result<PointValue, CodecError> decode_point(std::span<const std::uint8_t> blob);
[[nodiscard]] Result<GeometryValue, CodecError> decode_geometry(std::span<const std::uint8_t> blob);
[[nodiscard]] Result<GeographyValue, CodecError> decode_geography(std::span<const std::uint8_t> blob);

}  // namespace nuxo::types
