/*
 * Converts vector values to and from their stored bytes and reads single coordinates back out.
 * Both directions share one table that ties each coordinate type to its stored byte and error
 * texts. Encoding visits the alternative held by the variant; decoding checks the header, picks
 * the element type and hands the remaining bytes to one template. Both refuse NaN and infinities,
 * so such floats are neither written nor accepted.
 */
#include "types/vector.h"

#include <array>
#include <bit>
#include <cmath>
#include <type_traits>

#include <fmt/format.h>

#include "types/little_endian.h"

namespace nuxo::types {
namespace {

constexpr std::size_t kHeaderSize = 4;

struct CoordTypeInfo {
  std::uint8_t byte;
  const char* payload_length_error;
  const char* non_finite_error;  // floats only
};

// Indexed by VectorCoordType.
constexpr std::array<CoordTypeInfo, 6> kCoordTypes{{
    {0x01, "invalid i8 payload length", nullptr},
    {0x02, "invalid i16 payload length", nullptr},
    {0x03, "invalid i32 payload length", nullptr},
    {0x04, "invalid i64 payload length", nullptr},
    {0x11, "invalid f32 payload length", "non-finite float in Float32 vector"},
    {0x12, "invalid f64 payload length", "non-finite float in Float64 vector"},
}};

// The lookup has no bounds check, so `type` must be one of the six enumerators.
const CoordTypeInfo& info(VectorCoordType type) { return kCoordTypes[static_cast<std::size_t>(type)]; }

// Unsigned integer of the same width as the coordinate type T.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                   std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

// Floats keep their exact bit pattern, so -0.0 survives storage; integers wrap to two's
// complement, so the int8 value -1 becomes 0xFF.
template <class T>
Bits<T> to_bits(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<Bits<T>>(v);
  } else {
    return static_cast<Bits<T>>(v);
  }
}

template <class T>
T from_bits(Bits<T> b) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<T>(b);
  } else {
    return static_cast<T>(b);
  }
}

template <class T>
Result<VectorValue, CodecError> read_coords(VectorCoordType type, std::size_t n, std::span<const std::uint8_t> body) {
  // The body must fit exactly, with neither missing nor trailing bytes: three F32 coordinates need
  // 12, and 11 or 13 fail before any is read.
  if (body.size() != n * sizeof(T)) {
    return Err(codec_error(CodecErrorKind::InvalidVector, info(type).payload_length_error));
  }
  std::vector<T> coords;
  coords.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const T v = from_bits<T>(get_le<Bits<T>>(body.data() + i * sizeof(T)));
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(v)) return Err(codec_error(CodecErrorKind::NonCanonical, info(type).non_finite_error));
    }
    coords.push_back(v);
  }
  return VectorValue{type, std::move(coords)};
}

}  // namespace

std::uint8_t vector_coord_type_byte(VectorCoordType type) { return info(type).byte; }

Result<VectorCoordType, CodecError> vector_coord_type_from_byte(std::uint8_t byte) {
  for (std::size_t i = 0; i < kCoordTypes.size(); ++i) {
    // The table position is the enumerator's value: 0x11 sits at index 4, which is F32.
    if (kCoordTypes[i].byte == byte) return static_cast<VectorCoordType>(i);
  }
  return Err(codec_error(CodecErrorKind::InvalidVector, fmt::format("unknown vector coordinate type 0x{:02x}", byte)));
}

Result<ByteString, ValueError> encode_vector_payload(const VectorValue& vector) {
  // The type byte comes from `coord_type` but the width from the storage, so the two must agree. A
  // default-constructed value fails here: F32 is 4, while the variant starts at alternative 0.
  if (vector.values.index() != static_cast<std::size_t>(vector.coord_type)) {
    return Err(invalid_vector("coord_type does not match vector storage"));
  }
  return std::visit(
      [&](const auto& coords) -> Result<ByteString, ValueError> {
        using T = typename std::decay_t<decltype(coords)>::value_type;
        // The count field has 16 bits; without this check a length of 65536 would be stored as 0.
        if (coords.size() > kMaxVectorLen) return Err(invalid_vector("vector length exceeds u16::MAX"));
        ByteString out;
        out.reserve(kHeaderSize + coords.size() * sizeof(T));
        out.push_back(kVectorTag);
        out.push_back(info(vector.coord_type).byte);
        put_le(out, static_cast<std::uint16_t>(coords.size()));
        for (T v : coords) {
          if constexpr (std::is_floating_point_v<T>) {
            // Failing midway discards the bytes gathered so far, so the caller gets a complete
            // payload or an error.
            if (!std::isfinite(v)) return Err(non_canonical_value(info(vector.coord_type).non_finite_error));
          }
          put_le(out, to_bits(v));
        }
        return out;
      },
      vector.values);
}

Result<VectorValue, CodecError> decode_vector_payload(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Err(codec_error(CodecErrorKind::EmptyInput));
  // Tested before the header length, so a short input with a wrong first byte reports the tag
  // rather than truncation.
  if (bytes[0] != kVectorTag) return Err(unexpected_tag("vector tag", bytes[0]));
  if (bytes.size() < kHeaderSize) return Err(codec_error(CodecErrorKind::Truncated));
  auto type = vector_coord_type_from_byte(bytes[1]);
  if (!type) return Err(std::move(type).error());
  const std::size_t n = get_le<std::uint16_t>(bytes.data() + 2);
  const auto body = bytes.subspan(kHeaderSize);
  switch (*type) {
    case VectorCoordType::I8: return read_coords<std::int8_t>(*type, n, body);
    case VectorCoordType::I16: return read_coords<std::int16_t>(*type, n, body);
    case VectorCoordType::I32: return read_coords<std::int32_t>(*type, n, body);
    case VectorCoordType::I64: return read_coords<std::int64_t>(*type, n, body);
    case VectorCoordType::F32: return read_coords<float>(*type, n, body);
    case VectorCoordType::F64: return read_coords<double>(*type, n, body);
  }
  return Err(codec_error(CodecErrorKind::InvalidVector, "unknown vector coordinate type"));
}

std::size_t vector_len(const VectorValue& vector) {
  return std::visit([](const auto& coords) { return coords.size(); }, vector.values);
}

VectorCoord vector_coord(const VectorValue& vector, std::size_t index) {
  return std::visit(
      [index](const auto& coords) -> VectorCoord {
        using T = typename std::decay_t<decltype(coords)>::value_type;
        // Naming the alternative keeps the stored width: an I16 coordinate comes back as int16_t.
        // The index is not checked.
        return VectorCoord(std::in_place_type<T>, coords[index]);
      },
      vector.values);
}

}  // namespace nuxo::types
