/*
 * Pins the binary form of vectors by encoding values, comparing the exact bytes and decoding them
 * again. A payload is the tag byte 0x40, a coordinate type byte, a two-byte count and then the
 * coordinates, with all numbers little-endian. Failure tests go through encode_error() and
 * decode_error(), which reduce a result to its display text. The last tests cover the type bytes
 * and iteration without any payload.
 */
#include "types/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "types/byte_helpers.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::hex;
using T = VectorCoordType;

// Success returns a marker that matches no expected error, so an input wrongly accepted shows up
// as a plain text mismatch.
std::string encode_error(const VectorValue& v) {
  auto r = encode_vector_payload(v);
  return r ? "(encoded)" : r.error().display();
}

std::string decode_error(const ByteString& bytes) {
  auto r = decode_vector_payload(bytes);
  return r ? "(decoded)" : r.error().display();
}

TEST(VectorPayload, LayoutsAndRoundTrip) {
  struct Case {
    VectorValue vector;
    const char* bytes;
  };
  // For example, 1.5f has the bits 3FC00000 and is stored as 00 00 C0 3F after the count 01 00.
  // Empty vectors are valid and consist of the four header bytes alone.
  const Case cases[] = {
      {{T::F32, std::vector<float>{1.5f}}, "40 11 0100 0000C03F"},
      {{T::F64, std::vector<double>{-0.0, 2.0}}, "40 12 0200 0000000000000080 0000000000000040"},
      {{T::I8, std::vector<std::int8_t>{-1, 127}}, "40 01 0200 FF 7F"},
      {{T::I16, std::vector<std::int16_t>{-2}}, "40 02 0100 FEFF"},
      {{T::I32, std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min()}}, "40 03 0100 00000080"},
      {{T::I64, std::vector<std::int64_t>{1}}, "40 04 0100 0100000000000000"},
      {{T::F32, std::vector<float>{}}, "40 11 0000"},
      {{T::I8, std::vector<std::int8_t>{}}, "40 01 0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto bytes = encode_vector_payload(c.vector);
    // ASSERT ends the test here, because the bytes may be read only after a success.
    ASSERT_TRUE(bytes) << bytes.error().display();
    // The byte comparison also pins the sign of -0.0, which == on doubles cannot tell from 0.0.
    EXPECT_EQ(*bytes, hex(c.bytes));
    auto back = decode_vector_payload(*bytes);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, c.vector);
  }
}

TEST(VectorPayload, EncodeFailures) {
  // The declared type and the stored element type are separate, so they can disagree; encoding
  // checks that they match.
  EXPECT_EQ(encode_error({T::F32, std::vector<std::int32_t>{1}}),
            "invalid vector value: coord_type does not match vector storage");
  EXPECT_EQ(encode_error({T::I8, std::vector<std::int8_t>(65536)}),
            "invalid vector value: vector length exceeds u16::MAX");
  EXPECT_EQ(encode_error({T::F32, std::vector<float>{1.0f, std::nanf("")}}),
            "non-canonical value: non-finite float in Float32 vector");
  EXPECT_EQ(encode_error({T::F64, std::vector<double>{-std::numeric_limits<double>::infinity()}}),
            "non-canonical value: non-finite float in Float64 vector");

  // 65535 is the largest count two bytes can hold, so it still encodes, with both count bytes FF.
  // One element more is the failure above.
  auto longest = encode_vector_payload({T::I8, std::vector<std::int8_t>(65535, 3)});
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 4u + 65535u);
  EXPECT_EQ((*longest)[2], 0xFF);
  EXPECT_EQ((*longest)[3], 0xFF);
}

TEST(VectorPayload, DecodeFailures) {
  struct Case {
    const char* bytes;
    const char* error;
  };
  // The body must be exactly count times element size, so a surplus byte fails just as a missing
  // one does, even with a count of zero. A header cut short is reported before an unknown type: 40
  // 05 is truncated, while 40 05 0000 names the type. Non-finite floats are refused here too, such
  // as 0000C07F, which is the NaN 7FC00000.
  const Case cases[] = {
      {"", "empty input"},
      {"41 11 0000", "unexpected tag 0x41, expected vector tag"},
      {"40 11 00", "truncated input"},
      {"40 05 0000", "invalid vector value: unknown vector coordinate type 0x05"},
      {"40 05", "truncated input"},
      {"40 01 0200 01", "invalid vector value: invalid i8 payload length"},
      {"40 02 0100 0100 00", "invalid vector value: invalid i16 payload length"},
      {"40 03 0100 010000", "invalid vector value: invalid i32 payload length"},
      {"40 04 0000 00", "invalid vector value: invalid i64 payload length"},
      {"40 11 0200 0000C03F", "invalid vector value: invalid f32 payload length"},
      {"40 12 0100", "invalid vector value: invalid f64 payload length"},
      // The largest count on a short body: refused before anything is reserved.
      {"40 12 FFFF 0000000000000000", "invalid vector value: invalid f64 payload length"},
      {"40 11 0100 0000C07F", "non-canonical encoding: non-finite float in Float32 vector"},
      {"40 12 0100 000000000000F07F", "non-canonical encoding: non-finite float in Float64 vector"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_error(hex(c.bytes)), c.error) << c.bytes;
}

TEST(VectorPayload, CoordinateTypeBytes) {
  const std::pair<T, std::uint8_t> table[] = {{T::I8, 0x01},  {T::I16, 0x02}, {T::I32, 0x03},
                                              {T::I64, 0x04}, {T::F32, 0x11}, {T::F64, 0x12}};
  for (auto [type, byte] : table) {
    EXPECT_EQ(vector_coord_type_byte(type), byte);
    auto back = vector_coord_type_from_byte(byte);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, type);
  }
  // Most of these bytes sit right beside valid ones: 0x05 follows I64, and 0x10 and 0x13 enclose
  // the two float types.
  for (std::uint8_t bad : {0x00, 0x05, 0x10, 0x13, 0xff}) EXPECT_FALSE(vector_coord_type_from_byte(bad));
}

TEST(VectorPayload, CoordinatesIterateWithTheirType) {
  const VectorValue f32{T::F32, std::vector<float>{1.5f, -2.0f}};
  const VectorValue i16{T::I16, std::vector<std::int16_t>{7}};
  EXPECT_EQ(vector_len(f32), 2u);
  // One list collects from both vectors, so a VectorCoord has to carry a float as well as a
  // std::int16_t.
  std::vector<VectorCoord> coords;
  for (VectorCoord c : vector_coords(f32)) coords.push_back(c);
  for (VectorCoord c : vector_coords(i16)) coords.push_back(c);
  EXPECT_EQ(coords, (std::vector<VectorCoord>{1.5f, -2.0f, std::int16_t{7}}));
}

}  // namespace
}  // namespace nuxo::types
