/*
 * Checks that cypher_order_key turns values into byte strings whose plain byte order is the sort
 * order of the values. key_of_column makes a key straight from a column value, while key_of first
 * encodes a property value into its stored form and then takes the same path. ExactKeys fixes the
 * bytes themselves; the ordering tests pass named keys to expect_ascending, and equality checks
 * cover values that must share a key. The last test covers blobs that give an error instead of a
 * key.
 */
#include "types/cypher_order/cypher_order_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "types/byte_helpers.h"
#include "types/codec/property_codec.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::hex;
using testing::tagged;
using Bytes = std::vector<std::uint8_t>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Uses EXPECT because a gtest ASSERT returns void and cannot stand in a function with a result. On
// failure the test is marked failed and an empty key comes back, so the caller can go on.
Bytes key_of_column(const SqlValue& column) {
  auto key = cypher_order_key(sql_value_ref(column));
  EXPECT_TRUE(key) << (key ? "" : key.error().display());
  return key ? *key : Bytes{};
}

// The key of a value in its stored form.
Bytes key_of(const PropertyValue& value) {
  auto stored = encode_property_value(value);
  EXPECT_TRUE(stored) << (stored ? "" : stored.error().display());
  return stored ? key_of_column(*stored) : Bytes{};
}

// Unwraps a parse result for use inside a chain. A failed parse is reported here and yields a
// default PropertyValue, so the remaining entries are still built.
template <class T>
PropertyValue parsed(Result<T, ValueError> r) {
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? PropertyValue(std::move(r).value()) : PropertyValue();
}

PropertyValue int_list(std::initializer_list<std::optional<std::int64_t>> items) {
  return PropertyValue(ListValue(ListValue::Int64s(items)));
}

