/*
 * Evaluates the Cypher comparison and three-valued logic functions through SQL. A comparison
 * yields the integers 1 or 0, or NULL when it cannot be decided, while the logic functions yield
 * boolean blobs or NULL. Tests pass check a table of expressions and results, or check_failures
 * expressions with their messages; the helpers write operands as SQL text, either run-time JSON
 * behind a tag byte or the stored encoding.
 */
#include "core/backends/default/value/comparison_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql_function_fixture.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::blob_value;
using testing::int_value;
using testing::null_value;
using testing::SqlFunctionTest;
using testing::stored_literal;
using types::ListValue;
using types::PropertyValue;
using types::SqlValue;

// A run-time JSON BLOB built the way generated SQL builds it.
std::string runtime(const char* tag_hex, const std::string& json) {
  // || yields text, so the CAST makes a BLOB of it. A single quote in json would end the SQL
  // string.
  return std::string("CAST(X'") + tag_hex + "' || '" + json + "' AS BLOB)";
}
std::string json03(const std::string& json) { return runtime("03", json); }

std::string stored(const PropertyValue& v) { return stored_literal(v); }
std::string int_list(std::vector<std::optional<std::int64_t>> items) {
  return stored(PropertyValue(ListValue(ListValue::Int64s(std::move(items)))));
}
std::string zoned_time(const char* text) { return stored(PropertyValue(*types::parse_zoned_time(text))); }
std::string zoned_datetime(const char* text) {
  return stored(PropertyValue(*types::parse_zoned_datetime(text)));
}


using ComparisonTest = SqlFunctionTest;

TEST_F(ComparisonTest, EqualityOfScalarsAndNaN) {
  // A number equals the same number of the other type, but values of different kinds are unequal,
  // not unknown. NaN and infinity do not equal even themselves, yet NULL on either side still
  // gives NULL.
  check({
      {"nuxo_cypher_eq(1, 1.0)", int_value(1)},
      {"nuxo_cypher_eq(1, '1')", int_value(0)},
      {"nuxo_cypher_eq(NULL, NULL)", null_value()},
      {"nuxo_cypher_eq(X'83', X'83')", int_value(0)},
      {"nuxo_cypher_eq(X'83', NULL)", null_value()},
      {"nuxo_cypher_eq(0.0, -0.0)", int_value(1)},
      {"nuxo_cypher_eq(9e999, 9e999)", int_value(0)},
      {"nuxo_cypher_eq(X'01', X'01')", int_value(1)},
      {"nuxo_cypher_eq(X'01', 1)", int_value(0)},
      {"nuxo_cypher_eq('é', 'é')", int_value(1)},
      {"nuxo_cypher_eq(X'0101', X'0101')", int_value(1)},
      {"nuxo_cypher_eq(X'', X'')", int_value(1)},
      {"nuxo_cypher_ne(1, 2)", int_value(1)},
      {"nuxo_cypher_ne(1, 1.0)", int_value(0)},
      {"nuxo_cypher_ne(NULL, 1)", null_value()},
  });
}

