/*
 * Checks how SQL arguments are decoded into typed operands for equality and ordering, and into
 * references to graph entities. A tagged BLOB is one tag byte followed by a payload, and the two
 * operand decoders may sort the same bytes differently: a path is a value for equality but
 * incomparable for ordering. The last two tests call the UTF-8 and decimal helpers directly; their
 * messages come back in the entity reference cases, so a changed wording has to be changed in both
 * places.
 */
#include "core/backends/default/value/runtime_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/value/number_parse.h"
#include "core/backends/default/value/utf8_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using types::SqlValueRef;
using Bytes = std::vector<std::uint8_t>;

// The payload is copied byte for byte without a check, which lets the cases below build empty
// payloads and broken UTF-8.
Bytes tagged(std::uint8_t tag, std::string_view payload) {
  Bytes b{tag};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// The span points into b, so b has to outlive the decode call that reads it.
SqlValueRef blob_ref(const Bytes& b) { return SqlValueRef(std::span<const std::uint8_t>(b)); }

TEST(RuntimeArgs, OneByteBooleansComeBeforeTags) {
  const Bytes one{1}, zero{0}, two_bytes{1, 1}, empty{};
  auto t = decode_equality_operand(blob_ref(one));
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(std::get<bool>(*t), true);
  auto o = decode_ordering_operand(blob_ref(zero));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(std::get<bool>(*o), false);
  // X'0101' is the stored true's tag plus a byte: not a boolean, raw bytes.
  auto pair = decode_equality_operand(blob_ref(two_bytes));
  ASSERT_TRUE(pair.ok());
  // The size is 2 because the leading byte stays part of the raw bytes and isn't stripped as a
  // tag.
  EXPECT_EQ(std::get<EqBytes>(*pair).bytes.size(), 2u);
  // The empty BLOB: bytes for equality, incomparable for ordering.
  EXPECT_TRUE(std::holds_alternative<EqBytes>(*decode_equality_operand(blob_ref(empty))));
  EXPECT_TRUE(std::holds_alternative<OrdIncomparable>(*decode_ordering_operand(blob_ref(empty))));
}

// A path in a list is its marker object: a path for equality, incomparable
// for ordering. The array of its elements is a list.
TEST(RuntimeArgs, PathMarkersArePathsArraysAreLists) {
  const std::string elements = R"([{"identity":1,"labels":[]},{"id":5,"type":"R"},{"identity":2,"labels":[]}])";
  const Bytes path = tagged(0x03, R"({"__nuxo$type":"path","value":)" + elements + "}");
  const Bytes path_elements = tagged(0x03, elements);
  const Bytes list = tagged(0x03, R"([{"identity":1,"labels":[]},5,{"identity":2,"labels":[]}])");
  // Pins the number rule at its edge: 9223372036854775807 is the largest signed 64-bit value and
  // stays an integer, one more becomes a double, 1.0 is a double because of its fraction, and -0
  // is read as an integer.
  const Bytes big = tagged(0x03, "[9223372036854775807, 9223372036854775808, 1.0, -0]");
  EXPECT_TRUE(std::holds_alternative<OrdIncomparable>(*decode_ordering_operand(blob_ref(path))));
  auto p = decode_equality_operand(blob_ref(path));
  ASSERT_TRUE(p.ok());
  // std::get throws on the wrong alternative, so the kind is asserted before the elements are
  // read.
  ASSERT_TRUE(std::holds_alternative<EqPath>(*p));
  EXPECT_EQ(std::get<EqPath>(*p).elements.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<EqJson>(*decode_equality_operand(blob_ref(path_elements))));
  EXPECT_TRUE(std::holds_alternative<OrdList>(*decode_ordering_operand(blob_ref(path_elements))));
  auto l = decode_ordering_operand(blob_ref(list));
  ASSERT_TRUE(l.ok());
  ASSERT_TRUE(std::holds_alternative<OrdList>(*l));
  EXPECT_EQ(std::get<std::int64_t>(std::get<OrdList>(*l).items[1]), 5);
  auto n = decode_ordering_operand(blob_ref(big));
  ASSERT_TRUE(n.ok());
  const auto& items = std::get<OrdList>(*n).items;
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(items[0]));
  EXPECT_TRUE(std::holds_alternative<double>(items[1]));  // beyond 64 signed bits
  EXPECT_TRUE(std::holds_alternative<double>(items[2]));
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(items[3]));
}

TEST(RuntimeArgs, PathElementsAndEntityIdentity) {
  // An element without a usable integer identity doesn't fail the decode: it becomes Other and
  // keeps its place, so four array entries give four elements.
  auto p = decode_equality_operand(
      blob_ref(tagged(0x35, R"([{"identity":"x","id":3,"labels":[]},{"identity":4,"type":"R"},{"labels":[]},7])")));
  ASSERT_TRUE(p.ok());
  const auto& elements = std::get<EqPath>(*p).elements;
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[0].kind, PathElement::Kind::Node);
  EXPECT_EQ(elements[0].id, 3);  // "identity" not an integer: falls back to "id"
  EXPECT_EQ(elements[1].kind, PathElement::Kind::Relationship);
  EXPECT_EQ(elements[2].kind, PathElement::Kind::Other);  // no identity
  EXPECT_EQ(elements[3].kind, PathElement::Kind::Other);
  EXPECT_EQ(elements[3].other, 7);

  auto rel = decode_equality_operand(blob_ref(tagged(0x34, R"({"id":9})")));
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(std::get<EqRelationship>(*rel).id, 9);
  // A lone entity is stricter than a path element: 1.5 is no integer and there is no "id" to fall
  // back to, so the whole decode fails.
  auto missing = decode_equality_operand(blob_ref(tagged(0x33, R"({"identity":1.5})")));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "entity JSON payload is missing identity");
}

