/*
 * Checks how stored column values turn into result cells and how type markers are removed from
 * JSON text. The cell tests flatten a cell with describe, so one string compares both kind and
 * payload. Some cells borrow their text from the column, so the column bytes must outlive the
 * cell. The JSON tests cover which objects count as marked entities, then compare the stripping
 * functions with a plain writer over the parsed tree, including nesting limits and failures.
 */
#include "types/cell/cell_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/byte_helpers.h"
#include "types/cell/entity_json.h"
#include "types/codec/runtime_format.h"
#include "types/json_writer.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::hex;
using testing::tagged;
using Bytes = std::vector<std::uint8_t>;

// A cell written as one text: its kind number, then its payload.
std::string describe(const CellValue& cell) {
  // The prefix is the numeric value of the enumerator, so reordering CellKind changes the expected
  // strings. An integer cell holding 7 reads 2:7.
  const std::string kind = std::to_string(static_cast<int>(cell.kind)) + ":";
  switch (cell.kind) {
    case CellKind::Null: return kind;
    case CellKind::Bool: return kind + (cell.boolean ? "true" : "false");
    case CellKind::Integer: return kind + std::to_string(cell.integer);
    // NaN gets a fixed word because the text std::to_string gives for it can differ between
    // platforms. Other values have six decimals, so 0.5 reads 0.500000.
    case CellKind::Float: return kind + (std::isnan(cell.real) ? "NaN" : std::to_string(cell.real));
    default: return kind + std::string(cell.text());
  }
}