TEST_F(ComparisonTest, EqualityOfListsMapsAndGraphValues) {
  const std::string node42 = runtime("33", R"({"identity":42,"labels":[],"properties":{}})");
  const std::string path = runtime(
      "35", R"([{"identity":1,"labels":["A"]},{"identity":7,"type":"R"},{"identity":2,"labels":[]}])");
  // A definite difference outweighs an unknown: [1,null] against [2,null] is 0 because 1 and 2
  // differ, but against itself it is NULL. The same holds for maps, where key order and the tag
  // (03 or 32) do not matter. Nodes with tag 33 compare by identity, read from identity or id, and
  // the same identity under tag 34 is not equal.
  check({
      {"nuxo_cypher_eq(" + json03("[1,null]") + ", " + json03("[1,null]") + ")", null_value()},
      {"nuxo_cypher_eq(" + json03("[1,null]") + ", " + json03("[2,null]") + ")", int_value(0)},
      {"nuxo_cypher_eq(" + json03(R"({"a":1,"b":[2]})") + ", " + runtime("32", R"({"b":[2.0],"a":1})") + ")",
       int_value(1)},
      {"nuxo_cypher_eq(" + json03(R"({"a":1})") + ", " + json03(R"({"a":1,"b":2})") + ")", int_value(0)},
      {"nuxo_cypher_eq(" + json03(R"({"a":1,"b":2})") + ", " + json03(R"({"a":1})") + ")", int_value(0)},
      {"nuxo_cypher_eq(" + json03(R"({"a":null,"b":1})") + ", " + json03(R"({"a":1,"b":2})") + ")",
       int_value(0)},
      {"nuxo_cypher_eq(" + int_list({1, 2}) + ", " + json03("[1.0,2]") + ")", int_value(1)},
      {"nuxo_cypher_eq(" + node42 + ", " + runtime("33", R"({"id":42})") + ")", int_value(1)},
      {"nuxo_cypher_eq(" + node42 + ", " + runtime("34", R"({"identity":42})") + ")", int_value(0)},
      // A reference takes part as raw bytes, so it never equals the object.
      {"nuxo_cypher_eq(" + node42 + ", CAST(X'80' || '42' AS BLOB))", int_value(0)},
      {"nuxo_cypher_eq(CAST(X'80' || '42' AS BLOB), CAST(X'80' || '42' AS BLOB))", int_value(1)},
      {"nuxo_cypher_eq(" + path + ", " + path + ")", int_value(1)},
      {"nuxo_cypher_eq(" + path + ", " + runtime("35", R"([{"identity":1,"labels":[]}])") + ")", int_value(0)},
      {"nuxo_cypher_eq(" + runtime("35", "[null]") + ", " + runtime("35", "[null]") + ")", null_value()},
  });
}

TEST_F(ComparisonTest, StoredTemporalValuesAreEqualByBytesButOrderedByInstant) {
  // Both texts name the same instant, 08:00 UTC, written with different offsets.
  const std::string a = zoned_datetime("2024-05-01T10:00+02:00");
  const std::string b = zoned_datetime("2024-05-01T08:00Z");
  // So <= is not the same as < or =: here lte and gte hold although lt and eq do not.
  check({
      {"nuxo_cypher_eq(" + a + ", " + b + ")", int_value(0)},
      {"nuxo_cypher_lte(" + a + ", " + b + ")", int_value(1)},
      {"nuxo_cypher_gte(" + a + ", " + b + ")", int_value(1)},
      {"nuxo_cypher_lt(" + a + ", " + b + ")", int_value(0)},
  });
}

TEST_F(ComparisonTest, OrderedComparisons) {
  const std::string duration = stored(PropertyValue(*types::parse_duration("P1D")));
  // Kinds without a common order give NULL, and so do maps, durations and the empty blob even
  // against themselves; NaN against a number gives 0. Neighbouring large integers must be compared
  // as integers, since both round to 2^63 as doubles. Strings do not follow the alphabet: z comes
  // before é. Lists are decided by the first differing pair, and a list that is a prefix is
  // smaller. 23:30-02:00 is 01:30 UTC with the day dropped, so it comes before 02:00Z.
  check({
      {"nuxo_cypher_lt(1, 2.5)", int_value(1)},
      {"nuxo_cypher_lt(1, 'a')", null_value()},
      {"nuxo_cypher_lt(X'83', 1)", int_value(0)},
      {"nuxo_cypher_lt(X'83', 'a')", null_value()},
      {"nuxo_cypher_gte(1, X'83')", int_value(0)},
      {"nuxo_cypher_lt(NULL, X'83')", null_value()},
      {"nuxo_cypher_lt(9223372036854775806, 9223372036854775807)", int_value(1)},
      {"nuxo_cypher_gt(X'01', X'00')", int_value(1)},
      {"nuxo_cypher_lt(X'01', 1)", null_value()},
      {"nuxo_cypher_lt('z', 'é')", int_value(1)},
      {"nuxo_cypher_lt('ab', 'abc')", int_value(1)},
      {"nuxo_cypher_gt('b', 'abc')", int_value(1)},
      {"nuxo_cypher_lt(" + int_list({1, 2}) + ", " + int_list({1, 2, 0}) + ")", int_value(1)},
      {"nuxo_cypher_lt(" + stored(PropertyValue(ListValue(ListValue::Generic{PropertyValue(1), PropertyValue("a")}))) +
           ", " + int_list({1, 2}) + ")",
       null_value()},
      {"nuxo_cypher_lt(" + json03("[1,2.5]") + ", " + int_list({1, 3}) + ")", int_value(1)},
      {"nuxo_cypher_lte(" + json03(R"({"a":1})") + ", " + json03(R"({"a":1})") + ")", null_value()},
      {"nuxo_cypher_lte(" + duration + ", " + duration + ")", null_value()},
      {"nuxo_cypher_lte(X'', X'')", null_value()},
      {"nuxo_cypher_lte(" + zoned_time("10:00+02:00") + ", " + zoned_time("08:00Z") + ")", int_value(1)},
      {"nuxo_cypher_gte(" + zoned_time("10:00+02:00") + ", " + zoned_time("08:00Z") + ")", int_value(1)},
      {"nuxo_cypher_lt(" + zoned_time("23:30-02:00") + ", " + zoned_time("02:00Z") + ")", int_value(1)},
      {"nuxo_cypher_lt(" + zoned_time("08:00Z") + ", " + stored(PropertyValue(*types::parse_local_time("09:00"))) +
           ")",
       null_value()},
  });
}

