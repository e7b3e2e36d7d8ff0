/*
 * Checks the binary payload of list values in both directions, and the element views over a list.
 * Bool, Int64 and Float64 lists have tags 36 to 38 and a binary layout, while generic and string
 * lists have tags 30 and 31 followed by JSON text. encode_ok, encode_error and decode_error reduce
 * a result to bytes or a message, so that cases can be rows in a table. Encoding is stricter than
 * decoding for NaN, and both sides enforce the same nesting limit.
 */
#include "types/list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "types/byte_helpers.h"
#include "types/utf8.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::hex;
using testing::tagged;
using std::nullopt;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ByteString encode_ok(const ListValue& list) {
  auto r = encode_list_payload(list);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? *r : ByteString{};
}

// An unexpected success becomes the text (decoded), so that it fails the comparison with the
// expected message instead of reading an error that is not there.
std::string decode_error(const ByteString& bytes) {
  auto r = decode_list_payload(bytes);
  if (r) return "(decoded)";
  return r.error().display();
}

std::string encode_error(const ListValue& list) {
  auto r = encode_list_payload(list);
  if (r) return "(encoded)";
  return r.error().display();
}

TEST(ListPayload, TypedListLayoutsAndRoundTrip) {
  struct Case {
    ListValue list;
    const char* bytes;
  };
  // The layout is the tag, a little-endian 32-bit element count, a 32-bit null count, a validity
  // bitmap if there are nulls, then the values. Bits count from the lowest: 1, null, 3 has bitmap
  // 05, binary 101. Booleans are stored as a bitmap too, so in the nine-element list elements 0
  // and 8 give 01 01.
  const Case cases[] = {
      // Nulls get a validity bitmap and a zero slot.
      {ListValue::Int64s{1, nullopt, 3},
       "37 03000000 01000000 05 0100000000000000 0000000000000000 0300000000000000"},
      {ListValue::Int64s{-1}, "37 01000000 00000000 FFFFFFFFFFFFFFFF"},
      // Nine booleans: no validity bitmap, a two-byte value bitmap.
      {ListValue::Bools{true, false, false, false, false, false, false, false, true},
       "36 09000000 00000000 01 01"},
      {ListValue::Bools{nullopt, true, nullopt}, "36 03000000 02000000 02 02"},
      {ListValue::Float64s{1.5, nullopt, -0.0},
       "38 03000000 01000000 05 000000000000F83F 0000000000000000 0000000000000080"},
      {ListValue::Bools{}, "36 00000000 00000000"},
      {ListValue::Int64s{}, "37 00000000 00000000"},
      {ListValue::Float64s{}, "38 00000000 00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(encode_ok(c.list), hex(c.bytes));
    auto back = decode_list_payload(hex(c.bytes));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, c.list);
  }
  const ByteString int_list = encode_ok(ListValue::Int64s{1, nullopt, 3});
  // 1 tag byte, 8 for the two counts, 1 for the bitmap and 3 x 8 for the slots, the null's slot
  // included.
  EXPECT_EQ(int_list.size(), 34u);
  // Equality treats -0.0 and 0.0 alike, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(*std::get<ListValue::Float64s>(*decode_list_payload(
      hex("38 01000000 00000000 0000000000000080")))[0]));
}

