/*
 * Checks the stored form of property values in both directions: encode_property_value must give
 * exactly the expected column value, and decode_property_value must turn it back into an equal
 * value. The remaining tests cover what equality cannot show, such as the sign of zero, and the
 * input each direction refuses. Errors are mostly compared by their displayed text, so a change of
 * wording breaks these tests.
 */
#include "types/codec/property_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "types/byte_helpers.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::hex;
using testing::tagged;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The span does not keep the bytes alive. A temporary vector is fine only when the decoding
// happens within the same full expression.
SqlValueRef blob_ref(const ByteString& bytes) { return SqlValueRef(std::span<const std::uint8_t>(bytes)); }

// Unwraps a parse result while the table is being built. A failure is recorded, but a null value
// is returned so that the table can still be completed; ASSERT macros cannot be used in a function
// that returns a value.
template <class T>
PropertyValue ok(Result<T, ValueError> r) {
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? PropertyValue(std::move(r).value()) : PropertyValue();
}

// The text for a success matches none of the expected errors, so input that decodes by surprise
// fails the comparison.
std::string decode_error(const ByteString& bytes) {
  auto r = decode_property_value(blob_ref(bytes));
  return r ? "(decoded)" : r.error().display();
}

TEST(PropertyCodec, StorageFormOfEachKind) {
  struct Case {
    const char* name;
    PropertyValue value;
    SqlValue stored;
  };
  // Integers, floats and strings use the column's own types, and the other non-null kinds become
  // blobs that start with a tag. In the integer list the count 3 is stored low byte first, and 05
  // is binary 101: the first and third elements are present, while the absent second one still
  // takes eight zero bytes.
  const std::vector<Case> cases = {
      {"null", PropertyValue(), SqlValue()},
      {"true", PropertyValue(true), SqlValue(hex("01"))},
      {"false", PropertyValue(false), SqlValue(hex("00"))},
      {"int min", PropertyValue(std::numeric_limits<std::int64_t>::min()),
       SqlValue(std::numeric_limits<std::int64_t>::min())},
      {"float", PropertyValue(0.1), SqlValue(0.1)},
      {"string with NUL", PropertyValue(std::string("a\0b", 3)), SqlValue(std::string("a\0b", 3))},
      {"empty bytes", PropertyValue(ByteString{}), SqlValue(hex("02"))},
      {"bytes", PropertyValue(hex("DEAD")), SqlValue(hex("02DEAD"))},
      {"date", ok(parse_date("2024-01-31")), SqlValue(tagged(0x10, "2024-01-31"))},
      {"local time", ok(parse_local_time("10:15:30.5")), SqlValue(tagged(0x11, "10:15:30.5"))},
      {"zoned time", ok(parse_zoned_time("10:15:30+01:00")), SqlValue(tagged(0x12, "10:15:30+01:00"))},
      {"local datetime", ok(parse_local_datetime("2024-01-31T10:15:30")),
       SqlValue(tagged(0x13, "2024-01-31T10:15:30"))},
      {"zoned datetime", ok(parse_zoned_datetime("2024-01-31T10:15:30Z")),
       SqlValue(tagged(0x14, "2024-01-31T10:15:30Z"))},
      {"duration", ok(parse_duration("P1M-1DT2H")), SqlValue(tagged(0x15, "P1M-1DT2H"))},
      {"point", PropertyValue(PointValue{4326, Xy{1.0, 2.0}}),
       SqlValue(hex("20 01 01000020 E6100000 000000000000F03F 0000000000000040"))},
      {"int list", PropertyValue(ListValue(ListValue::Int64s{1, std::nullopt, 3})),
       SqlValue(hex("37 03000000 01000000 05 0100000000000000 0000000000000000 0300000000000000"))},
      {"vector", PropertyValue(VectorValue{VectorCoordType::F32, std::vector<float>{1.5f}}),
       SqlValue(hex("40 11 0100 0000C03F"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto encoded = encode_property_value(c.value);
    ASSERT_TRUE(encoded) << encoded.error().display();
    // The stored bytes are compared before decoding, because a round trip alone would not notice
    // both directions changing together.
    EXPECT_EQ(*encoded, c.stored);
    auto decoded = decode_property_value(sql_value_ref(*encoded));
    ASSERT_TRUE(decoded) << decoded.error().display();
    EXPECT_EQ(*decoded, c.value);
  }
}

TEST(PropertyCodec, NegativeZeroKeepsItsSign) {
  auto encoded = encode_property_value(PropertyValue(-0.0));
  ASSERT_TRUE(encoded);
  ASSERT_EQ(encoded->storage_class(), SqlStorageClass::Real);
  // Since -0.0 equals 0.0, a comparison would pass with the sign lost. The check of the storage
  // class comes first because std::get throws when the variant holds another type.
  EXPECT_TRUE(std::signbit(std::get<double>(*encoded)));
}

TEST(PropertyCodec, NonFiniteFloatsDoNotEncode) {
  for (double d : {kInf, -kInf, std::numeric_limits<double>::quiet_NaN()}) {
    auto r = encode_property_value(PropertyValue(d));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), non_canonical_value("non-finite floats are not canonical"));
    EXPECT_EQ(r.error().display(), "non-canonical value: non-finite floats are not canonical");
  }
  // An infinity SQLite holds reads back, but cannot be written again.
  auto decoded = decode_property_value(SqlValueRef(kInf));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, PropertyValue(kInf));
  EXPECT_FALSE(encode_property_value(*decoded));
}