TEST_F(ComparisonTest, ThreeValuedLogic) {
  const SqlValue t = blob_value({1});
  const SqlValue f = blob_value({0});
  // An operand that is not a boolean blob counts as unknown, like NULL: the integer 1 is not true,
  // and X'0101' is a longer blob. An unknown is ignored where the other operand settles the
  // result, as false does for and, and true for or; xor needs both.
  check({
      {"nuxo_cypher_bool_and(1, X'01')", null_value()},
      {"nuxo_cypher_bool_and(X'00', NULL)", f},
      {"nuxo_cypher_bool_and(NULL, X'00')", f},
      {"nuxo_cypher_bool_and(X'01', X'01')", t},
      {"nuxo_cypher_bool_and(X'01', X'0101')", null_value()},
      {"nuxo_cypher_bool_or(X'01', 'x')", t},
      {"nuxo_cypher_bool_or(X'00', NULL)", null_value()},
      {"nuxo_cypher_bool_or(X'00', X'00')", f},
      {"nuxo_cypher_bool_xor(X'01', X'01')", f},
      {"nuxo_cypher_bool_xor(X'01', X'00')", t},
      {"nuxo_cypher_bool_xor(X'01', NULL)", null_value()},
      {"nuxo_cypher_bool_not(X'01')", f},
      {"nuxo_cypher_bool_not(X'00')", t},
      {"nuxo_cypher_bool_not(0)", null_value()},
  });
}

TEST_F(ComparisonTest, DecodingErrorsEndTheStatementWithCode1043) {
  // The index leaves out the tag byte: X'03FF' fails at 0. E2 82 begins a three-byte character
  // that is cut off, hence incomplete rather than invalid. A path or node is decoded even when the
  // other operand is a plain 1, so a bad payload is an error and not just unequal.
  check_failures({
      {"nuxo_cypher_eq(CAST(X'61FF' AS TEXT), 'a')", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"nuxo_cypher_lt('a', CAST(X'61E282' AS TEXT))", "incomplete utf-8 byte sequence from index 1"},
      {"nuxo_cypher_eq(" + runtime("35", "{}") + ", 1)", "path JSON payload must be an array"},
      {"nuxo_cypher_eq(1, " + runtime("33", R"({"labels":[]})") + ")", "entity JSON payload is missing identity"},
      {"nuxo_cypher_eq(X'03FF', 1)", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"nuxo_cypher_ne(" + json03(std::string(1001, '[') + std::string(1001, ']')) + ", 1)",
       "JSON nesting exceeds 1000 levels"},
  });
  // The JSON reader's own wording, and the storage decoder's, are not fixed here.
  for (const std::string& expr : {"nuxo_cypher_eq(" + json03("[1,") + ", 1)", std::string("nuxo_cypher_lt(X'10FF', 1)"),
                                 std::string("nuxo_cypher_eq(X'37FF', 1)")}) {
    testing::SqlOutcome out = eval(expr);
    EXPECT_FALSE(out.ok) << expr;
    EXPECT_EQ(out.extended_code, 1043) << expr;
    EXPECT_FALSE(out.message.empty()) << expr;
  }
}

}  // namespace
}  // namespace nuxo::core