TEST(ListPayload, TypedListDecodeFailures) {
  struct Case {
    const char* bytes;
    const char* error;
  };
  // The length needed must not be worked out in 32 bits: count 0x20000000 times 8 is 2^32, which
  // would wrap to 0 and make the empty rest look complete. Eight booleans with a null need two
  // bitmap bytes, so the single FF is too short.
  const Case cases[] = {
      {"", "empty input"},
      {"37 03000000 000000", "truncated input"},
      {"38 01000000 00000000 000000000000F8", "truncated input"},
      {"38 01000000 00000000 000000000000F83F 00", "non-canonical encoding: trailing bytes after Float64List"},
      {"37 00000000 00000000 00", "non-canonical encoding: trailing bytes after Int64List"},
      {"36 01000000 00000000 01 01", "non-canonical encoding: trailing bytes after BoolList"},
      // Nulls promised, validity bitmap missing.
      {"36 08000000 01000000 FF", "truncated input"},
      // Counts from the header never drive an allocation beyond the input.
      {"37 FFFFFFFF 00000000 0100000000000000", "truncated input"},
      {"38 FFFFFFFF FFFFFFFF", "truncated input"},
      {"36 FFFFFFFF FFFFFFFF 00", "truncated input"},
      {"37 00000020 00000000", "truncated input"},  // 8 x n passes 2^32
      {"35 00", "unexpected tag 0x35, expected list tag"},
      {"40 11 0000", "unexpected tag 0x40, expected list tag"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_error(hex(c.bytes)), c.error) << c.bytes;
}

TEST(ListPayload, TypedListReadsWhatTheHeaderSays) {
  // The null count is not checked against the bitmap: the bitmap decides.
  auto r = decode_list_payload(hex("37 02000000 07000000 02 0500000000000000 0600000000000000"));
  ASSERT_TRUE(r);
  // The header claims 7 nulls in 2 elements, but bitmap 02 marks only element 1 as present. The 5
  // stored in slot 0 is ignored and the 6 is kept.
  EXPECT_EQ(*r, ListValue(ListValue::Int64s{nullopt, 6}));
  // A stored NaN slot decodes; only the encoder refuses it.
  auto nan = decode_list_payload(hex("38 01000000 00000000 000000000000F87F"));
  ASSERT_TRUE(nan);
  // NaN is unequal to itself, so comparing whole lists would fail here.
  EXPECT_TRUE(std::isnan(*std::get<ListValue::Float64s>(*nan)[0]));
  EXPECT_EQ(encode_error(ListValue::Float64s{1.0, kNaN}),
            "non-canonical value: non-finite float in Float64 list");
  EXPECT_EQ(encode_error(ListValue::Float64s{nullopt, -kInf}),
            "non-canonical value: non-finite float in Float64 list");
}

TEST(ListPayload, GenericListIsCompactJson) {
  const ListValue list = ListValue::Generic{std::int64_t{1}, 2.5, std::string("x"), PropertyValue(), true,
                                            ListValue(ListValue::Generic{std::int64_t{1}})};
  const ByteString bytes = encode_ok(list);
  EXPECT_EQ(bytes, tagged(0x30, R"([1,2.5,"x",null,true,[1]])"));
  auto back = decode_list_payload(bytes);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, list);
}

TEST(ListPayload, GenericListKeepsFloatsAndIntegersApart) {
  const ListValue list = ListValue::Generic{3.0, -0.0, 1e20, std::int64_t{3},
                                            std::numeric_limits<std::int64_t>::min()};
  const ByteString bytes = encode_ok(list);
  // The .0 on whole floats is what tells 3.0 from 3 when the text is read back.
  EXPECT_EQ(bytes, tagged(0x30, "[3.0,-0.0,100000000000000000000.0,3,-9223372036854775808]"));
  auto back = decode_list_payload(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, list);
  EXPECT_TRUE(std::signbit(std::get<double>(std::get<ListValue::Generic>(*back)[1])));

  // Numbers written by others: integers that fit are Integer, the rest Float.
  auto other = decode_list_payload(tagged(0x30, "[9223372036854775807,9223372036854775808,1e2,-0]"));
  // 2^63 is one past the largest Int64 and becomes Float. 1e2 is Float because of its exponent
  // form, although its value is whole, and -0 is Integer 0 without a sign.
  ASSERT_TRUE(other) << other.error().display();
  EXPECT_EQ(*other, ListValue(ListValue::Generic{std::int64_t{9223372036854775807}, 9223372036854775808.0, 100.0,
                                                 std::int64_t{0}}));
}