TEST(PropertyCodec, BooleanReadsOnlyItsFirstByte) {
  auto r = decode_property_value(blob_ref(hex("0100")));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, PropertyValue(true));
}

TEST(PropertyCodec, DecodeErrors) {
  struct Case {
    ByteString bytes;
    const char* error;
  };
  // Tags 0x33 and 0x83 give usable result cells but are no property values. C3 opens a two-byte
  // UTF-8 sequence that 28 cannot continue. The vector claims 65535 coordinates of eight bytes,
  // 524280 in all, and has a single byte.
  const std::vector<Case> cases = {
      {{}, "empty input"},
      {hex("03"), "unexpected tag 0x03, expected property tag"},
      {tagged(0x33, R"({"identity":1})"), "unexpected tag 0x33, expected property tag"},
      {hex("83"), "unexpected tag 0x83, expected property tag"},
      {hex("16"), "unexpected tag 0x16, expected property tag"},
      {hex("10 C328"), "invalid UTF-8"},
      {hex("38 01000000 00000000 000000000000F03F 00"),
       "non-canonical encoding: trailing bytes after Float64List"},
      {hex("20 00 20000001 000010E6 3FF0000000000000 4000000000000000"),
       "non-canonical encoding: only little-endian EWKB is canonical"},
      {tagged(0x30, R"([1,{"a":1}])"),
       "invalid list value: maps are not part of the persisted property-value contract"},
      // Counts come from the bytes: a huge one must fail, not allocate.
      {hex("37 FFFFFFFF 00000000"), "truncated input"},
      {hex("40 12 FFFF 00"), "invalid vector value: invalid f64 payload length"},
      {hex("21 01 02000020 E6100000 FFFFFFFF"), "truncated input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(decode_error(c.bytes), c.error);
  }
}

TEST(PropertyCodec, TemporalTextThatDoesNotParse) {
  auto r = decode_property_value(blob_ref(tagged(0x10, "2024-02-30")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CodecErrorKind::InvalidTemporal);
  // A search that may only match at position 0 is a prefix test, which leaves the rest of the
  // message open.
  EXPECT_EQ(r.error().display().rfind("invalid temporal value: ", 0), 0u);
}

TEST(PropertyCodec, ListsKeepValuesNotShape) {
  // A generic list of strings is stored as JSON and reads back as a generic
  // list; an empty typed list likewise keeps its elements only.
  const PropertyValue generic(ListValue(ListValue::Generic{PropertyValue(std::string("a")), PropertyValue()}));
  // The null element must survive: it is written as JSON null after the tag and comes back as a
  // null value in second place.
  auto encoded = encode_property_value(generic);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded, SqlValue(tagged(0x30, R"(["a",null])")));
  auto decoded = decode_property_value(sql_value_ref(*encoded));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, generic);
}

}  // namespace
}  // namespace nuxo::types
