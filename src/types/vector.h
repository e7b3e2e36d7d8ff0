#pragma once
// Stored form of vector property values, and iteration over coordinates.
//
// Layout, little-endian: 0x40 | coordinate type u8 | count n u16 |
// n coordinates of 1, 2, 4 or 8 bytes (two's-complement integers, IEEE floats).

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "types/codec_error.h"
#include "types/indexed_range.h"
#include "types/property_value.h"
#include "types/result.h"
#include "types/value_error.h"
#include "types/vector_value.h"

namespace nuxo::types {

// Stored in database files: do not change.
inline constexpr std::uint8_t kVectorTag = 0x40;

inline constexpr std::size_t kMaxVectorLen = 65535;

// The stored coordinate-type byte: 0x01 I8, 0x02 I16, 0x03 I32, 0x04 I64,
// 0x11 F32, 0x12 F64. Stored in database files: do not change.
std::uint8_t vector_coord_type_byte(VectorCoordType type);

// The inverse of `vector_coord_type_byte`; any other byte fails with
// InvalidVector "unknown vector coordinate type 0x..".
Result<VectorCoordType, CodecError> vector_coord_type_from_byte(std::uint8_t byte);

Result<ByteString, ValueError> encode_vector_payload(const VectorValue& vector);

Result<VectorValue, CodecError> decode_vector_payload(std::span<const std::uint8_t> bytes);

// Number of coordinates held in `values`.
std::size_t vector_len(const VectorValue& vector);

// One coordinate, tagged with its width and type by the alternative.
using VectorCoord = std::variant<std::int8_t, std::int16_t, std::int32_t, std::int64_t, float, double>;

// REQUIRES: index < vector_len(vector).
VectorCoord vector_coord(const VectorValue& vector, std::size_t index);

// Range over the coordinates of a vector in order.
using VectorCoords = IndexedRange<VectorValue, vector_coord, vector_len>;

// REQUIRES: the vector outlives the range.
inline VectorCoords vector_coords(const VectorValue& vector) { return VectorCoords(vector); }

}  // namespace nuxo::types
