/*
 * Evaluates the Cypher arithmetic functions through SQL and compares each result by value and
 * type, or each failure by message. check takes pairs of an expression and its expected value,
 * check_failures pairs of an expression and its expected error; where the wording is not fixed,
 * eval is called directly. The small helpers build operands as SQL text, while the stored_ ones
 * give such values as results to compare with.
 */
#include "core/backends/default/value/arithmetic_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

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
using testing::runtime_list;
using types::ListValue;
using types::PropertyValue;
using types::SqlValue;

// In SQL || yields text, so the CAST is needed to make a BLOB of the tag byte 0x03 and the JSON.
// The JSON is pasted between single quotes and must not contain one.
std::string json03(const std::string& json) { return "CAST(X'03' || '" + json + "' AS BLOB)"; }
// The parse result is dereferenced unchecked, so the text must be a valid date; the three helpers
// below likewise need valid text.
std::string date(const char* t) { return stored_literal(PropertyValue(*types::parse_date(t))); }
std::string duration(const char* t) { return stored_literal(PropertyValue(*types::parse_duration(t))); }
SqlValue stored_date(const char* t) { return *types::encode_property_value(PropertyValue(*types::parse_date(t))); }
SqlValue stored_duration(const char* t) {
  return *types::encode_property_value(PropertyValue(*types::parse_duration(t)));
}
// NaN travels as this one-byte blob because SQLite has no REAL NaN. Comparing bytes also works
// where a NaN double would never equal itself.
const SqlValue kNaN = blob_value({0x83});


using ArithmeticTest = SqlFunctionTest;

TEST_F(ArithmeticTest, PlusOfNumbersAndStrings) {
  // Two integers stay an integer; a float operand makes the sum a float, so 9223372036854775807 +
  // 1.0 is 2^63. As soon as one operand is a string the other is rendered and joined: '5' and 3
  // give 53, not 8, and 3.0 keeps its fraction.
  check({
      {"nuxo_cypher_plus(9223372036854775807, -1)", int_value(9223372036854775806)},
      {"nuxo_cypher_plus(9223372036854775807, 1.0)", real(9.223372036854776e18)},
      {"nuxo_cypher_plus(1, 2)", int_value(3)},
      {"nuxo_cypher_plus(1, 2.5)", real(3.5)},
      {"nuxo_cypher_plus('ab', 'cd')", text("abcd")},
      {"nuxo_cypher_plus('5', 3)", text("53")},
      {"nuxo_cypher_plus(3, '5')", text("35")},
      {"nuxo_cypher_plus('v', 3.0)", text("v3.0")},
      {"nuxo_cypher_plus(-0.5, 'v')", text("-0.5v")},
      {"nuxo_cypher_plus(' 2.5 ', 1)", text(" 2.5 1")},
      // The text is kept as it stands, spaces included.
      {"nuxo_cypher_plus(CAST(X'C2A03720E38080' AS TEXT), 1)", text("\xC2\xA0" "7 \xE3\x80\x80" "1")},
      {"nuxo_cypher_plus('a', 1)", text("a1")},
      {"nuxo_cypher_plus(1.5, 'x')", text("1.5x")},
      {"nuxo_cypher_plus(NULL, 1)", null_value()},
      {"nuxo_cypher_plus('x', NULL)", null_value()},
      {"nuxo_cypher_plus('nan', 1)", text("nan1")},
      {"nuxo_cypher_plus(X'01', 'n')", text("truen")},
      {"nuxo_cypher_plus('n', X'00')", text("nfalse")},
  });
  const std::string operands = "TypeError: addition operands must be numeric, strings or lists";
  // Integer overflow is an error, not a switch to float. A boolean joins with a string but does
  // not add to a number. In the last case the broken text is reported although the other operand
  // is NULL, so decoding comes before the null check.
  check_failures({
      {"nuxo_cypher_plus(9223372036854775807, 1)", "Integer numeric overflow"},
      {"nuxo_cypher_plus(-9223372036854775808, -1)", "Integer numeric overflow"},
      {"nuxo_cypher_plus(X'01', 1)", operands},
      {"nuxo_cypher_plus(X'01', X'00')", operands},
      {"nuxo_cypher_plus(" + json03("{\"a\":1}") + ", 1)", operands},
      {"nuxo_cypher_plus(9e999, 1)", "non-canonical value: non-finite floats are not canonical"},
      {"nuxo_cypher_plus(CAST(X'FF' AS TEXT), NULL)", "invalid utf-8 sequence of 1 bytes from index 0"},
  });
  // A node reference is no value that renders: the decoder's error.
  SqlOutcome ref = eval("nuxo_cypher_plus(CAST(X'80' || '42' AS BLOB), 1)");
  EXPECT_FALSE(ref.ok);
  EXPECT_EQ(ref.extended_code, 1043);
}

