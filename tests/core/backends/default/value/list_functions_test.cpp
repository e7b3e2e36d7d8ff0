/*
 * Runs SQL functions on lists, strings, maps and graph entities and compares each result with a
 * value or an exact failure message. Most tests are tables of SQL expressions: helpers write the
 * arguments as SQL text, eval from the fixture runs the expression, and check compares the
 * outcome. The tables cover the usual results as well as the edges, such as NULL, arguments of the
 * wrong type, broken JSON, invalid UTF-8 and bounds outside the list. The tests share only
 * constants and helpers, so they do not depend on their order.
 */
#include "core/backends/default/value/list_functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sql_function_fixture.h"
#include "types/property_value.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::SqlFunctionTest;
using testing::SqlOutcome;
using testing::stored_literal;
using testing::runtime_list;
using testing::text;
using testing::tagged;
using types::SqlValue;

// The parameter type turns the plain int literals of the tables into 64-bit integers.
SqlValue integer(std::int64_t v) { return SqlValue(v); }
// A boolean is a BLOB of one byte, X'01' or X'00', so boolean(true) does not equal integer(1).
SqlValue boolean(bool b) { return SqlValue(std::vector<std::uint8_t>{static_cast<std::uint8_t>(b)}); }
const SqlValue kNull;

// An std::nullopt item is a null element: {1, std::nullopt, 3} sliced from index 1 gives [null,3].
std::string stored_ints(std::vector<std::optional<std::int64_t>> items) {
  return stored_literal(types::PropertyValue(types::ListValue(types::ListValue::Int64s(std::move(items)))));
}

// One expression and what it must give: a value, or the failure message.
struct Case {
  std::string expr;
  // Not compared when error is set, so the failing cases leave it as {}.
  SqlValue value;
  // Empty means that the expression must succeed.
  std::string error;
};

class ListFunctionTest : public SqlFunctionTest {
 protected:
  // Uses EXPECT throughout, so one wrong case does not hide the ones after it, and prints the
  // expression to tell which case it was.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SqlOutcome out = eval(c.expr);
      if (c.error.empty()) {
        EXPECT_TRUE(out.ok) << c.expr << ": " << out.message;
        EXPECT_EQ(out.value, c.value) << c.expr;
      } else {
        EXPECT_FALSE(out.ok) << c.expr;
        // The code and the whole message must both match, so an expression that fails for some
        // other reason does not pass.
        EXPECT_EQ(out.extended_code, 1043) << c.expr;
        EXPECT_EQ(out.message, c.error) << c.expr;
      }
    }
  }
};

// The refusals shared by many cases below. They are compared in full, so a change of wording in
// the functions has to be made here too.
constexpr const char* kLabels = "TypeError: InvalidArgumentValue: labels() expects a node or null";
constexpr const char* kType = "TypeError: InvalidArgumentValue: type() expects a relationship or null";
constexpr const char* kAccess =
    "TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null";

