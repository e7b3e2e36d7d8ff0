// The three printed forms of column values and property values.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "types/byte_helpers.h"
#include "types/render/blob_text.h"
#include "types/render/sql_literal.h"
#include "types/render/value_display.h"
#include "types/render/value_json.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::hex;
using testing::tagged;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Folds success and failure into one string, so a single comparison covers both and an unexpected
// failure prints its message. The "error: " prefix keeps the two apart.
std::string text_or_error(const Result<std::string, RenderError>& r) { return r ? *r : "error: " + r.error().display(); }

// One row of the table: a stored column value and the text expected from each renderer. The rows
// hold successful results, so a failure shows up as a text mismatch.
struct Forms {
  const char* name;
  SqlValue column;
  std::string sql;
  std::string json;
  std::string display;
};

// The first byte of a blob is a tag that steers the JSON and display forms, while the SQL form
// prints the whole blob, tag included. With 02DEAD, SQL gives X'02DEAD' but display gives 0xDEAD.
TEST(Renderings, ColumnValuesInAllThreeForms) {
  // Rows are chosen where the forms part. Display drops the ".0" of a bare 5.0 but keeps it inside
  // a list. For 2^64, SQL and JSON print the exact digits, while display prints the shortest
  // digits that identify the double and pads with zeros. Strings get a doubled quote in SQL,
  // escapes in JSON and no change in display.
  const std::vector<Forms> cases = {
      {"null", SqlValue(), "NULL", "null", "null"},
      {"integer", SqlValue(std::int64_t{-42}), "-42", "-42", "-42"},
      {"integral real", SqlValue(5.0), "5.0", "5.0", "5"},
      {"negative zero", SqlValue(-0.0), "-0.0", "-0.0", "-0"},
      {"one tenth", SqlValue(0.1), "0.1", "0.1", "0.1"},
      {"tiny", SqlValue(1e-7), "0.0000001", "0.0000001", "0.0000001"},
      {"1e20", SqlValue(1e20), "100000000000000000000.0", "100000000000000000000.0", "100000000000000000000"},
      {"2^64", SqlValue(18446744073709551616.0), "18446744073709551616.0", "18446744073709551616.0",
       "18446744073709552000"},
      {"quote", SqlValue(std::string("it's")), "'it''s'", "\"it's\"", "it's"},
      {"control characters", SqlValue(std::string("a\n\x1f")), "'a\n\x1f'", R"("a\n\u001F")", "a\n\x1f"},
      {"true", SqlValue(hex("01")), "X'01'", "true", "true"},
      {"bytes", SqlValue(hex("02DEAD")), "X'02DEAD'", "\"0xDEAD\"", "0xDEAD"},
      {"empty bytes", SqlValue(hex("02")), "X'02'", "\"0x\"", "0x"},
      {"date", SqlValue(tagged(0x10, "2024-01-31")), "X'10323032342D30312D3331'", "\"2024-01-31\"",
       "2024-01-31"},
      {"node json", SqlValue(tagged(0x33, R"({"__nuxo$type":"node","identity":1})")),
       "X'337B225F5F6E75786F2474797065223A226E6F6465222C226964656E74697479223A317D'",
       R"({"__nuxo$type":"node","identity":1})", R"({"__nuxo$type":"node","identity":1})"},
      {"float list", SqlValue(hex("38 01000000 00000000 0000000000001440")),
       "X'3801000000000000000000000000001440'", "[5.0]", "[5.0]"},
      {"string list", SqlValue(tagged(0x31, R"(["a",null])")), "X'315B2261222C6E756C6C5D'", R"(["a",null])",
       R"(["a",null])"},
      {"generic list", SqlValue(tagged(0x30, "[1.0,[\"x\"]]")), "X'305B312E302C5B2278225D5D'", R"([1.0,["x"]])",
       R"([1.0,["x"]])"},
      {"point", SqlValue(hex("20 01 01000020 E6100000 000000000000F03F 0000000000000040")),
       "X'200101000020E6100000000000000000F03F0000000000000040'", R"({"coordinates":[1.0,2.0],"type":"Point"})",
       R"({"coordinates":[1.0,2.0],"type":"Point"})"},
      {"i8 vector", SqlValue(hex("40 01 0200 FF05")), "X'40010200FF05'", "[-1,5]", "[-1,5]"},
      {"f32 vector", SqlValue(hex("40 11 0100 0000C03F")), "X'401101000000C03F'", "[1.5]", "[1.5]"},
  };
  for (const Forms& c : cases) {
    SCOPED_TRACE(c.name);
    // The ref borrows from c.column, which lives in the table and so outlasts the three calls.
    const SqlValueRef ref = sql_value_ref(c.column);
    EXPECT_EQ(render_sql_literal(ref), c.sql);
    EXPECT_EQ(text_or_error(render_stored_value_json(ref)), c.json);
    EXPECT_EQ(text_or_error(render_stored_value_display(ref)), c.display);
  }
}