TEST(RuntimeArgs, GraphEntityReferences) {
  using Kind = GraphEntityRef::Kind;
  struct Case {
    Bytes blob;
    std::optional<GraphEntityRef> expected;  // none: the call fails with `message`
    std::string message;
  };
  const std::string not_entity(kNotAnEntityMessage);
  // Tags 0x80 and 0x81 carry the id as decimal text, 0x33 and 0x34 carry entity JSON, and 0x03 and
  // 0x32 need the marker key to count as an entity. The message depends on the form: a marked node
  // without an identity is "not an entity", while an empty object under 0x33 is "missing
  // identity".
  const std::vector<Case> cases = {
      {tagged(0x80, "42"), GraphEntityRef{Kind::Node, 42}, ""},
      {tagged(0x33, R"({"identity":42,"labels":[]})"), GraphEntityRef{Kind::Node, 42}, ""},
      {tagged(0x81, "-7"), GraphEntityRef{Kind::Relationship, -7}, ""},
      {tagged(0x34, R"({"id":8})"), GraphEntityRef{Kind::Relationship, 8}, ""},
      {tagged(0x03, R"({"__nuxo$type":"node","identity":5})"), GraphEntityRef{Kind::Node, 5}, ""},
      {tagged(0x32, R"({"__nuxo$type":"relationship","id":6})"), GraphEntityRef{Kind::Relationship, 6}, ""},
      {tagged(0x03, R"({"identity":5})"), std::nullopt, not_entity},
      {tagged(0x03, R"({"__nuxo$type":"node"})"), std::nullopt, not_entity},
      {tagged(0x35, "[]"), std::nullopt, not_entity},
      {tagged(0x80, " 42"), std::nullopt, "invalid digit found in string"},
      {tagged(0x80, ""), std::nullopt, "cannot parse integer from empty string"},
      {tagged(0x80, "\xff"), std::nullopt, "invalid utf-8 sequence of 1 bytes from index 0"},
      {tagged(0x33, "{}"), std::nullopt, "entity JSON payload is missing identity"},
      {Bytes{1}, std::nullopt, not_entity},
      {Bytes{0x10, 0x00}, std::nullopt, not_entity},
      {Bytes{}, std::nullopt, not_entity},
  };
  for (const Case& c : cases) {
    auto r = decode_graph_entity_ref(blob_ref(c.blob));
    if (c.expected) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      // Both sides are optionals, so a result decoded as null would fail here too, not just a
      // wrong kind or id.
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  // SQL NULL is a success holding no reference, a third outcome beside a reference and an error.
  auto null_ref = decode_graph_entity_ref(SqlValueRef());
  ASSERT_TRUE(null_ref.ok());
  EXPECT_FALSE(null_ref->has_value());
  // A bare integer 1 isn't taken for an id; the tag is what tells a node from a relationship.
  for (const SqlValueRef& plain : {SqlValueRef(std::int64_t{1}), SqlValueRef(1.5), SqlValueRef(std::string_view("n"))}) {
    auto r = decode_graph_entity_ref(plain);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, not_entity);
  }
}

TEST(RuntimeArgs, Utf8DecodingMessages) {
  // The index is the byte where the bad sequence starts, and the length counts the bytes that were
  // still valid before the break: E2 82 followed by 'x' gives 2. Input that ends in the middle of
  // a sequence is "incomplete" instead. No message means valid text.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"héllo", std::nullopt},
      {"a\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong lead
      {"ab\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"xy\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2"},
      {"\xC3", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& [bytes, message] : cases) EXPECT_EQ(utf8_error_message(bytes), message) << bytes;
}

TEST(RuntimeArgs, DecimalIdParsing) {
  // The alternative held says whether parsing succeeds. Both 64-bit limits are accepted and one
  // step past either has its own message; a leading plus is allowed, and a lone "-" is an invalid
  // digit, not an empty string.
  const std::vector<std::pair<std::string, std::variant<std::int64_t, std::string>>> cases = {
      {"0", std::int64_t{0}},
      {"+17", std::int64_t{17}},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::string("number too large to fit in target type")},
      {"-9223372036854775809", std::string("number too small to fit in target type")},
      {"", std::string("cannot parse integer from empty string")},
      {"-", std::string("invalid digit found in string")},
      {"1.0", std::string("invalid digit found in string")},
  };
  for (const auto& [text, expected] : cases) {
    auto r = parse_decimal_i64(text);
    if (const auto* v = std::get_if<std::int64_t>(&expected)) {
      ASSERT_TRUE(r.ok()) << text;
      EXPECT_EQ(*r, *v);
    } else {
      ASSERT_FALSE(r.ok()) << text;
      EXPECT_EQ(r.error().message, std::get<std::string>(expected));
    }
  }
}

}  // namespace
}  // namespace nuxo::core