// The id is read from the text after 0x80 or 0x81, or from the "identity" or "id" member of an
// object. JSON under 0x03 counts as a node only with the "__nuxo$type" marker; {"identity":9}
// alone is refused. The kind is 1 for a node and 2 for a relationship.
TEST_F(ListFunctionTest, EntityIdsComeFromObjectsReferencesAndMarkedJson) {
  // Has the same id, 42, as the 0x80 reference used further down, so both forms can be expected to
  // give one result.
  const std::string node = tagged(0x33, R"({"identity":42,"labels":["A"],"properties":{}})");
  // identity, start and end all differ, so reading the wrong member would give 1 or 2 instead of
  // 3.
  const std::string rel = tagged(0x34, R"({"identity":3,"start":1,"end":2,"type":"R"})");
  check({
      {"nuxo_cypher_labels_node_id(" + tagged(0x80, "7") + ")", integer(7), ""},
      {"nuxo_cypher_labels_node_id(" + node + ")", integer(42), ""},
      {"nuxo_cypher_labels_node_id(" + tagged(0x33, R"({"id":5,"labels":[]})") + ")", integer(5), ""},
      {"nuxo_cypher_labels_node_id(" + tagged(0x03, R"({"__nuxo$type":"node","identity":9})") + ")",
       integer(9), ""},
      {"nuxo_cypher_labels_node_id(NULL)", kNull, ""},
      {"nuxo_cypher_labels_node_id(" + tagged(0x33, R"({"labels":[]})") + ")", {},
       "entity JSON payload is missing identity"},
      {"nuxo_cypher_labels_node_id(" + tagged(0x80, "x7") + ")", {}, "invalid digit found in string"},
      {"nuxo_cypher_labels_node_id(" + tagged(0x80, "\xff") + ")", {},
       "invalid utf-8 sequence of 1 bytes from index 0"},
      // Every other form, relationships included, is refused by labels().
      {"nuxo_cypher_labels_node_id(" + rel + ")", {}, kLabels},
      {"nuxo_cypher_labels_node_id(" + tagged(0x81, "7") + ")", {}, kLabels},
      {"nuxo_cypher_labels_node_id(" + tagged(0x03, R"({"identity":9})") + ")", {}, kLabels},
      {"nuxo_cypher_labels_node_id(" + tagged(0x03, R"({"__nuxo$type":"relationship","identity":9})") + ")",
       {}, kLabels},
      {"nuxo_cypher_labels_node_id(42)", {}, kLabels},
      {"nuxo_cypher_labels_node_id('n')", {}, kLabels},
      {"nuxo_cypher_labels_node_id(X'')", {}, kLabels},
      {"nuxo_cypher_labels_node_id(X'01')", {}, kLabels},

      {"nuxo_cypher_type_edge_id(" + rel + ")", integer(3), ""},
      {"nuxo_cypher_type_edge_id(" + tagged(0x81, "-12") + ")", integer(-12), ""},
      {"nuxo_cypher_type_edge_id(" + tagged(0x32, R"({"__nuxo$type":"relationship","id":8})") + ")",
       integer(8), ""},
      {"nuxo_cypher_type_edge_id(NULL)", kNull, ""},
      {"nuxo_cypher_type_edge_id(" + node + ")", {}, kType},
      {"nuxo_cypher_type_edge_id(" + tagged(0x80, "7") + ")", {}, kType},

      {"nuxo_cypher_graph_entity_kind(" + tagged(0x80, "42") + ")", integer(1), ""},
      {"nuxo_cypher_graph_entity_kind(" + rel + ")", integer(2), ""},
      {"nuxo_cypher_graph_entity_kind(NULL)", kNull, ""},
      {"nuxo_cypher_graph_entity_kind(" + tagged(0x03, R"({"identity":1})") + ")", {}, kAccess},
      {"nuxo_cypher_graph_entity_kind('x')", {}, kAccess},
      // A reference and an object of the same node name the same entity.
      {"nuxo_cypher_graph_entity_id(" + tagged(0x80, "42") + ")", integer(42), ""},
      {"nuxo_cypher_graph_entity_id(" + node + ")", integer(42), ""},
      {"nuxo_cypher_graph_entity_id(NULL)", kNull, ""},
  });
}

// Broken JSON must report its own parse error and not be covered by the labels() refusal. Only a
// part of the message is checked here, so this test does not go through check.
TEST_F(ListFunctionTest, JsonDecodingErrorsOfEntityArgumentsPassThrough) {
  SqlOutcome out = eval("nuxo_cypher_labels_node_id(" + tagged(0x03, "[1,") + ")");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.extended_code, 1043);
  EXPECT_NE(out.message, kLabels);
  EXPECT_NE(out.message.find("parse error"), std::string::npos) << out.message;
}