TEST(ResultCell, ConversionOfColumnValues) {
  struct Case {
    const char* name;
    SqlValue column;
    std::string cell;
  };
  // Marked JSON is written anew as kind 7 with its keys sorted, so elementId comes before
  // identity. Unmarked JSON stays kind 5 in its stored order. Bytes that do not decode still give
  // a cell: the float list with NaN comes back as its whole blob, tag included, 1 + 4 + 4 + 8 = 17
  // bytes. Its expected string states that length because the zero bytes would otherwise end it
  // early.
  const std::vector<Case> cases = {
      {"null", SqlValue(), "0:"},
      {"integer", SqlValue(std::int64_t{7}), "2:7"},
      {"real", SqlValue(0.5), "3:0.500000"},
      {"text that looks like JSON", SqlValue(std::string(R"({"a":1})")), R"(4:{"a":1})"},
      {"NaN marker", SqlValue(hex("83")), "3:NaN"},
      {"true", SqlValue(hex("01")), "1:true"},
      {"false", SqlValue(hex("00")), "1:false"},
      {"date", SqlValue(tagged(0x10, "2024-01-31")), "6:2024-01-31"},
      {"bytes", SqlValue(hex("02ABCD")), "6:0xABCD"},
      {"generic list", SqlValue(tagged(0x30, R"([1,"a"])")), R"(7:[1,"a"])"},
      {"point", SqlValue(hex("20 01 01000020 E6100000 000000000000F03F 0000000000000040")),
       R"(7:{"coordinates":[1.0,2.0],"type":"Point"})"},
      {"node with marker",
       SqlValue(tagged(0x33, R"({"__nuxo$type":"node","identity":1,"labels":["A"],"properties":{},"elementId":"1"})")),
       R"(7:{"elementId":"1","identity":1,"labels":["A"],"properties":{}})"},
      {"node without marker keeps its member order",
       SqlValue(tagged(0x33, R"({"identity":1,"elementId":"1"})")), R"(5:{"identity":1,"elementId":"1"})"},
      // JSON with no marker to strip is read in place, not copied.
      {"run-time list", SqlValue(tagged(0x03, "[1,[2]]")), "5:[1,[2]]"},
      {"markers at any depth",
       SqlValue(tagged(0x35, R"([{"__nuxo$type":"node","id":1,"p":{"__nuxo$type":"x"}},[{"__nuxo$type":2}]])")),
       R"(7:[{"id":1,"p":{}},[{}]])"},
      // A path in a list is its marker object; the host sees its elements.
      {"path in a list",
       SqlValue(tagged(0x03, R"([1,{"value":[{"__nuxo$type":"node","identity":1}],"__nuxo$type":"path"},)"
                             R"({"__nuxo$type":"path","value":2},{"__nuxo$type":"paths","value":[]}])")),
       R"(7:[1,[{"identity":1}],{"value":2},{"value":[]}])"},
      {"marker text in a value that does not parse", SqlValue(tagged(0x03, R"({"__nuxo$type":)")),
       R"(7:{"__nuxo$type":)"},
      {"quoted string", SqlValue(tagged(0x03, R"("abc")")), "6:abc"},
      {"escapes stay", SqlValue(tagged(0x03, R"("a\"b")")), R"(6:a\"b)"},
      {"number", SqlValue(tagged(0x03, "42")), "6:42"},
      {"padded true", SqlValue(tagged(0x03, " true ")), "1:true"},
      {"lone quote", SqlValue(tagged(0x03, "\"")), "6:\""},
      {"node reference", SqlValue(tagged(0x80, "12")), "4:\x80" "12"},
      {"empty blob", SqlValue(Bytes{}), "4:"},
      {"NaN in a float list", SqlValue(hex("38 01000000 00000000 000000000000F87F")),
       "4:" + std::string("\x38\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\xF8\x7F", 17)},
      {"temporal text that does not parse", SqlValue(tagged(0x10, "2024-02-30")), "6:2024-02-30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference is taken from the column inside the case, which lives as long as the table, so
    // borrowed text is still valid when describe reads it.
    EXPECT_EQ(describe(render_value_cell(sql_value_ref(c.column))), c.cell);
  }
}

TEST(ResultCell, NanHasTheQuietBitPattern) {
  // The byte after the tag must have no effect on the result.
  const Bytes blob = hex("83 FF");
  const CellValue cell = render_value_cell(SqlValueRef(std::span<const std::uint8_t>(blob)));
  ASSERT_EQ(cell.kind, CellKind::Float);
  // NaN compares unequal even to itself, so the test looks at the bits instead of the value.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(cell.real), 0x7FF8000000000000ULL);
}

TEST(ResultCell, BorrowedTextPointsIntoTheColumn) {
  const Bytes blob = tagged(0x81, " [1] ");
  const CellValue ref = render_value_cell(SqlValueRef(std::span<const std::uint8_t>(blob)));
  ASSERT_EQ(ref.kind, CellKind::BorrowedText);
  // The text starts at the first byte of the blob, so the tag is part of it and the spaces are not
  // trimmed. The casts to void pointers are needed because the two sides have different character
  // types.
  EXPECT_EQ(static_cast<const void*>(ref.text().data()), static_cast<const void*>(blob.data()));

  // The point tag 0x20 is a space: a broken point whose bytes read "[]"
  // falls back to borrowed JSON over the trimmed bytes.
  const Bytes raw = hex("20 5B5D 20");
  const CellValue json = render_value_cell(SqlValueRef(std::span<const std::uint8_t>(raw)));
  ASSERT_EQ(describe(json), "5:[]");
  EXPECT_EQ(static_cast<const void*>(json.text().data()), static_cast<const void*>(raw.data() + 1));
}

TEST(EntityJson, RecognisesMarkedEntities) {
  struct Case {
    const char* json;
    bool node;
    bool relationship;
  };
  // An entity needs the right marker text and an integer in identity or id. The string "5" in
  // identity does not count, but the id beside it still does. The value 18446744073709551615 is
  // refused because it does not fit a signed 64-bit integer, and an array is not an entity even if
  // its element is.
  const std::vector<Case> cases = {
      {R"({"__nuxo$type":"node"})", false, false},
      {R"({"__nuxo$type":"node","id":5})", true, false},
      {R"({"__nuxo$type":"node","identity":"5","id":5})", true, false},
      {R"({"__nuxo$type":"relationship","identity":3})", false, true},
      {R"({"__nuxo$type":"node","identity":1.5})", false, false},
      {R"({"__nuxo$type":"node","identity":18446744073709551615})", false, false},
      {R"({"__nuxo$type":1,"identity":1})", false, false},
      {R"({"identity":1})", false, false},
      {R"([{"__nuxo$type":"node","identity":1}])", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto value = nlohmann::json::parse(c.json);
    EXPECT_EQ(is_node_entity_json(value), c.node);
    EXPECT_EQ(is_relationship_entity_json(value), c.relationship);
  }
}

TEST(EntityJson, TrimAndDeepText) {
  EXPECT_EQ(trim_json_whitespace("\t\r\n x y \n"), "x y");
  EXPECT_EQ(trim_json_whitespace(" \t"), "");
  EXPECT_EQ(trim_json_whitespace("\v1"), "\v1");  // not JSON white space

  // Text nested beyond the walker's bound is kept, not recursed into.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(strip_type_markers(deep).has_value());
  // Depth equal to the constant is well inside the bound. The exact edge is tested further down,
  // where one more level still passes and two more fail.
  const std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(strip_type_markers(ok).has_value());
  // Keys come out sorted, 1e2 is rewritten as 100.0, and the largest unsigned 64-bit number keeps
  // all its digits. The fallback "?" turns a failure into a plain mismatch.
  EXPECT_EQ(strip_type_markers(R"({"b":1e2,"a":18446744073709551615})").value_or("?"),
            R"({"a":18446744073709551615,"b":100.0})");
  // The number overflows a double, and that refuses the whole text instead of yielding an
  // infinity.
  EXPECT_FALSE(strip_type_markers("[1e999]").has_value());
}

// The writer of a parsed tree that strip_type_markers replaced: members in
// the tree's key order, markers dropped.
void reference_without_markers(JsonWriter& w, const nlohmann::json& value) {
  if (value.is_object()) {
    w.begin_object();
    for (const auto& [key, member] : value.items()) {
      // Skipping the key drops its value too, whatever type it has. A path object would merely
      // lose its marker here, while the cell test expects it replaced by its elements, so the
      // texts compared with this writer contain no path marker.
      if (key == kTypeMarkerKey) continue;
      w.key(key);
      reference_without_markers(w, member);
    }
    w.end_object();
  } else if (value.is_array()) {
    w.begin_array();
    for (const auto& element : value) reference_without_markers(w, element);
    w.end_array();
  } else if (value.is_string()) {
    w.string(value.get_ref<const std::string&>());
  } else if (value.is_boolean()) {
    w.boolean(value.get<bool>());
  } else if (value.is_number_unsigned()) {
    // Unsigned numbers must be handled before the integer branch, because is_number_integer is
    // true for them as well. Read as signed, 18446744073709551615 would turn into -1.
    w.raw(std::to_string(value.get<std::uint64_t>()));
  } else if (value.is_number_integer()) {
    w.integer(value.get<std::int64_t>());
  } else if (value.is_number_float()) {
    w.number(value.get<double>());
  } else {
    w.null();
  }
}

TEST(EntityJson, MarkersAreStrippedAsFromTheParsedTree) {
  // Repeated keys keep their last value, so {"k": 1, "k": [2]} leaves [2]. Keys sort by byte,
  // which puts the empty key first, then Z, a and ~, and the accented letter last.
  const std::string texts[] = {
      "null", "true", " -0.0 ", "1e2", "18446744073709551615", "-9223372036854775808", "0.30000000000000004",
      R"("a\u00e9\n\"")", "[]", "{}",
      R"([1, -2, 2.5, "x", null, false, [[]], {}])",
      R"({"b": 1, "a": 2, "__nuxo$type": "node", "c": {"__nuxo$type": "x", "z": [1, {"y": 1, "__nuxo$type": 3}]}})",
      R"({"k": 1, "k": [2], "a": {"k": 3, "k": 4}})",
      R"({"\u00e9": 1, "Z": 2, "a": 3, "": 4, "~": 5})",
      R"([{"__nuxo$type": "relationship", "id": 7, "start": 1}, [{"b": {"a": [true]}}]])",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string expected;
    JsonWriter w(expected);
    reference_without_markers(w, nlohmann::json::parse(text));
    EXPECT_EQ(strip_type_markers(text).value_or("?"), expected);
    // The buffer starts with unfinished JSON to prove that the function appends and leaves earlier
    // content alone.
    std::string out = "[1,";
    ASSERT_TRUE(append_without_type_markers(out, text));
    EXPECT_EQ(out, "[1," + expected);
  }
  // The repeated key stands on both sides of the marker, and the later value must still win.
  EXPECT_EQ(strip_type_markers(R"({"k": 1, "__nuxo$type": "n", "k": 2})").value_or("?"), R"({"k":2})");
  // A failure leaves what was written before.
  const auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(strip_type_markers(nested(kMaxJsonDepth + 1)).has_value());
  // These texts break only after an opening bracket or more has been read, so output written up to
  // that point has to be taken back.
  const std::string bad_texts[] = {"[1, 2", "[1e999]", "{\"a\": [1, }", nested(kMaxJsonDepth + 2)};
  for (const std::string& bad : bad_texts) {
    std::string out = "[1,";
    EXPECT_FALSE(append_without_type_markers(out, bad)) << bad;
    EXPECT_EQ(out, "[1,");
  }
}

}  // namespace
}  // namespace nuxo::types