TEST(ListPayload, TypedListsInsideGenericListsComeBackGeneric) {
  const ListValue list = ListValue::Generic{ListValue(ListValue::Int64s{1, nullopt}),
                                            ListValue(ListValue::Strings{"a"})};
  const ByteString bytes = encode_ok(list);
  EXPECT_EQ(bytes, tagged(0x30, R"([[1,null],["a"]])"));
  auto back = decode_list_payload(bytes);
  ASSERT_TRUE(back);
  // The JSON text does not carry the element type of an inner list, so Int64s and Strings both
  // return as Generic with the same elements.
  EXPECT_EQ(*back, ListValue(ListValue::Generic{ListValue(ListValue::Generic{std::int64_t{1}, PropertyValue()}),
                                                ListValue(ListValue::Generic{std::string("a")})}));
}

TEST(ListPayload, GenericListEncodeFailures) {
  struct Case {
    ListValue list;
    const char* error;
  };
  const char* kNotJson = "invalid list value: generic JSON-backed lists only support JSON-compatible property values";
  // Elements are judged in order, so a point before a NaN gives the kind error and not the float
  // error. An empty vector is refused too, since its kind is what counts. An infinity inside a
  // nested Float64 list gets the wording for generic lists, not the one used when such a list is
  // encoded by itself.
  const Case cases[] = {
      {ListValue::Generic{std::int64_t{1}, DateValue{}}, kNotJson},
      {ListValue::Generic{ByteString{1}}, kNotJson},
      {ListValue::Generic{VectorValue{VectorCoordType::I8, std::vector<std::int8_t>{}}}, kNotJson},
      {ListValue::Generic{kNaN}, "non-canonical value: non-finite floats are not canonical"},
      // At depth, also inside a nested float list.
      {ListValue::Generic{ListValue(ListValue::Float64s{1.0, kInf})},
       "non-canonical value: non-finite floats are not canonical"},
      // The first failing element decides.
      {ListValue::Generic{PointValue{0, Xy{0, 0}}, kNaN}, kNotJson},
      // Text that cannot be written as JSON would never read back.
      {ListValue::Generic{std::string("\xff")}, "invalid list value: failed to encode generic list"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_error(c.list), c.error);
}

TEST(ListPayload, GenericListDecodeFailures) {
  struct Case {
    const char* json;
    const char* error;  // a prefix for reader messages
  };
  // The whole text must parse before its shape is judged, so an object with a wrong closing
  // bracket is a syntax error and not a missing array. 1e400 is reported the same way, being too
  // large for a double.
  const Case cases[] = {
      {R"({"a":1})", "invalid list value: generic list payload must be a JSON array"},
      {"5", "invalid list value: generic list payload must be a JSON array"},
      {R"([{"a":1}])", "invalid list value: maps are not part of the persisted property-value contract"},
      {R"([1,[2,{}]])", "invalid list value: maps are not part of the persisted property-value contract"},
      // Syntax errors anywhere win over the shape of what came before.
      {R"({"a":1)", "invalid JSON: "},
      {R"([{"a":1})", "invalid JSON: "},
      {"", "invalid JSON: "},
      {"[1] [2]", "invalid JSON: "},
      {"[1,]", "invalid JSON: "},
      {"[\"\xff\"]", "invalid JSON: "},
      {"[1e400]", "invalid JSON: "},
  };
  for (const Case& c : cases) {
    const std::string error = decode_error(tagged(0x30, c.json));
    // rfind with start 0 can match only at the front, which makes this a prefix test.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.json << " gave " << error;
    EXPECT_TRUE(is_valid_utf8(error)) << error;  // the reader may quote the bad byte
  }
}

TEST(ListPayload, StringList) {
  const ListValue list = ListValue::Strings{"a", nullopt};
  EXPECT_EQ(encode_ok(list), tagged(0x31, R"(["a",null])"));

  const ListValue escaped = ListValue::Strings{"q\"\\\x1f\n", "caf\xc3\xa9", ""};
  const ByteString bytes = encode_ok(escaped);
  EXPECT_EQ(bytes, tagged(0x31, "[\"q\\\"\\\\\\u001F\\n\",\"caf\xc3\xa9\",\"\"]"));
  auto back = decode_list_payload(bytes);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, escaped);
  EXPECT_EQ(back->shape(), ListShape::String);

  EXPECT_EQ(encode_error(ListValue::Strings{"ok", "\xc0\xaf"}), "invalid list value: failed to encode string list");
  // Well-formed JSON of the wrong shape, such as [1], is reported as invalid JSON here, unlike tag
  // 30, which has a message of its own for a payload that is not an array.
  for (const char* json : {"[1]", R"(["a",["b"]])", R"({"a":"b"})", R"("a")", "[true]", R"(["a")", ""}) {
    const std::string error = decode_error(tagged(0x31, json));
    EXPECT_EQ(error.rfind("invalid JSON: ", 0), 0u) << json << " gave " << error;
  }
}