// Positions count characters from 0: é takes two bytes, yet start 1 and length 3 give "éll", where
// counting bytes would give "él". A start or length past the end is cut to what is there, even
// with both at the largest 64-bit integer, whose sum would overflow.
TEST_F(ListFunctionTest, SubstringCountsCharactersAndReadsBoundsFirst) {
  // A stored value that is not a string, to show that substring() refuses it just as it refuses
  // 42.
  const std::string date = stored_literal(types::PropertyValue(types::DateValue{}));
  check({
      {"nuxo_cypher_substring('héllo', 1, 3)", text("éll"), ""},
      {"nuxo_cypher_substring('héllo', 4)", text("o"), ""},
      {"nuxo_cypher_substring('héllo', 1, 100)", text("éllo"), ""},
      {"nuxo_cypher_substring('abc', 1, 0)", text(""), ""},
      {"nuxo_cypher_substring('abc', 5)", text(""), ""},
      {"nuxo_cypher_substring('abc', 9223372036854775807, 9223372036854775807)", text(""), ""},
      {"nuxo_cypher_substring(NULL, 0)", kNull, ""},
      {"nuxo_cypher_substring('abc', -1)", {}, "TypeError: substring() start argument must be non-negative"},
      {"nuxo_cypher_substring('abc', 0, -2)", {}, "TypeError: substring() length argument must be non-negative"},
      // The bounds are read before the string, so a NULL string does not hide them.
      {"nuxo_cypher_substring(NULL, NULL)", {}, "TypeError: substring() start argument cannot be null"},
      {"nuxo_cypher_substring(NULL, 0, NULL)", {}, "TypeError: substring() length argument cannot be null"},
      {"nuxo_cypher_substring('abc', 1.0)", {}, "TypeError: substring() start argument must be an integer"},
      {"nuxo_cypher_substring('abc', '1')", {}, "TypeError: substring() start argument must be an integer"},
      {"nuxo_cypher_substring('abc', X'01')", {}, "TypeError: substring() start argument must be an integer"},
      {"nuxo_cypher_substring(42, 0)", {}, "TypeError: substring() first argument must be a string"},
      {"nuxo_cypher_substring(" + date + ", 0)", {}, "TypeError: substring() first argument must be a string"},
      {"nuxo_cypher_substring(CAST(X'61FF' AS TEXT), 0)", {}, "invalid utf-8 sequence of 1 bytes from index 1"},
  });
}

// The arguments after the list are from, to and one flag for each that says whether the bound is
// present. from is included and to is not. A negative bound counts from the end: with four
// elements, -2 means index 2 and gives [3,4]. Bounds outside the list are clamped, so -10 to 10
// gives all four, and from 3 to 1 gives an empty list.
TEST_F(ListFunctionTest, ListSliceFlagsBoundsAndClamping) {
  const std::string l = tagged(0x03, "[1,2,3,4]");
  // args holds all four remaining SQL arguments as one text: from, to, and their two flags.
  const auto slice = [&](std::string args) { return "nuxo_cypher_list_slice(" + l + ", " + args + ")"; };
  // A real bound is cut towards zero: 1.9 becomes 1 and -1 becomes 4 - 1 = 3, which gives [2,3].
  // 1e300 is merely clamped, but the infinite 1e999 in the last case is an error and not NULL.
  check({
      {slice("1, 3, 1, 1"), runtime_list("[2,3]"), ""},
      {slice("-2, NULL, 1, 0"), runtime_list("[3,4]"), ""},
      {slice("3, 1, 1, 1"), runtime_list("[]"), ""},
      {slice("-10, 10, 1, 1"), runtime_list("[1,2,3,4]"), ""},
      {slice("1.9, -1, 1, 1"), runtime_list("[2,3]"), ""},
      {slice("1e300, NULL, 1, 0"), runtime_list("[]"), ""},
      {slice("-1e300, 9223372036854775807, 1, 1"), runtime_list("[1,2,3,4]"), ""},
      {slice("' 1 ', '3', 1, 1"), runtime_list("[2,3]"), ""},
      // Unflagged bounds are never read.
      {slice("X'01', 2, 0, 1"), runtime_list("[1,2]"), ""},
      // Flags: the text '0' and the empty BLOB are false, the empty text true.
      {slice("1, 3, '0', ''"), runtime_list("[1,2,3]"), ""},
      {slice("1, 3, 0.5, X''"), runtime_list("[2,3,4]"), ""},
      {slice("1, 3, 'no', X'00'"), runtime_list("[2,3]"), ""},
      // A flagged bound that is no integer makes the slice NULL.
      {slice("NULL, 2, 1, 1"), kNull, ""},
      {slice("'x', 2, 1, 1"), kNull, ""},
      {slice("X'01', 2, 1, 1"), kNull, ""},
      {slice("1, " + tagged(0x03, "[1]") + ", 1, 1"), kNull, ""},
      {"nuxo_cypher_list_slice(NULL, 0, 1, 1, 1)", kNull, ""},
      {"nuxo_cypher_list_slice('abcd', 0, 1, 1, 1)", {},
       "TypeError: InvalidArgumentType: list[from..to] expects a list or null, got String"},
      {"nuxo_cypher_list_slice(" + stored_ints({1, std::nullopt, 3}) + ", 1, NULL, 1, 0)",
       runtime_list("[null,3]"), ""},
      {slice("1e999, 2, 1, 1"), {}, "non-canonical value: non-finite floats are not canonical"},
  });
}