std::string hex_of(const Bytes& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Each key must sort strictly before the next, as SQLite compares BLOBs.
void expect_ascending(const std::vector<std::pair<std::string, Bytes>>& chain) {
  for (std::size_t i = 1; i < chain.size(); ++i) {
    EXPECT_LT(chain[i - 1].second, chain[i].second)
        << chain[i - 1].first << " [" << hex_of(chain[i - 1].second) << "] should sort before " << chain[i].first
        << " [" << hex_of(chain[i].second) << "]";
  }
}

TEST(CypherOrderKey, ExactKeys) {
  struct Case {
    const char* name;
    SqlValue column;
    // The expected key as hex. Each text byte follows an 01 and a 00 ends the run, so a zero byte
    // inside a value cannot be taken for the end: ab is 0161 0162 00. A map has its member count
    // first, then the names in sorted order, then the values, whatever the order in the JSON.
    const char* key;
  };
  // A nonzero finite number is 09, a sign byte, a two-byte exponent and a 64-bit significand with
  // its top bit set. The exponent is biased by 1074, as the smallest subnormal is 2^-1074: 1 gives
  // 1074 = 0432, and 12 = 1.5 x 2^3 gives 1077 = 0435. Negative numbers have sign byte 00 and both
  // fields inverted, so -1 holds FBCD and a larger magnitude sorts earlier.
  const std::vector<Case> cases = {
      {"integer 1", SqlValue(std::int64_t{1}), "09 02 0432 8000000000000000"},
      {"double 1.0", SqlValue(1.0), "09 02 0432 8000000000000000"},
      {"integer -1", SqlValue(std::int64_t{-1}), "09 00 FBCD 7FFFFFFFFFFFFFFF"},
      {"zero", SqlValue(std::int64_t{0}), "09 01"},
      {"negative zero", SqlValue(-0.0), "09 01"},
      {"smallest subnormal", SqlValue(std::numeric_limits<double>::denorm_min()), "09 02 0000 8000000000000000"},
      {"infinity", SqlValue(kInf), "09 02 FFFFFFFFFFFFFFFFFFFF"},
      {"minus infinity", SqlValue(-kInf), "09 00 00000000000000000000"},
      {"string ab", SqlValue(std::string("ab")), "07 0161 0162 00"},
      {"null", SqlValue(), "0B"},
      {"NaN marker", SqlValue(hex("83")), "0A"},
      {"empty blob", SqlValue(Bytes{}), "06 00"},
      {"false", SqlValue(hex("00")), "08 00"},
      {"bytes", SqlValue(hex("02 00FF")), "06 41 0100 01FF 00"},
      {"map", SqlValue(tagged(0x32, R"({"b":true,"a":null})")), "01 0000000000000002 0161 00 0162 00 0B 0801"},
      {"node", SqlValue(tagged(0x33, R"({"id":12,"labels":[]})")), "02 02 0435 C000000000000000"},
      {"path reference", SqlValue(tagged(0x82, "12:0")), "05 02 0435 C000000000000000"},
      {"unparsable reference", SqlValue(tagged(0x80, "x")), "02 0178 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex_of(key_of_column(c.column)), hex_of(hex(c.key)));
  }
}

TEST(CypherOrderKey, AscendingAcrossKinds) {
  // The leading byte of a key ranks its kind, from 01 for maps to 0B for null, so kinds are
  // settled before content is compared. Integers and floats share 09 and mix by value: 0.5 falls
  // between 0 and 1. NaN has its own kind 0A, after +infinity.
  expect_ascending({
      {"empty map", key_of_column(SqlValue(tagged(0x03, "{}")))},
      {"node 5", key_of_column(SqlValue(tagged(0x33, R"({"identity":5,"labels":["A"]})")))},
      {"relationship", key_of_column(SqlValue(tagged(0x34, R"({"identity":1,"type":"R"})")))},
      {"list [1]", key_of(int_list({1}))},
      {"path", key_of_column(SqlValue(tagged(0x35, R"([{"identity":1,"labels":[]}])")))},
      {"date", key_of(parsed(parse_date("2024-01-31")))},
      {"duration", key_of(parsed(parse_duration("P1D")))},
      {"point", key_of(PropertyValue(PointValue{4326, Xy{1.0, 2.0}}))},
      {"\"a\"", key_of(PropertyValue(std::string("a")))},
      {"false", key_of(PropertyValue(false))},
      {"true", key_of(PropertyValue(true))},
      {"-1", key_of(PropertyValue(std::int64_t{-1}))},
      {"0", key_of(PropertyValue(std::int64_t{0}))},
      {"0.5", key_of(PropertyValue(0.5))},
      {"1", key_of(PropertyValue(std::int64_t{1}))},
      {"2^63", key_of(PropertyValue(9223372036854775808.0))},
      {"+infinity", key_of_column(SqlValue(kInf))},
      {"NaN", key_of_column(SqlValue(hex("83")))},
      {"null", key_of(PropertyValue())},
  });
}

TEST(CypherOrderKey, NumbersInOrder) {
  const double min_normal = std::numeric_limits<double>::min();
  const double denorm = std::numeric_limits<double>::denorm_min();
  const std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
  const std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
  auto i = [](std::int64_t v) { return key_of_column(SqlValue(v)); };
  auto d = [](double v) { return key_of_column(SqlValue(v)); };
  // Some neighbours stay apart only if integers keep their full 64 bits. 2^53 + 1 has no double of
  // its own; its significand is 8000000000000400 against 8000000000000000 for 2^53. INT64_MAX
  // would likewise round up to 2^63 as a double.
  expect_ascending({
      {"-inf", d(-kInf)},
      {"-1e308", d(-1e308)},
      {"-2^63 - 2048", d(-9223372036854777856.0)},
      {"INT64_MIN", i(i64_min)},
      {"INT64_MIN + 1", i(i64_min + 1)},
      {"-1.5", d(-1.5)},
      {"-1", i(-1)},
      {"-min normal", d(-min_normal)},
      {"-subnormal", d(-denorm)},
      {"0", i(0)},
      {"subnormal", d(denorm)},
      {"3 subnormals", d(3 * denorm)},
      {"min normal", d(min_normal)},
      {"0.5", d(0.5)},
      {"1", i(1)},
      {"1.5", d(1.5)},
      {"2^53", d(9007199254740992.0)},
      {"2^53 + 1", i(9007199254740993)},
      {"INT64_MAX", i(i64_max)},
      {"2^63", d(9223372036854775808.0)},
      {"1e308", d(1e308)},
      {"+inf", d(kInf)},
  });
  EXPECT_EQ(i(3), d(3.0));
  EXPECT_EQ(i(i64_min), d(-9223372036854775808.0));
  // The integer -0 is plain 0, while the double has a sign bit that must not reach the key.
  EXPECT_EQ(i(-0), d(-0.0));
}

TEST(CypherOrderKey, WithinKinds) {
  auto s = [](const char* text) { return key_of(PropertyValue(std::string(text))); };
  // A prefix sorts first because its 00 terminator is met where the longer string has 01: "a" is
  // 07 0161 00 and "ab" is 07 0161 0162 00.
  expect_ascending({{"\"\"", s("")}, {"\"a\"", s("a")}, {"\"ab\"", s("ab")}, {"\"b\"", s("b")}});
  // Lists compare element by element and length matters only after a common prefix, so [1,2,0]
  // precedes [1,3]. [null] comes last because null ranks above numbers.
  expect_ascending({
      {"[]", key_of(int_list({}))},
      {"[1]", key_of(int_list({1}))},
      {"[1,2]", key_of(int_list({1, 2}))},
      {"[1,2,0]", key_of(int_list({1, 2, 0}))},
      {"[1,3]", key_of(int_list({1, 3}))},
      {"[null]", key_of(int_list({std::nullopt}))},
  });
  // A list sorts the same whatever its stored shape.
  EXPECT_EQ(key_of(int_list({1, 2})), key_of_column(SqlValue(tagged(0x30, "[1,2.0]"))));
  EXPECT_EQ(key_of(int_list({1, 2})), key_of_column(SqlValue(tagged(0x03, "[1,2]"))));

  // Same instant: the earlier local time first; then later instants.
  expect_ascending({
      {"10:00+05:00", key_of(parsed(parse_zoned_datetime("2024-01-01T10:00:00+05:00")))},
      {"05:30Z", key_of(parsed(parse_zoned_datetime("2024-01-01T05:30:00Z")))},
      {"06:30+01:00", key_of(parsed(parse_zoned_datetime("2024-01-01T06:30:00+01:00")))},
      {"00:00-06:00 next day", key_of(parsed(parse_zoned_datetime("2024-01-01T00:00:00-06:00")))},
  });
  // The UTC time wraps within a day: 23:00-02:00 is 25:00 in UTC, taken as 01:00, and so precedes
  // 02:00Z. For equal instants the earlier local time again goes first.
  expect_ascending({
      {"23:00-02:00 (01:00Z)", key_of(parsed(parse_zoned_time("23:00:00-02:00")))},
      {"02:00Z", key_of(parsed(parse_zoned_time("02:00:00Z")))},
      {"03:00+01:00 (02:00Z)", key_of(parsed(parse_zoned_time("03:00:00+01:00")))},
  });
  expect_ascending({
      {"date 1969-12-31", key_of(parsed(parse_date("1969-12-31")))},
      {"date 1970-01-01", key_of(parsed(parse_date("1970-01-01")))},
      {"local datetime", key_of(parsed(parse_local_datetime("1970-01-01T00:00:00")))},
  });

  // References and entity JSON of one id share a key.
  EXPECT_EQ(key_of_column(SqlValue(tagged(0x80, "12"))),
            key_of_column(SqlValue(tagged(0x33, R"({"identity":12,"labels":["A"]})"))));
  // Maps: fewer members first, then names, then values.
  expect_ascending({
      {"{z:1}", key_of_column(SqlValue(tagged(0x03, R"({"z":1})")))},
      {"{a:2,b:0}", key_of_column(SqlValue(tagged(0x03, R"({"a":2,"b":0})")))},
      {"{a:1,c:0}", key_of_column(SqlValue(tagged(0x03, R"({"a":1,"c":0})")))},
      {"{a:2,c:0}", key_of_column(SqlValue(tagged(0x03, R"({"a":2,"c":0})")))},
  });
  // Vectors by count, then coordinates; F32 widened so 1.5f equals 1.5.
  const Bytes f32 = key_of(PropertyValue(VectorValue{VectorCoordType::F32, std::vector<float>{1.5f}}));
  const Bytes f64 = key_of(PropertyValue(VectorValue{VectorCoordType::F64, std::vector<double>{1.5}}));
  EXPECT_EQ(f32, f64);
  // The count decides first: two coordinates of -1 follow the single 1.5 although -1 is smaller.
  EXPECT_LT(f64, key_of(PropertyValue(VectorValue{VectorCoordType::I8, std::vector<std::int8_t>{-1, -1}})));
}

TEST(CypherOrderKey, BlobsThatAreNotPropertyValues) {
  // Plain JSON text stored without a tag still gets the key of its value.
  EXPECT_EQ(key_of_column(SqlValue(tagged('[', "1,2]"))), key_of(int_list({1, 2})));

  struct Case {
    const char* name;
    Bytes blob;
    SortKeyErrorKind kind;
    std::string display;
  };
  // An empty display means that only the kind is checked, so the wording of that parse message is
  // left open. The last case nests 100000 arrays and must come back as an error at the limit of
  // 1000 levels.
  const std::vector<Case> cases = {
      {"runtime JSON that does not parse", tagged(0x03, "nope"), SortKeyErrorKind::Json, ""},
      {"runtime JSON not UTF-8", hex("32 FF"), SortKeyErrorKind::InvalidUtf8, "invalid UTF-8"},
      {"unknown tag", hex("16 00"), SortKeyErrorKind::Decode, "unexpected tag 0x16, expected property tag"},
      {"broken list", hex("37 FFFFFFFF"), SortKeyErrorKind::Decode, "truncated input"},
      {"too deep", tagged(0x03, std::string(100000, '[') + std::string(100000, ']')), SortKeyErrorKind::Json,
       "JSON nesting exceeds 1000 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = cypher_order_key(SqlValueRef(std::span<const std::uint8_t>(c.blob)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    if (!c.display.empty()) {
      EXPECT_EQ(r.error().display(), c.display);
    }
  }

  // The NaN coordinate goes to property_order_key directly, without the encoding step in key_of,
  // so the Encode error comes from the key function itself.
  const PropertyValue bad_point(PointValue{0, Xy{std::nan(""), 0.0}});
  auto r = property_order_key(property_value_ref(bad_point));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SortKeyErrorKind::Encode);
}

}  // namespace
}  // namespace nuxo::types