TEST_F(ArithmeticTest, PlusConcatenatesListsAsRuntimeJson) {
  const std::string stored12 = stored_literal(PropertyValue(ListValue(ListValue::Int64s{1, 2})));
  // A list joins with a list, or takes a single value at the end the value stands on: 0 goes in
  // front, 3 behind. The result is run-time JSON even when both operands are stored lists.
  check({
      {"nuxo_cypher_plus(" + stored12 + ", 3)", runtime_list("[1,2,3]")},
      {"nuxo_cypher_plus(0, " + stored12 + ")", runtime_list("[0,1,2]")},
      {"nuxo_cypher_plus('x', " + json03("[\"y\"]") + ")", runtime_list("[\"x\",\"y\"]")},
      {"nuxo_cypher_plus(" + stored12 + ", " + stored12 + ")", runtime_list("[1,2,1,2]")},
      // Run-time text is rewritten compactly; objects keep ascending keys.
      {"nuxo_cypher_plus(" + json03("[ 1.0 , {\"b\": 1, \"a\": [2]} ]") + ", 2.5)",
       runtime_list("[1.0,{\"a\":[2],\"b\":1},2.5]")},
      // A temporal element keeps its kind as its marker object.
      {"nuxo_cypher_plus(" + json03("[]") + ", " + date("2024-01-31") + ")",
       runtime_list(R"([{"__nuxo$type":"date","value":"2024-01-31"}])")},
      {"nuxo_cypher_plus(" + json03("[18446744073709551615]") + ", X'01')",
       runtime_list("[18446744073709551615,true]")},
  });
  // Run-time text the JSON reader refuses ends the call with its message.
  for (const std::string json : {"[1,", "[1e999]"}) {
    SqlOutcome bad = eval("nuxo_cypher_plus(" + json03(json) + ", 1)");
    EXPECT_FALSE(bad.ok) << json;
    EXPECT_EQ(bad.extended_code, 1043) << json;
  }
}

TEST_F(ArithmeticTest, PlusOfTemporalValues) {
  // One month after 31 January is clamped to the last day of February, the 29th in 2024. A day and
  // an hour stay separate components and do not become 25 hours.
  check({
      {"nuxo_cypher_plus(" + date("2024-01-31") + ", " + duration("P1M") + ")", stored_date("2024-02-29")},
      {"nuxo_cypher_plus(" + duration("P1D") + ", " + duration("PT1H") + ")", stored_duration("P1DT1H")},
  });
  check_failures({{"nuxo_cypher_plus(" + date("2024-01-31") + ", 1)", "TypeError: + takes a temporal value and a duration, or two durations, got Date and Integer"}});
}

TEST_F(ArithmeticTest, PlusChainFoldsLeftAndReadsPastNull) {
  // Left to right, 1 + 2 is 3 before 'x' makes it text, while a leading 'x' turns the later
  // numbers into text: x1, then x12.
  check({
      {"nuxo_cypher_plus_chain()", null_value()},
      {"nuxo_cypher_plus_chain('a')", text("a")},
      {"nuxo_cypher_plus_chain(1, 2, 'x')", text("3x")},
      {"nuxo_cypher_plus_chain('x', 1, 2)", text("x12")},
      {"nuxo_cypher_plus_chain('a', 'b', 'c')", text("abc")},
      {"nuxo_cypher_plus_chain(1, " + json03("[2]") + ", 3)", runtime_list("[1,2,3]")},
      {"nuxo_cypher_plus_chain(1, NULL, 3)", null_value()},
  });
  // A single argument is decoded too, and so are arguments after a NULL; bad text there is an
  // error, not NULL.
  check_failures({
      {"nuxo_cypher_plus_chain(CAST(X'FF' AS TEXT))", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"nuxo_cypher_plus_chain(1, NULL, CAST(X'FF' AS TEXT))", "invalid utf-8 sequence of 1 bytes from index 0"},
  });
}