// Values without a size: numbers, booleans, maps, temporal values, bytes,
// nodes and relationships in every form.
TEST_F(ListFunctionTest, SizeOfAValueWithoutOneFails) {
  const std::string message = "TypeError: InvalidArgumentValue: size() expects a list, string, or null";
  // 1e999 gets the same refusal as 42 here, unlike a slice bound, where it has a message of its
  // own.
  for (const std::string& arg :
       {std::string("42"), std::string("2.5"), std::string("1e999"), std::string("X'01'"), std::string("X''"),
        tagged(0x03, R"({"a":1})"), tagged(0x32, R"({"a":1})"), tagged(0x10, "2020-01-01"), std::string("X'02FF'"),
        tagged(0x80, "1"), tagged(0x81, "1"), tagged(0x82, "1")}) {
    // A table of one case per argument, so that every argument is held to the same message.
    check({{"nuxo_cypher_size(" + arg + ")", {}, message}});
  }
}

// The right operand of IN, as its JSON text.
TEST_F(ListFunctionTest, InListCheckPassesListsAndNullOnly) {
  const std::string message = "TypeError: InvalidArgumentType: IN expects a list or null on its right";
  // A pass gives NULL, not true. What counts is the kind of the JSON value: '"[1]"' is a string
  // that merely looks like a list, so it is refused.
  check({
      {"nuxo_cypher_in_list_check(NULL)", kNull, ""},
      {"nuxo_cypher_in_list_check('[1,2]')", kNull, ""},
      {"nuxo_cypher_in_list_check('123')", {}, message},
      {"nuxo_cypher_in_list_check('\"[1]\"')", {}, message},
      {"nuxo_cypher_in_list_check('{\"a\":1}')", {}, message},
      {"nuxo_cypher_in_list_check(123)", {}, message},
  });
}

// A map member by a key that is no string fails; a value that is no map
// still has no members.
TEST_F(ListFunctionTest, MapMemberKeysAreStrings) {
  // The map has a member named "1", so a key of integer 1 that was turned into text would wrongly
  // find 2 instead of failing.
  const std::string map = tagged(0x03, R"({"a":1,"1":2})");
  const std::string message = "TypeError: MapElementAccessByNonString: map[key] expects a string or null key";
  // In the last case the list gives NULL although the key is an integer, so a bad key matters only
  // when the value is a map.
  check({
      {"nuxo_cypher_map_member(" + map + ", 'a')", integer(1), ""},
      {"nuxo_cypher_map_member(" + map + ", '1')", integer(2), ""},
      {"nuxo_cypher_map_member(" + map + ", NULL)", kNull, ""},
      {"nuxo_cypher_map_member(" + map + ", 1)", {}, message},
      {"nuxo_cypher_map_member(" + map + ", X'01')", {}, message},
      {"nuxo_cypher_map_member(" + tagged(0x03, "[1]") + ", 1)", kNull, ""},
  });
}

TEST_F(ListFunctionTest, ListResultsAreCompactJsonInTheEngineForms) {
  const std::string l = tagged(0x03, R"([ {"b":1, "a":[1.50, "x\u0041"]}, null, 2.0, 1e2, true ])");
  // With both flags 0 the slice is the whole list, which shows the rewriting alone.
  check({
      {"nuxo_cypher_list_slice(" + l + ", 0, 0, 0, 0)",
       runtime_list(R"([{"a":[1.5,"xA"],"b":1},null,2.0,100.0,true])"), ""},
      {"nuxo_cypher_reverse(" + l + ")", runtime_list(R"([true,100.0,2.0,null,{"a":[1.5,"xA"],"b":1}])"), ""},
  });
}

