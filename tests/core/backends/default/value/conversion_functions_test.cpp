/*
 * Checks through SQL how values change form: rendering to JSON or display text, sort and group
 * keys, the storage form of a property value, and the Cypher conversions to boolean, integer,
 * float and string. Expected stored values come from the property encoder, so a match means equal
 * bytes. For toBoolean, toInteger and toFloat, text that does not parse gives NULL, while a kind
 * of value they do not take ends the statement with an error. The two tests of bound values also
 * require the refusal to name the key.
 */
#include "core/backends/default/value/conversion_functions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/staged/bound_row_sources.h"
#include "sql_function_fixture.h"
#include "types/codec/property_codec.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::blob_value;
using testing::int_value;
using testing::null_value;
using testing::SqlFunctionTest;
using testing::SqlOutcome;
using testing::stored_literal;
using testing::text;
using testing::real;
using types::ListValue;
using types::PropertyValue;
using types::SqlValue;


// A run-time list BLOB as generated SQL builds it.
std::string json03(const std::string& json) { return "CAST(X'03' || '" + json + "' AS BLOB)"; }

// The encoding result is dereferenced unchecked, so v must be a value that a property can hold.
SqlValue encoded(const PropertyValue& v) { return *types::encode_property_value(v); }
// Elements are optionals, so std::nullopt in the braces becomes a null element.
SqlValue int_list(ListValue::Int64s items) { return encoded(PropertyValue(ListValue(std::move(items)))); }
SqlValue float_list(ListValue::Float64s items) { return encoded(PropertyValue(ListValue(std::move(items)))); }
// Takes the element vector of the wanted kind, such as Bools or Generic, which converts to
// ListValue and so fixes the kind of the expected list.
SqlValue list(ListValue items) { return encoded(PropertyValue(std::move(items))); }
// The stored integer list [7] as an SQL literal.
std::string int_list_sql() { return stored_literal(PropertyValue(ListValue(ListValue::Int64s{7}))); }


using ConversionTest = SqlFunctionTest;

TEST_F(ConversionTest, RenderingsOfColumnAndStoredValues) {
  const std::string date = stored_literal(PropertyValue(*types::parse_date("2024-01-31")));
  // NULL renders as the word null and not as SQL NULL. JSON text quotes and escapes strings,
  // display text leaves them bare. A run-time list passes through with its spacing, [1, 2] staying
  // [1, 2], so two equal lists can have different texts.
  check({
      {"nuxo_value_to_json_text(NULL)", text("null")},
      {"nuxo_value_to_json_text('a\"b')", text("\"a\\\"b\"")},
      {"nuxo_value_to_json_text(3.0)", text("3.0")},
      {"nuxo_value_to_json_text(" + date + ")", text("\"2024-01-31\"")},
      {"nuxo_value_to_json_text(" + json03("[1, 2]") + ")", text("[1, 2]")},
      {"nuxo_value_to_display_text(NULL)", text("null")},
      {"nuxo_value_to_display_text('x')", text("x")},
      {"nuxo_value_to_display_text(" + date + ")", text("2024-01-31")},
      {"nuxo_stored_element_json_text(" + json03("[1, 2]") + ")", text("[1, 2]")},
      {"nuxo_stored_element_json_text(X'01')", text("true")},
  });
  // Infinity of either sign has no rendering. nuxo_value_to_json_text renders a date, but
  // nuxo_stored_element_json_text refuses one, since a date cannot be an element of a stored list.
  // The sort key checks its text too: E2 82 is the start of a three-byte character and is reported
  // from index 0.
  check_failures({
      {"nuxo_value_to_json_text(9e999)", "non-canonical value: non-finite floats are not canonical"},
      {"nuxo_value_to_display_text(-9e999)", "non-canonical value: non-finite floats are not canonical"},
      {"nuxo_value_to_json_text(CAST(X'61FF' AS TEXT))", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"nuxo_value_to_display_text(CAST(X'61FF' AS TEXT))", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"nuxo_cypher_sort_key(CAST(X'E282' AS TEXT))", "incomplete utf-8 byte sequence from index 0"},
      {"nuxo_stored_element_json_text(" + date + ")",
       "InvalidPropertyType: a list holding a date cannot be stored as a property"},
  });
  // A node reference is no property value: the decoder's error, not a text.
  SqlOutcome ref = eval("nuxo_value_to_json_text(CAST(X'80' || '42' AS BLOB))");
  EXPECT_FALSE(ref.ok);
  EXPECT_EQ(ref.extended_code, 1043);
  EXPECT_FALSE(ref.message.empty());
}