TEST(Renderings, SqlLiteralOfValuesWithNoPlainLiteral) {
  // Infinities and NaN still give SQL that reads back as the value, and a
  // NUL byte does not end the literal early.
  EXPECT_EQ(render_sql_literal(SqlValueRef(kInf)), "9e999");
  // The largest double is about 1.8e308, so reading 9e999 overflows to infinity, and the sign
  // carries over.
  EXPECT_EQ(render_sql_literal(SqlValueRef(-kInf)), "-9e999");
  // NaN has no numeric spelling here, so it becomes a one-byte blob, the same 83 that the failure
  // test below feeds to the other two renderers.
  EXPECT_EQ(render_sql_literal(SqlValueRef(std::numeric_limits<double>::quiet_NaN())), "X'83'");
  // The explicit length 3 keeps the NUL and the quote in the view. They become 61 00 27 in hex,
  // where the quote needs no doubling, and the cast turns the bytes back into text.
  EXPECT_EQ(render_sql_literal(SqlValueRef(std::string_view("a\0'", 3))), "CAST(X'610027' AS TEXT)");
  // An empty span is still a blob, so it must not come out as NULL.
  EXPECT_EQ(render_sql_literal(SqlValueRef(std::span<const std::uint8_t>())), "X''");
}

// In the table, JSON and display must fail with the same message, so each row holds one error. The
// NaN marker follows separately because there the two messages differ.
TEST(Renderings, JsonAndDisplayFailures) {
  struct Case {
    const char* name;
    SqlValue column;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"infinity", SqlValue(kInf), "non-canonical value: non-finite floats are not canonical"},
      {"node reference", SqlValue(tagged(0x80, "12")), "unexpected tag 0x80, expected property tag"},
      {"empty blob", SqlValue(ByteString{}), "empty input"},
      {"runtime JSON not UTF-8", SqlValue(hex("03 FF")), "invalid UTF-8"},
      {"temporal not UTF-8", SqlValue(hex("10 FF")), "invalid UTF-8"},
      {"infinity in a float list", SqlValue(hex("38 01000000 00000000 000000000000F07F")),
       "non-canonical value: non-finite floats are not canonical"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SqlValueRef ref = sql_value_ref(c.column);
    EXPECT_EQ(text_or_error(render_stored_value_json(ref)), "error: " + c.error);
    EXPECT_EQ(text_or_error(render_stored_value_display(ref)), "error: " + c.error);
  }
  // The run-time NaN: the JSON a write reads refuses it as an infinity.
  const SqlValue nan_marker(hex("83"));
  EXPECT_EQ(text_or_error(render_stored_value_json(sql_value_ref(nan_marker))),
            "error: non-canonical value: non-finite floats are not canonical");
  // Display reports the tag itself rather than a non-finite float.
  EXPECT_EQ(text_or_error(render_stored_value_display(sql_value_ref(nan_marker))),
            "error: unexpected tag 0x83, expected property tag");
}

TEST(Renderings, PropertyValuesNotFromStorage) {
  // Values built in memory can hold what storage refuses; every such element
  // fails the whole rendering.
  const PropertyValue nan_in_list(ListValue(ListValue::Generic{PropertyValue(1), PropertyValue(-kInf)}));
  // The infinity comes second, after a valid 1, so text already produced for the first element
  // must not be returned as a partial result.
  EXPECT_EQ(text_or_error(render_property_value_json(nan_in_list)),
            "error: non-canonical value: non-finite floats are not canonical");
  const PropertyValue bad_point(PointValue{4326, Xy{kInf, 0.0}});
  auto r = render_property_value_display(bad_point);
  ASSERT_FALSE(r);
  // The kind is checked as well as the failure, because a caller can branch on it: a coordinate
  // that cannot be encoded is an Encode error.
  EXPECT_EQ(r.error().kind, RenderErrorKind::Encode);
  EXPECT_EQ(text_or_error(render_property_value_json(PropertyValue(std::string("\xff")))),
            "error: invalid UTF-8");

  // Every 64-bit integer coordinate keeps its digits.
  const PropertyValue big(VectorValue{VectorCoordType::I64, std::vector<std::int64_t>{INT64_MIN}});
  // Taken through a double and printed with its shortest digits, as in the 2^64 row, this number
  // would end in 6000 instead of 5808.
  EXPECT_EQ(text_or_error(render_property_value_display(big)), "[-9223372036854775808]");
}

// The blob readers answer on two levels: the outer result tells whether reading worked, the inner
// optional whether the blob holds text of that sort. A blob of another sort is thus an empty
// success, not an error.
TEST(Renderings, BlobTexts) {
  // Input hex may be lower case, but the output is upper case: 1a comes back as 1A.
  EXPECT_EQ(bytes_hex_text(hex("00FF1a")), "0x00FF1A");
  auto none = runtime_json_blob_text(hex("30 5B5D"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  const ByteString path_blob = tagged(0x35, "[1]");
  // The blob is a named local, so its bytes are still alive when the text is compared. The
  // expected text starts after the tag byte.
  auto path = runtime_json_blob_text(path_blob);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->value_or(""), "[1]");
  // An empty blob means "no text" here, whereas the stored-value renderers reject it with "empty
  // input".
  auto empty = temporal_blob_text(ByteString{});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->has_value());
}

}  // namespace
}  // namespace nuxo::types