TEST_F(ArithmeticTest, Division) {
  const double inf = std::numeric_limits<double>::infinity();
  // Integer division cuts toward zero: -7 / 2 is -3, where rounding down would give -4. One float
  // operand switches to IEEE rules, so a zero divisor gives an infinity or NaN and its sign
  // counts. Infinite operands are accepted here, unlike in plus.
  check({
      {"nuxo_cypher_div(7, -2)", int_value(-3)},
      {"nuxo_cypher_div(-7, 2)", int_value(-3)},
      {"nuxo_cypher_div(7.0, 2)", real(3.5)},
      {"nuxo_cypher_div(1.0, 0)", real(inf)},
      {"nuxo_cypher_div(-5, 0.0)", real(-inf)},
      {"nuxo_cypher_div(1, -0.0)", real(-inf)},
      {"nuxo_cypher_div(0, 0.0)", kNaN},
      {"nuxo_cypher_div(-0.0, 0)", kNaN},
      {"nuxo_cypher_div(9e999, 9e999)", kNaN},
      {"nuxo_cypher_div(-9223372036854775808, -1.0)", real(9.223372036854776e18)},
      {"nuxo_cypher_div(X'83', 2)", kNaN},
      {"nuxo_cypher_div(NULL, 'x')", null_value()},
      {"nuxo_cypher_div(1, NULL)", null_value()},
      {"nuxo_cypher_div(" + duration("P2D") + ", 2)", stored_duration("P1D")},
      // A null operand is NULL before the operands' kinds are looked at.
      {"nuxo_cypher_div('x', NULL)", null_value()},
  });
  const std::string message = "TypeError: division operands must be numeric";
  check_failures({
      {"nuxo_cypher_div(1, '2')", message},
      {"nuxo_cypher_div(X'01', 1)", message},
      {"nuxo_cypher_div(1, 0)", "Integer division by zero"},
      {"nuxo_cypher_div(0, 0)", "Integer division by zero"},
      {"nuxo_cypher_div(-9223372036854775808, -1)", "Integer numeric overflow"},
      {"nuxo_cypher_div(" + date("2024-01-31") + ", 2)", "TypeError: / takes a duration divided by a number, got Date and Integer"},
  });
}

TEST_F(ArithmeticTest, PowerAndSquareRoot) {
  // Powers are floats even for integer operands. A negative base with a fractional exponent gives
  // the NaN marker, whereas the square root of a negative number is NULL.
  check({
      {"nuxo_cypher_pow(2, 10)", real(1024.0)},
      {"nuxo_cypher_pow(-8, 0.5)", kNaN},
      {"nuxo_cypher_pow(0, -1)", real(std::numeric_limits<double>::infinity())},
      {"nuxo_cypher_pow(NULL, 'x')", null_value()},
      {"nuxo_cypher_sqrt(16)", real(4.0)},
      {"nuxo_cypher_sqrt(2.25)", real(1.5)},
      {"nuxo_cypher_sqrt(-1)", null_value()},
      {"nuxo_cypher_sqrt(NULL)", null_value()},
  });
  check_failures({
      {"nuxo_cypher_pow(2, 'x')", "TypeError: division operands must be numeric"},
      {"nuxo_cypher_sqrt('4')", "TypeError: sqrt() argument must be numeric"},
      {"nuxo_cypher_sqrt(X'01')", "TypeError: sqrt() argument must be numeric"},
  });
}

TEST_F(ArithmeticTest, Rounding) {
  // Without a precision, halves go up: 2.5 to 3 and -2.5 to -2. With one, they go away from zero:
  // -0.125 at 2 digits scales to -12.5, then -13, so -0.13. When the scale factor or the scaled
  // value is not finite, the input comes back unchanged.
  check({
      {"nuxo_cypher_round(2.5)", real(3.0)},
      {"nuxo_cypher_round(-2.5)", real(-2.0)},
      {"nuxo_cypher_round(-2.6)", real(-3.0)},
      {"nuxo_cypher_round(5)", real(5.0)},
      {"nuxo_cypher_round(1.2345, 2)", real(1.23)},
      {"nuxo_cypher_round(-0.125, 2)", real(-0.13)},
      {"nuxo_cypher_round(2.5, 0)", real(3.0)},
      {"nuxo_cypher_round(1.25, 1.9)", real(1.3)},  // the precision is truncated
      {"nuxo_cypher_round(1.5, NULL)", null_value()},
      {"nuxo_cypher_round(NULL, 'x')", null_value()},
      {"nuxo_cypher_round(1.5, 400)", real(1.5)},  // 10^400 is not finite
      {"nuxo_cypher_round(1.5, 9223372036854775807)", real(1.5)},
      {"nuxo_cypher_round(1.5, 1e300)", real(1.5)},  // saturated, then capped
      {"nuxo_cypher_round(-0.0)", real(-0.0)},
      {"nuxo_cypher_round(1e308, 2)", real(1e308)},  // value times f overflows
  });
  // -0.0 equals 0.0, so only the sign bit shows that the sign survived.
  EXPECT_TRUE(std::signbit(std::get<double>(value_of("nuxo_cypher_round(-0.0)"))));
  // The value is checked before the precision: text with precision -1 gives the value message. An
  // infinite precision counts as not numeric.
  check_failures({
      {"nuxo_cypher_round(1.5, -1)", "InvalidArgumentValue: round() precision must be non-negative"},
      {"nuxo_cypher_round(1.5, -0.5e300)", "InvalidArgumentValue: round() precision must be non-negative"},
      {"nuxo_cypher_round('1.5')", "TypeError: round() value must be numeric"},
      {"nuxo_cypher_round('1.5', -1)", "TypeError: round() value must be numeric"},
      {"nuxo_cypher_round(1.5, '2')", "TypeError: round() precision must be numeric"},
      {"nuxo_cypher_round(1.5, 9e999)", "TypeError: round() precision must be numeric"},
  });
}

}  // namespace
}  // namespace nuxo::core