// size() counts outer elements only: the nested list, the map, "]", null and -0.5 make 5, and the
// bracket inside the string must not end the list. Text is counted and reversed by character, so
// 'héllo' has size 5 in six bytes. reverse(42) is NULL, whereas size(42) fails.
TEST_F(ListFunctionTest, SizeAndReverseOfListsAndStrings) {
  check({
      {"nuxo_cypher_size('héllo')", integer(5), ""},
      {"nuxo_cypher_size('')", integer(0), ""},
      {"nuxo_cypher_size(" + stored_ints({1, 2, 3}) + ")", integer(3), ""},
      {"nuxo_cypher_size(" + tagged(0x03, "[]") + ")", integer(0), ""},
      {"nuxo_cypher_size(" + tagged(0x03, R"([[1,[2]],{"a":[3,4]},"]",null,-0.5])") + ")", integer(5), ""},
      {"nuxo_cypher_size(" + tagged(0x03, "[1,2") + ")", {},
       "parse error at line 1, column 5: syntax error while parsing array - unexpected end of input; expected ']'"},
      {"nuxo_cypher_size(NULL)", kNull, ""},
      {"nuxo_cypher_size(CAST(X'61FF' AS TEXT))", {}, "invalid utf-8 sequence of 1 bytes from index 1"},
      {"nuxo_cypher_reverse(" + tagged(0x03, "[\"\xC3\"]") + ")", {}, "invalid utf-8 sequence of 1 bytes from index 2"},
      {"nuxo_cypher_reverse('abc')", text("cba"), ""},
      {"nuxo_cypher_reverse('héllo')", text("olléh"), ""},
      {"nuxo_cypher_reverse('')", text(""), ""},
      {"nuxo_cypher_reverse(" + stored_ints({1, 2}) + ")", runtime_list("[2,1]"), ""},
      {"nuxo_cypher_reverse(" + tagged(0x03, "[]") + ")", runtime_list("[]"), ""},
      {"nuxo_cypher_reverse(42)", kNull, ""},
      {"nuxo_cypher_reverse(NULL)", kNull, ""},
  });
}

// An element that is not a boolean counts as unknown, like null. One false settles all(), one true
// settles any(), and two trues settle single() as false, whatever else is there. Otherwise an
// unknown element makes the result NULL, as in single() of [true,null], where the null might be a
// second true.
TEST_F(ListFunctionTest, QuantifiersUseThreeValuedLogic) {
  // fn is the part of the function name after nuxo_cypher_, so q("all", "[]") calls
  // nuxo_cypher_all on an empty list.
  const auto q = [](const char* fn, std::string_view json) {
    return std::string("nuxo_cypher_") + fn + "(" + tagged(0x03, json) + ")";
  };
  // An empty list gives true for all() but false for any() and single(). An argument that is not a
  // list, such as a map or X'01', gives NULL and no error.
  check({
      {q("all", "[]"), boolean(true), ""},
      {q("all", "[true,true]"), boolean(true), ""},
      {q("all", "[true,null]"), kNull, ""},
      {q("all", "[false,null]"), boolean(false), ""},
      {q("any", "[]"), boolean(false), ""},
      {q("any", "[false,true]"), boolean(true), ""},
      {q("any", "[1]"), kNull, ""},
      {q("any", "[null,true]"), boolean(true), ""},
      {q("any", "[false,\"true\"]"), kNull, ""},
      {q("single", "[]"), boolean(false), ""},
      {q("single", "[false,true]"), boolean(true), ""},
      {q("single", "[true,true,null]"), boolean(false), ""},
      {q("single", "[true,null]"), kNull, ""},
      {q("all", R"({"a":true})"), kNull, ""},
      {"nuxo_cypher_all(NULL)", kNull, ""},
      {"nuxo_cypher_any(X'01')", kNull, ""},
  });
}

}  // namespace
}  // namespace nuxo::core