TEST_F(ConversionTest, SortKeysOrderValuesByCypherRules) {
  // Integers and floats share one scale; strings sort before numbers, null last.
  ASSERT_TRUE(conn_.exec("CREATE TABLE v(x); INSERT INTO v VALUES (NULL), (2.5), ('b'), (3), (-1), ('a'), (2);").ok());
  // The subquery sorts by the key and group_concat joins the rows in that order; quote() keeps the
  // NULL visible, since group_concat would skip it.
  SqlOutcome out = eval(
      "group_concat(quote(x), ' ') FROM (SELECT x FROM v ORDER BY nuxo_cypher_sort_key(x))");
  ASSERT_TRUE(out.ok) << out.message;
  EXPECT_EQ(out.value, text("'a' 'b' -1 2 2.5 3 NULL"));
  EXPECT_EQ(value_of("nuxo_cypher_sort_key(1) = nuxo_cypher_sort_key(1.0)"), int_value(1));
  // NULL gets a real key as well. SQLite puts a NULL key first in ascending order, so a blob is
  // needed to place it last.
  EXPECT_EQ(value_of("typeof(nuxo_cypher_sort_key(NULL))"), text("blob"));
}

// Group keys: a NULL, number or text is its own key, of its own type and
// every byte; a list groups with the lists equal to it in Cypher.
TEST_F(ConversionTest, GroupKeysKeepScalarsAndKeyLists) {
  struct Case {
    std::string arg;
    SqlValue key;
    const char* type;
  };
  // Each key must equal its argument in value and in type. The first text has zero bytes inside
  // and at its end, so its length 4 is given; losing the tail would merge texts that differ.
  const std::vector<Case> cases = {
      {"NULL", null_value(), "null"},
      {"-9223372036854775808", int_value(INT64_MIN), "integer"},
      {"1.0", real(1.0), "real"},
      {"2.5e300", real(2.5e300), "real"},
      {"CAST(X'61006200' AS TEXT)", text(std::string("a\0b\0", 4)), "text"},
      {"''", text(""), "text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_of("nuxo_cypher_group_key(" + c.arg + ")"), c.key) << c.arg;
    EXPECT_EQ(value_of("typeof(nuxo_cypher_group_key(" + c.arg + "))"), text(c.type)) << c.arg;
  }
  // The column has no type, so 1, 1.0 and '1' are stored as three different types.
  ASSERT_TRUE(conn_.exec("CREATE TABLE g(x); INSERT INTO g VALUES (1), (1.0), (NULL), (NULL), ('1'), (" + json03("[1, 2]") +
                         "), (" + json03("[1.0, 2]") + "), (" + json03("[2, 1]") + ");")
                  .ok());
  SqlOutcome out = eval("group_concat(n, ' ') FROM (SELECT count(*) AS n FROM g GROUP BY nuxo_cypher_group_key(x) "
                        "ORDER BY nuxo_cypher_group_key(x))");
  ASSERT_TRUE(out.ok) << out.message;
  // SQLite sorts NULL, then numbers, text and blobs, so the counts read: NULL 2, the number one 2,
  // the text '1' 1, then the list keys, [1, 2] with [1.0, 2] 2 and [2, 1] 1. 1 and 1.0 keep keys
  // of different types, but SQLite groups them because they compare equal.
  EXPECT_EQ(out.value, text("2 2 1 2 1"));
}

// A computed property value becomes the form a literal of the same value is
// stored in; what no property can hold is refused.
TEST_F(ConversionTest, CanonicalPropertyValueGivesTheStorageForm) {
  const auto canonical = [](const std::string& arg) { return "nuxo_cypher_canonical_property_value(" + arg + ")"; };
  const std::string date = stored_literal(PropertyValue(*types::parse_date("2024-01-31")));
  // The present elements decide the kind of list: one scalar kind gives the typed list, mixed
  // kinds a generic one. Integers are not widened to join floats. Only the outermost list is
  // typed; [1, 2] inside [[1, 2], [3]] stays generic although its elements are all integers.
  // 1e-400 is too small for a double and becomes 0.0, while a float too large is refused in the
  // failures below. Text such as '[1]' is not parsed as a list.
  check({
      {canonical(json03("[1, 2, 3]")), int_list({1, 2, 3})},
      {canonical(json03("[1.5, 2.0]")), float_list({1.5, 2.0})},
      {canonical(json03("[\"a\", null]")), list(ListValue::Strings{"a", std::nullopt})},
      {canonical(json03("[false, true]")), list(ListValue::Bools{false, true})},
      // Nulls go into the validity bitmap of the typed list.
      {canonical(json03("[null, 1]")), int_list({std::nullopt, 1})},
      {canonical(json03("[1.5, null]")), float_list({1.5, std::nullopt})},
      // No present element: a boolean list, as the literal [] is stored.
      {canonical(json03("[]")), list(ListValue::Bools{})},
      {canonical(json03("[null]")), list(ListValue::Bools{std::nullopt})},
      // Integers and floats keep their kinds; mixed kinds and nested lists
      // make a generic list.
      {canonical(json03(" [1, 2.5]")), list(ListValue::Generic{PropertyValue(std::int64_t{1}), PropertyValue(2.5)})},
      {canonical(json03("[1, \"a\", true, null]")),
       list(ListValue::Generic{PropertyValue(std::int64_t{1}), PropertyValue(std::string("a")), PropertyValue(true),
                               PropertyValue()})},
      {canonical(json03("[[1, 2], [3]]")),
       list(ListValue::Generic{PropertyValue(ListValue(ListValue::Generic{PropertyValue(std::int64_t{1}),
                                                                          PropertyValue(std::int64_t{2})})),
                               PropertyValue(ListValue(ListValue::Generic{PropertyValue(std::int64_t{3})}))})},
      // A kind that differs after a typed run, leading nulls before it.
      {canonical(json03("[1, 2, \"a\"]")),
       list(ListValue::Generic{PropertyValue(std::int64_t{1}), PropertyValue(std::int64_t{2}),
                               PropertyValue(std::string("a"))})},
      {canonical(json03("[null, null, 1.5, 2]")),
       list(ListValue::Generic{PropertyValue(), PropertyValue(), PropertyValue(1.5), PropertyValue(std::int64_t{2})})},
      {canonical(json03("[true, null, [1]]")),
       list(ListValue::Generic{PropertyValue(true), PropertyValue(),
                               PropertyValue(ListValue(ListValue::Generic{PropertyValue(std::int64_t{1})}))})},
      {canonical(json03("[1e-400]")), float_list({0.0})},
      // A stored generic list of one kind becomes the typed list; one of
      // mixed kinds or with nested lists is kept as it is.
      {canonical("CAST(X'30' || '[4,5]' AS BLOB)"), int_list({4, 5})},
      {canonical("CAST(X'30' || '[null,4]' AS BLOB)"), int_list({std::nullopt, 4})},
      {canonical("CAST(X'30' || '[1,\"a\",true,null]' AS BLOB)"),
       list(ListValue::Generic{PropertyValue(std::int64_t{1}), PropertyValue(std::string("a")), PropertyValue(true),
                               PropertyValue()})},
      {canonical("CAST(X'30' || '[[1],[2]]' AS BLOB)"),
       list(ListValue::Generic{PropertyValue(ListValue(ListValue::Generic{PropertyValue(std::int64_t{1})})),
                               PropertyValue(ListValue(ListValue::Generic{PropertyValue(std::int64_t{2})}))})},
      // A run-time scalar, and values already in their storage form.
      {canonical(json03("\"a\"")), text("a")},
      {canonical(json03("true")), blob_value({1})},
      {canonical("NULL"), null_value()},
      {canonical("7"), int_value(7)},
      {canonical("1.5"), real(1.5)},
      {canonical("'[1]'"), text("[1]")},
      {canonical("X'00'"), blob_value({0})},
      {canonical(date), value_of(date)},
      {canonical(int_list_sql()), int_list({7})},
  });
  const std::string in_list = "invalid list value: ";
  // A blob with an entity tag is judged by that tag: {} under 34 is reported as a relationship
  // though it has no identity. In JSON under 03 the marker key decides, wherever it stands in the
  // object. A map is also found in an inner list, as in the case starting [1, [{. In X'035B31FF'
  // the bad byte is at index 2, counted after the tag. An integer outside 64 bits is refused even
  // next to floats.
  check_failures({
      // Integers beyond 64 bits are refused, never rounded to a float.
      {canonical(json03("[99999999999999999999]")), "number too large to fit in target type"},
      {canonical(json03("[-0.5e1,99999999999999999999]")), "number too large to fit in target type"},
      {canonical(json03("[1, -99999999999999999999, 2.5]")), "number too small to fit in target type"},
      {canonical("CAST(X'035B31FF' AS BLOB)"), "invalid utf-8 sequence of 1 bytes from index 2"},
      {canonical("CAST(X'FF' AS TEXT)"), "invalid utf-8 sequence of 1 bytes from index 0"},
      // A float no property can hold: infinities and the run-time NaN.
      {canonical("9e999"), "non-canonical value: non-finite floats are not canonical"},
      {canonical("-9e999"), "non-canonical value: non-finite floats are not canonical"},
      {canonical("X'83'"), "non-canonical value: non-finite floats are not canonical"},
      {canonical(json03("[1.0, 1e999]")), "non-canonical value: non-finite floats are not canonical"},
      // Maps, entities and paths, alone or inside a list.
      {canonical(json03("{\"a\":1}")), "InvalidPropertyType: a map cannot be stored as a property"},
      {canonical("CAST(X'32' || '{\"a\":1}' AS BLOB)"), "InvalidPropertyType: a map cannot be stored as a property"},
      {canonical(json03("{\"identity\":1,\"__nuxo$type\":\"node\",\"labels\":[]}")),
       "InvalidPropertyType: a node cannot be stored as a property"},
      {canonical("CAST(X'33' || '{\"identity\":1}' AS BLOB)"), "InvalidPropertyType: a node cannot be stored as a property"},
      {canonical("CAST(X'80' || '1' AS BLOB)"), "InvalidPropertyType: a node cannot be stored as a property"},
      {canonical(json03("{\"__nuxo$type\":\"relationship\",\"identity\":1}")),
       "InvalidPropertyType: a relationship cannot be stored as a property"},
      {canonical("CAST(X'34' || '{}' AS BLOB)"), "InvalidPropertyType: a relationship cannot be stored as a property"},
      {canonical("CAST(X'81' || '1' AS BLOB)"), "InvalidPropertyType: a relationship cannot be stored as a property"},
      {canonical("CAST(X'35' || '[]' AS BLOB)"), "InvalidPropertyType: a path cannot be stored as a property"},
      {canonical("CAST(X'82' || '1' AS BLOB)"), "InvalidPropertyType: a path cannot be stored as a property"},
      {canonical(json03("[1, [{\"a\":{\"b\":[1]}}]]")),
       "InvalidPropertyType: a list holding a map cannot be stored as a property"},
      {canonical("CAST(X'30' || '[1,\"a\",{\"a\":1}]' AS BLOB)"),
       "InvalidPropertyType: a list holding a map cannot be stored as a property"},
      {canonical("CAST(X'30' || '[1,\"a\",99999999999999999999]' AS BLOB)"), "number too large to fit in target type"},
      {canonical(json03("[{\"labels\":[],\"__nuxo$type\":\"node\"}]")),
       "InvalidPropertyType: a list holding a node cannot be stored as a property"},
      {canonical(json03(std::string(1001, '[') + std::string(1001, ']'))), in_list + "list nesting exceeds 1000 levels"},
  });
  // 1000 levels are accepted; 1001, the last case above, are refused.
  EXPECT_TRUE(eval(canonical(json03(std::string(1000, '[') + std::string(1000, ']')))).ok);
  // Text that is not JSON never reaches storage either.
  for (const std::string json : {"[1, 2] x", "[01]", "[1.]", "[+1]", "[1,]", "[1 2]", "[1", "[-]", "[1e]"}) {
    // Trailing text, a leading zero, missing digits, a plus sign, stray or missing commas and an
    // open bracket are each refused; no particular message is required.
    EXPECT_FALSE(eval(canonical(json03(json))).ok) << json;
  }
}

// A host-bound value is written only when it decodes as a stored value; the
// refusal names the key it was bound under.
TEST_F(ConversionTest, BoundPropertyValueRefusesWhatDoesNotDecode) {
  // The second argument is the key the value was bound under; the refusals below must name it.
  const auto bound = [](const std::string& arg) { return "nuxo_bound_property_value(" + arg + ", 'doc')"; };
  const std::string date = stored_literal(PropertyValue(*types::parse_date("2024-01-31")));
  check({
      {bound(json03("[1, 2, 3]")), int_list({1, 2, 3})},
      {bound("X'01'"), blob_value({1})},
      {bound(date), value_of(date)},
      {bound(int_list_sql()), int_list({7})},
      {bound("'t'"), text("t")},
      {bound("7"), int_value(7)},
      {bound("NULL"), null_value()},
  });
  const std::string refused = "bound value of key 'doc' is not storable: ";
  // The reason for X'10' is empty, so for it only the opening with the key is compared. X'0102'
  // starts with the byte that alone means true, but the extra byte makes it differ from that
  // encoding. The blob with tag 32 is refused as a map although its payload is a list.
  for (const auto& [arg, why] : std::vector<std::pair<std::string, std::string>>{
           {"X'7F00'", "unexpected tag 0x7f, expected property tag"},
           {"X'10'", ""},
           {"X''", "an empty BLOB is no encoded value"},
           {"X'0102'", "the BLOB is not the canonical encoding of its value"},
           {json03("{\"a\":1}"), "InvalidPropertyType: a map cannot be stored as a property"},
           {"CAST(X'32' || '[1]' AS BLOB)", "InvalidPropertyType: a map cannot be stored as a property"},
           {"9e999", "non-canonical value: non-finite floats are not canonical"},
       }) {
    const SqlOutcome out = eval(bound(arg));
    EXPECT_FALSE(out.ok) << arg;
    EXPECT_TRUE(out.message.starts_with(refused + why)) << arg << ": " << out.message;
  }
}

// A row of a bound source read by a staged block: a BLOB cell must decode
// as a stored value (the refusal names the column); every other cell, a map
// included, reaches the row as it is.
TEST_F(ConversionTest, BoundRowCellsMustDecode) {
  // The names given here must match the query that row builds: the cell is its column "doc", and
  // the inner query that sql.value is evaluated against has the alias u.
  const BoundRowSql sql = bound_row_sql("src", {"doc"}, "u");
  const auto row = [&](const std::string& cell) {
    return "(SELECT nuxo_value_to_json_text(" + sql.value + ") FROM (SELECT " + cell + " AS \"doc\") AS u)";
  };
  const std::string date = stored_literal(PropertyValue(*types::parse_date("2024-01-31")));
  // The map passes here, while nuxo_bound_property_value refuses it: a row may carry a map, a
  // property may not.
  check({
      {row("X'01'"), text("{\"doc\":true}")},
      {row("7"), text("{\"doc\":7}")},
      {row("NULL"), text("{\"doc\":null}")},
      {row(date), text("{\"doc\":\"2024-01-31\"}")},
      {row(int_list_sql()), text("{\"doc\":[7]}")},
      {row(json03("{\"a\":1}")), text("{\"doc\":{\"a\":1}}")},
  });
  const std::string refused = "bound value of key 'doc' is not storable: ";
  for (const auto& [cell, why] : std::vector<std::pair<std::string, std::string>>{
           {"X'7F00'", "unexpected tag 0x7f, expected property tag"},
           {"X''", "an empty BLOB is no encoded value"},
           {"X'0102'", "the BLOB is not the canonical encoding of its value"},
       }) {
    const SqlOutcome out = eval(row(cell));
    EXPECT_FALSE(out.ok) << cell;
    EXPECT_TRUE(out.message.starts_with(refused + why)) << cell << ": " << out.message;
  }
}

TEST_F(ConversionTest, ToBoolean) {
  // Only the exact lower-case words count; other case or a leading space gives NULL, not an error.
  check({
      {"nuxo_cypher_to_boolean(NULL)", null_value()},
      {"nuxo_cypher_to_boolean('true')", blob_value({1})},
      {"nuxo_cypher_to_boolean('false')", blob_value({0})},
      {"nuxo_cypher_to_boolean('TRUE')", null_value()},
      {"nuxo_cypher_to_boolean(' true')", null_value()},
      {"nuxo_cypher_to_boolean(X'01')", blob_value({1})},
      {"nuxo_cypher_to_boolean(X'00')", blob_value({0})},
  });
  const std::string message = "TypeError: InvalidArgumentValue: toBoolean() expects a boolean, string, or null";
  // Numbers are refused, 1 included, and so is a blob other than the two one-byte booleans.
  check_failures({{"nuxo_cypher_to_boolean(1)", message},
                  {"nuxo_cypher_to_boolean(1.0)", message},
                  {"nuxo_cypher_to_boolean(X'0101')", message},
                  {"nuxo_cypher_to_boolean(X'')", message}});
}

TEST_F(ConversionTest, ToInteger) {
  // Text may have a sign, a fraction and an exponent, and the result is cut toward zero: -4.9
  // gives -4 and .5e1 gives 5. Spaces, words such as Infinity, values out of range and even broken
  // UTF-8 give NULL here. For floats the upper limit is 2^63, one above the largest 64-bit
  // integer: that value itself becomes INT64_MAX, while 2^64 gives NULL.
  check({
      {"nuxo_cypher_to_integer(NULL)", null_value()},
      {"nuxo_cypher_to_integer(-7)", int_value(-7)},
      {"nuxo_cypher_to_integer('42')", int_value(42)},
      {"nuxo_cypher_to_integer('+42')", int_value(42)},
      {"nuxo_cypher_to_integer('4.9')", int_value(4)},
      {"nuxo_cypher_to_integer('-4.9')", int_value(-4)},
      {"nuxo_cypher_to_integer('1e3')", int_value(1000)},
      {"nuxo_cypher_to_integer('.5e1')", int_value(5)},
      {"nuxo_cypher_to_integer(' 42')", null_value()},
      {"nuxo_cypher_to_integer('abc')", null_value()},
      {"nuxo_cypher_to_integer('')", null_value()},
      {"nuxo_cypher_to_integer('Infinity')", null_value()},
      {"nuxo_cypher_to_integer('NaN')", null_value()},
      {"nuxo_cypher_to_integer('99999999999999999999')", null_value()},
      {"nuxo_cypher_to_integer(CAST(X'34FF' AS TEXT))", null_value()},
      {"nuxo_cypher_to_integer(X'01')", int_value(1)},
      {"nuxo_cypher_to_integer(X'00')", int_value(0)},
      {"nuxo_cypher_to_integer(1e300)", null_value()},
      {"nuxo_cypher_to_integer(9e999)", null_value()},
      {"nuxo_cypher_to_integer(-2.9)", int_value(-2)},
      // 2^63 saturates; -2^63 is exact; beyond is NULL.
      {"nuxo_cypher_to_integer(9223372036854775808.0)", int_value(INT64_MAX)},
      {"nuxo_cypher_to_integer(-9223372036854775808.0)", int_value(INT64_MIN)},
      {"nuxo_cypher_to_integer(18446744073709551616.0)", null_value()},
      {"nuxo_cypher_to_integer('9223372036854775807')", int_value(INT64_MAX)},
  });
  const std::string message =
      "TypeError: InvalidArgumentValue: toInteger() expects a boolean, numeric, string, or null";
  check_failures({{"nuxo_cypher_to_integer(X'02')", message},
                  {"nuxo_cypher_to_integer(" + json03("[1]") + ")", message},
                  {"nuxo_cypher_to_integer(X'')", message}});
}

TEST_F(ConversionTest, ToFloat) {
  // Overflow gives NULL rather than infinity, both for the text 1e999 and for an infinite float.
  // The whole text must be a number, so 2.5x gives NULL instead of 2.5.
  check({
      {"nuxo_cypher_to_float(NULL)", null_value()},
      {"nuxo_cypher_to_float('2.5')", real(2.5)},
      {"nuxo_cypher_to_float('-1E2')", real(-100.0)},
      {"nuxo_cypher_to_float('inf')", null_value()},
      {"nuxo_cypher_to_float('1e999')", null_value()},
      {"nuxo_cypher_to_float('2.5x')", null_value()},
      {"nuxo_cypher_to_float(7)", real(7.0)},
      {"nuxo_cypher_to_float(0.25)", real(0.25)},
      {"nuxo_cypher_to_float(9e999)", null_value()},
      {"nuxo_cypher_to_float(CAST(X'FF' AS TEXT))", null_value()},
  });
  const std::string message = "TypeError: InvalidArgumentValue: toFloat() expects a numeric, string, or null";
  // Booleans are refused here although nuxo_cypher_to_integer turns them into 1 and 0.
  check_failures({{"nuxo_cypher_to_float(X'01')", message}, {"nuxo_cypher_to_float(X'')", message}});
}

TEST_F(ConversionTest, ToString) {
  // A float keeps a fraction and its sign, so 3.0 and -0.0 stay recognisable as floats, and 1e21
  // is written out in full without an exponent. Dates and durations come out in their ISO text.
  check({
      {"nuxo_cypher_to_string(NULL)", null_value()},
      {"nuxo_cypher_to_string(X'00')", text("false")},
      {"nuxo_cypher_to_string(X'01')", text("true")},
      {"nuxo_cypher_to_string(12)", text("12")},
      {"nuxo_cypher_to_string('x y')", text("x y")},
      {"nuxo_cypher_to_string(2.5)", text("2.5")},
      {"nuxo_cypher_to_string(3.0)", text("3.0")},
      {"nuxo_cypher_to_string(-0.0)", text("-0.0")},
      {"nuxo_cypher_to_string(1e21)", text("1000000000000000000000.0")},
      {"nuxo_cypher_to_string(" + stored_literal(PropertyValue(*types::parse_date("2024-01-31"))) + ")",
       text("2024-01-31")},
      {"nuxo_cypher_to_string(" + stored_literal(PropertyValue(*types::parse_duration("P1DT2H"))) + ")",
       text("P1DT2H")},
  });
  const std::string message = "TypeError: InvalidArgumentValue: toString() expects a scalar, temporal, or null";
  // Infinity gets the message for unsupported kinds, not the one about non-canonical values.
  // Broken UTF-8 is an error here, where toInteger and toFloat give NULL.
  check_failures({
      {"nuxo_cypher_to_string(" + stored_literal(PropertyValue(ListValue(ListValue::Int64s{1, 2}))) + ")", message},
      {"nuxo_cypher_to_string(9e999)", message},
      {"nuxo_cypher_to_string(X'')", message},
      {"nuxo_cypher_to_string(" + json03("[1]") + ")", message},
      {"nuxo_cypher_to_string(CAST(X'FF' AS TEXT))", "invalid utf-8 sequence of 1 bytes from index 0"},
  });
}

}  // namespace
}  // namespace nuxo::core