// Depth counts the innermost empty list: depth 1 is [] and depth 3 is [[[]]]. The loop builds from
// the inside out, each step moving the previous list into a new one.
ListValue nested_generic(std::size_t depth) {
  ListValue list = ListValue::Generic{};
  for (std::size_t i = 1; i < depth; ++i) list = ListValue::Generic{PropertyValue(std::move(list))};
  return list;
}

TEST(ListPayload, NestingIsBoundedOnBothSides) {
  const ByteString deepest = encode_ok(nested_generic(kMaxListDepth));
  auto back = decode_list_payload(deepest);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, nested_generic(kMaxListDepth));

  const char* too_deep = "invalid list value: list nesting exceeds 1000 levels";
  EXPECT_EQ(encode_error(nested_generic(kMaxListDepth + 1)), too_deep);
  const std::string json = std::string(kMaxListDepth + 1, '[') + std::string(kMaxListDepth + 1, ']');
  EXPECT_EQ(decode_error(tagged(0x30, json)), too_deep);
  // A huge run of brackets is refused without recursion.
  const std::string error = decode_error(tagged(0x30, std::string(1 << 20, '[')));
  // 2^20 opening brackets go far past the depth limit, yet the error is about syntax, since the
  // text also never closes them.
  EXPECT_EQ(error.rfind("invalid JSON: ", 0), 0u) << error;
}

TEST(ListPayload, ElementsAreViewsInOrder) {
  const ListValue strings = ListValue::Strings{"a", nullopt};
  const ListValue bools = ListValue::Bools{false, nullopt};
  const ListValue floats = ListValue::Float64s{nullopt, 0.5};
  // A date may sit in a generic list in memory, though encoding such a list fails.
  const ListValue generic = ListValue::Generic{std::int64_t{4}, DateValue{}};

  std::vector<PropertyKind> kinds;
  for (const ListValue* list : {&strings, &bools, &floats, &generic}) {
    for (PropertyValueRef e : list_elements(*list)) kinds.push_back(e.kind());
  }
  using K = PropertyKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::String, K::Null, K::Bool, K::Null, K::Null, K::Float, K::Integer, K::Date}));
  // Comparing addresses shows that elements point into the list and are not copies, so a list must
  // outlive the references taken from it.
  EXPECT_EQ(std::get<std::string_view>(list_element(strings, 0)).data(),
            std::get<ListValue::Strings>(strings)[0]->data());
  EXPECT_EQ(std::get<double>(list_element(floats, 1)), 0.5);
  EXPECT_EQ(std::get<const DateValue*>(list_element(generic, 1)),
            &std::get<DateValue>(std::get<ListValue::Generic>(generic)[1]));
}

}  // namespace
}  // namespace nuxo::types
