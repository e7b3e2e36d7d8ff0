/*
 * Drives the temporal SQL functions through SQLite and checks what they return or how they fail.
 * The tests assemble SQL expressions as strings, with stored operands mostly spliced in by lit(),
 * and run them through the fixture's eval() or value_of(). Case tables then go to expect_values(),
 * which compares the decoded result as rendered by shown(), or to expect_errors(), which compares
 * the error code and the whole message. Because lit() parses with the types library instead of the
 * SQL constructors, a wrong constructor cannot hide a wrong operator.
 */
#include "core/backends/default/value/temporal_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/value/temporal_arithmetic_functions.h"
#include "sql_function_fixture.h"
#include "types/codec/property_codec.h"
#include "types/render/value_display.h"
#include "types/temporal/temporal_conversion.h"
#include "types/temporal/temporal_kind.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::SqlFunctionTest;
using testing::SqlOutcome;
using types::SqlValue;

// SQL literal of the stored value of `kind` read from `text`, built without
// the functions under test.
std::string lit(std::string_view kind, std::string_view text) {
  const auto k = types::temporal_kind_from_name(kind);
  EXPECT_TRUE(k.has_value()) << kind;
  auto value = types::parse_temporal_text(*k, text);
  EXPECT_TRUE(value.ok()) << (value ? "" : value.error());
  // A text that does not parse has already recorded a failure above; NULL then keeps the returned
  // SQL well formed. The fatal ASSERT macros are no option here, since they need a function
  // returning void.
  return value ? testing::stored_literal(*value) : "NULL";
}

// These shorthands return a piece of SQL, so callers concatenate it without quotes; quoting it
// would pass a string instead of the stored value.
std::string date(std::string_view t) { return lit("date", t); }
std::string localtime(std::string_view t) { return lit("localtime", t); }
std::string time(std::string_view t) { return lit("time", t); }
std::string localdatetime(std::string_view t) { return lit("localdatetime", t); }
std::string datetime(std::string_view t) { return lit("datetime", t); }
std::string duration(std::string_view t) { return lit("duration", t); }

// A result as "<kind> <display text>": "date 2024-02-29", "integer 2024",
// "text Europe/Paris", "null".
std::string shown(const SqlValue& value) {
  // Indexed by the decoded value's variant index, so the order here must follow the order of the
  // variant's alternatives: index 2 must be the integer and index 5 the date. A new alternative
  // needs its word at the same position.
  static constexpr const char* kKinds[] = {"null",     "boolean",       "integer",       "float",    "text",
                                           "date",     "localtime",     "time",          "localdatetime",
                                           "datetime", "duration",      "point",         "geometry", "geography",
                                           "list",     "vector",        "bytes"};
  // A value that cannot be decoded becomes a string no case expects, so the comparison fails and
  // prints the reason.
  auto decoded = types::decode_property_value(types::sql_value_ref(value));
  if (!decoded) return "undecodable " + decoded.error().display();
  // Null returns before rendering, which is why cases expect plain "null" with no display text
  // after it.
  if (decoded->kind() == types::PropertyKind::Null) return "null";
  auto text = types::render_property_value_display(*decoded);
  return std::string(kKinds[decoded->index()]) + " " + (text ? *text : "?");
}

// One row of a case table. Which meaning `expected` has depends on the helper the table is passed
// to, so values and errors cannot share a table.
struct Case {
  std::string expr;
  std::string expected;  // shown() of the value, or the exact error message
};

// Adds table-driven checks on top of the SQL fixture, which supplies the connection and the
// evaluation helpers.
class TemporalFunctionTest : public SqlFunctionTest {
 protected:
  // A case that fails to evaluate ends the loop, because there is no value to compare; a wrong
  // value is recorded and the loop goes on. The ASSERT leaves this helper but not the calling
  // test, so an expect_errors() after it still runs.
  void expect_values(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SqlOutcome out = eval(c.expr);
      ASSERT_TRUE(out.ok) << c.expr << ": " << out.message;
      EXPECT_EQ(shown(out.value), c.expected) << c.expr;
    }
  }
  // Uses non-fatal checks throughout, so one unexpected success still lets the remaining cases
  // run, and the failure output shows the value that came back.
  void expect_errors(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SqlOutcome out = eval(c.expr);
      EXPECT_FALSE(out.ok) << c.expr << " gave " << shown(out.value);
      EXPECT_EQ(out.extended_code, 1043) << c.expr;
      // The full text is compared, so prefixes such as "TypeError: " and "Invalid query: " are
      // part of what is pinned down.
      EXPECT_EQ(out.message, c.expected) << c.expr;
    }
  }
};

TEST_F(TemporalFunctionTest, ArithmeticOfTemporalValuesAndDurations) {
  // January 31 plus one month would be February 31, so the day is cut to 29, the last of that
  // month in 2024; either operand order gives this. A local time wraps past midnight, 23:30 plus
  // an hour being 00:30. Days and hours stay apart in durations: P1D minus PT1H is P1DT-1H, not 23
  // hours. With a NULL operand the result is null, even when the other operand would be a type
  // error.
  expect_values({
      {"nuxo_cypher_temporal_add(" + date("2024-01-31") + ", " + duration("P1M") + ")", "date 2024-02-29"},
      {"nuxo_cypher_temporal_add(" + duration("P1M") + ", " + date("2024-01-31") + ")", "date 2024-02-29"},
      {"nuxo_cypher_temporal_sub(" + datetime("2024-03-01T00:30+01:00") + ", " + duration("PT1H") + ")",
       "datetime 2024-02-29T23:30+01:00"},
      {"nuxo_cypher_temporal_add(" + localtime("23:30") + ", " + duration("PT1H") + ")", "localtime 00:30"},
      {"nuxo_cypher_temporal_sub(" + duration("P1D") + ", " + duration("PT1H") + ")", "duration P1DT-1H"},
      {"nuxo_cypher_temporal_mul(" + duration("P1DT1H") + ", 2)", "duration P2DT2H"},
      {"nuxo_cypher_temporal_mul(2.5, " + duration("PT1H") + ")", "duration PT2H30M"},
      {"nuxo_cypher_temporal_div(" + duration("PT1H") + ", 2)", "duration PT30M"},
      {"nuxo_cypher_temporal_add(NULL, " + duration("P1D") + ")", "null"},
      {"nuxo_cypher_temporal_sub(" + date("2024-01-01") + ", NULL)", "null"},
      {"nuxo_cypher_temporal_div(NULL, 'not even read')", "null"},
  });
  // The messages name the decoded type, not the SQL storage class: X'0331' is a blob to SQLite yet
  // is reported as Integer. The byte FF can never start a UTF-8 sequence, so that operand fails
  // while being read, and the message is about the text and not about the operator.
  expect_errors({
      {"nuxo_cypher_temporal_add(" + date("2024-01-31") + ", 1)",
       "TypeError: + takes a temporal value and a duration, or two durations, got Date and Integer"},
      {"nuxo_cypher_temporal_add(" + date("2024-01-31") + ", " + date("2024-01-31") + ")",
       "TypeError: + takes a temporal value and a duration, or two durations, got Date and Date"},
      {"nuxo_cypher_temporal_mul(" + duration("P1D") + ", 'x')",
       "TypeError: * takes a duration and a number, got Duration and String"},
      {"nuxo_cypher_temporal_add(" + date("2024-01-31") + ", X'0331')",
       "TypeError: + takes a temporal value and a duration, or two durations, got Date and Integer"},
      {"nuxo_cypher_temporal_add(CAST(X'FF' AS TEXT), " + duration("P1D") + ")",
       "invalid utf-8 sequence of 1 bytes from index 0"},
  });
}

// The numeric operators route by this test: every stored temporal tag and
// nothing else.
TEST(TemporalBlobTest, RecognisesExactlyTheStoredTemporalTags) {
  const auto blob = [](std::vector<std::uint8_t> bytes) { return SqlValue(std::move(bytes)); };
  // Covers the six tags from 0x10 to 0x15. The tag is printed as an int because a uint8_t would be
  // streamed as a raw character.
  for (std::uint8_t tag = 0x10; tag <= 0x15; ++tag)
    EXPECT_TRUE(is_temporal_blob(types::sql_value_ref(blob({tag, 0x31})))) << int{tag};
  // The near misses are the tags on either side of the range, 0x0F and 0x16, and an empty blob
  // that has no tag byte to look at. The text "\x10" and the integer 16 carry the number of a
  // temporal tag but are not blobs, so the storage class has to be tested too.
  for (const SqlValue& other : {blob({0x0F, 0x31}), blob({0x16}), blob({0x03, 0x5B, 0x5D}), blob({}),
                                SqlValue(std::string("\x10")), SqlValue(std::int64_t{16}), SqlValue()})
    EXPECT_FALSE(is_temporal_blob(types::sql_value_ref(other)));
}

// One day after 9999-12-31 would fall in the year 10000. The addition has to fail instead of
// wrapping or stopping at the last date.
TEST_F(TemporalFunctionTest, ArithmeticOutOfRangeFailsWithTheTemporalValueText) {
  SqlOutcome out = eval("nuxo_cypher_temporal_add(" + date("9999-12-31") + ", " + duration("P1D") + ")");
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.extended_code, 1043);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the detail
  // after the prefix is left open.
  EXPECT_EQ(out.message.rfind("invalid temporal value: ", 0), 0u) << out.message;
}

TEST_F(TemporalFunctionTest, ComponentAccess) {
  const std::string paris = datetime("2024-07-01T10:20:30.5+02:00[Europe/Paris]");
  // Weekdays count from Monday as 1, so Thursday 2024-02-29 gives 4. The months of P1Y2M include
  // its year, 12 + 2 = 14, and half a second is 500 milliseconds. The timezone of a value with a
  // named zone is that name, not its offset. A subject that is not temporal, such as 42, gives
  // null and not an error.
  expect_values({
      {"nuxo_cypher_temporal_component(" + date("2024-02-29") + ", 'year')", "integer 2024"},
      {"nuxo_cypher_temporal_component(" + date("2024-02-29") + ", 'weekDay')", "integer 4"},
      {"nuxo_cypher_temporal_component(" + date("2024-02-29") + ", NULL)", "null"},
      {"nuxo_cypher_temporal_component(" + paris + ", 'timezone')", "text Europe/Paris"},
      {"nuxo_cypher_temporal_component(" + paris + ", 'millisecond')", "integer 500"},
      {"nuxo_cypher_temporal_component(" + duration("P1Y2M") + ", 'months')", "integer 14"},
      {"nuxo_cypher_temporal_component(42, 'year')", "null"},
      {"nuxo_cypher_temporal_component(NULL, 'year')", "null"},
  });
  // A NULL name gives null, but a name of another type is an error, as is a component the kind
  // does not have: a Date holds no hour.
  expect_errors({
      {"nuxo_cypher_temporal_component(" + date("2024-02-29") + ", 42)",
       "TypeError: temporal component name must be a string"},
      {"nuxo_cypher_temporal_component(" + date("2024-02-29") + ", X'01')",
       "TypeError: temporal component name must be a string"},
      {"nuxo_cypher_temporal_component(" + date("2024-02-29") + ", 'hour')",
       "TypeError: InvalidArgumentValue: a Date has no component 'hour'"},
  });
}

TEST_F(TemporalFunctionTest, RealtimeMillisIsTheWallClock) {
  const auto millis_now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The two C++ readings bracket the SQL call, so the result can be checked against the real clock
  // without a tolerance.
  const std::int64_t before = millis_now();
  const SqlValue value = value_of("nuxo_cypher_realtime_millis()");
  const std::int64_t after = millis_now();
  // Fatal, because std::get on a value of another type would throw.
  ASSERT_EQ(value.storage_class(), types::SqlStorageClass::Integer);
  EXPECT_GE(std::get<std::int64_t>(value), before);
  EXPECT_LE(std::get<std::int64_t>(value), after);
}

TEST_F(TemporalFunctionTest, CurrentValueOfEachKindAtAnInstant) {
  // 1700000000123 ms is 22:13:20.123 UTC on November 14, so two hours ahead it is already the
  // 15th. 86399999 is the last millisecond of the first day and must not round up to the next. At
  // -05:00 the epoch reads 19:00 of the day before. NULL milliseconds give null before the zone is
  // checked, so the zone 42 passes unnoticed there.
  expect_values({
      {"nuxo_cypher_temporal_current('DATETIME', 0, 'Z')", "datetime 1970-01-01T00:00Z"},
      {"nuxo_cypher_temporal_current('datetime', 1700000000123, '+02:00')",
       "datetime 2023-11-15T00:13:20.123+02:00"},
      {"nuxo_cypher_temporal_current('date', 86399999, '+00:00')", "date 1970-01-01"},
      {"nuxo_cypher_temporal_current('localtime', 3600000, 'UTC')", "localtime 01:00"},
      {"nuxo_cypher_temporal_current('time', 0, '-05:00')", "time 19:00-05:00"},
      {"nuxo_cypher_temporal_current('localdatetime', 0, 'Europe/Paris')", "localdatetime 1970-01-01T01:00"},
      {"nuxo_cypher_temporal_current('datetime', 0, 'Europe/Paris')",
       "datetime 1970-01-01T01:00+01:00[Europe/Paris]"},
      {"nuxo_cypher_temporal_current('datetime', NULL)", "null"},
      {"nuxo_cypher_temporal_current('datetime', NULL, 42)", "null"},
  });
  // The zone may be left out. The result must be the stored blob form, not display text.
  EXPECT_EQ(value_of("typeof(nuxo_cypher_temporal_current('date', 0))"), SqlValue(std::string("blob")));
  // "duration" and "datetime.fromepoch" are known kinds that name no current instant, so their
  // message differs from that of the unknown "week". A NULL kind is an error although NULL
  // milliseconds are not, and neither 1.5 nor the text '0' is converted to an integer.
  expect_errors({
      {"nuxo_cypher_temporal_current('duration', 0)",
       "TypeError: current temporal constructor kind must be an instant type"},
      {"nuxo_cypher_temporal_current('datetime.fromepoch', 0)",
       "TypeError: current temporal constructor kind must be an instant type"},
      {"nuxo_cypher_temporal_current('date', 0, 'Z', 1)",
       "current temporal constructor expects kind, epoch milliseconds, and optional timezone"},
      {"nuxo_cypher_temporal_current('date')",
       "current temporal constructor expects kind, epoch milliseconds, and optional timezone"},
      {"nuxo_cypher_temporal_current(NULL, 0)", "TypeError: temporal constructor kind cannot be null"},
      {"nuxo_cypher_temporal_current('week', 0)", "unknown temporal constructor kind 'week'"},
      {"nuxo_cypher_temporal_current(7, 0)", "TypeError: temporal constructor kind must be a string"},
      {"nuxo_cypher_temporal_current('date', 1.5)", "TypeError: current temporal epochMillis must be an integer"},
      {"nuxo_cypher_temporal_current('date', '0')", "TypeError: current temporal epochMillis must be an integer"},
      {"nuxo_cypher_temporal_current('date', 0, 1)", "TypeError: current temporal timezone must be a string"},
  });
}

TEST_F(TemporalFunctionTest, CurrentValueReadsTheClockTables) {
  // The clock set-up that statements and transactions run, then the clock
  // reads of generated SQL.
  ASSERT_TRUE(conn_.exec("CREATE TEMP TABLE __nuxo_stmt_clock(epoch_millis INTEGER NOT NULL);"
                         "INSERT INTO temp.__nuxo_stmt_clock(epoch_millis) VALUES (86400000);"
                         "CREATE TEMP TABLE IF NOT EXISTS __nuxo_tx_clock(epoch_millis INTEGER NOT NULL);"
                         "INSERT INTO temp.__nuxo_tx_clock(epoch_millis) VALUES (nuxo_cypher_realtime_millis());")
                  .ok());
  // 86400000 ms is exactly one day, hence January 2. The subquery shows that the milliseconds may
  // come from a table as well as from a literal.
  expect_values({
      {"nuxo_cypher_temporal_current('date', (SELECT epoch_millis FROM temp.__nuxo_stmt_clock LIMIT 1), ('Z'))",
       "date 1970-01-02"},
  });
  // Both sides read the one stored row, so they must be equal; two separate calls to the realtime
  // function could differ by a millisecond.
  EXPECT_EQ(value_of("nuxo_cypher_eq(nuxo_cypher_temporal_current('datetime', "
                     "(SELECT epoch_millis FROM temp.__nuxo_tx_clock LIMIT 1), 'Z'), "
                     "nuxo_cypher_temporal_current('datetime', "
                     "(SELECT epoch_millis FROM temp.__nuxo_tx_clock LIMIT 1), 'Z'))"),
            SqlValue(std::int64_t{1}));
}

TEST_F(TemporalFunctionTest, ConstructionFromTextsAndOtherValues) {
  // Kind names ignore case. Converting from a datetime takes its local fields: 23:30-05:00 on
  // January 15 is already the 16th in UTC, yet the date stays the 15th and the local time 23:30.
  // Going the other way, a value without a zone becomes UTC.
  expect_values({
      {"nuxo_cypher_temporal_from_string('date', '2024-01-15')", "date 2024-01-15"},
      {"nuxo_cypher_temporal_from_string('DaTe', '2024-01-15')", "date 2024-01-15"},
      {"nuxo_cypher_temporal_from_string('datetime', '2024-01-15T10:30+01:00')", "datetime 2024-01-15T10:30+01:00"},
      {"nuxo_cypher_temporal_from_string('duration', 'P1Y2M3DT4H')", "duration P1Y2M3DT4H"},
      {"nuxo_cypher_temporal_from_string('date', " + datetime("2024-01-15T23:30-05:00") + ")", "date 2024-01-15"},
      {"nuxo_cypher_temporal_from_string('localtime', " + datetime("2024-01-15T23:30-05:00") + ")",
       "localtime 23:30"},
      {"nuxo_cypher_temporal_from_string('time', " + localtime("10:15") + ")", "time 10:15Z"},
      {"nuxo_cypher_temporal_from_string('datetime', " + localdatetime("2024-01-15T10:00") + ")",
       "datetime 2024-01-15T10:00Z"},
      {"nuxo_cypher_temporal_from_string('date', NULL)", "null"},
  });
  // Takes the expected text from the parser itself, so the case checks that the SQL function
  // passes the parser's message on behind its prefix, whatever its wording.
  const auto literal_error = [](std::string_view kind, std::string_view text) {
    auto parsed = types::parse_temporal_text(*types::temporal_kind_from_name(kind), text);
    EXPECT_FALSE(parsed.ok());
    return "Invalid query: " + (parsed ? std::string() : parsed.error());
  };
  // Accepted inputs differ by kind: a datetime can give a date, but a date cannot give a datetime.
  // "datetime.fromepochmillis" is a known kind that refuses this form, while "dates" is unknown.
  // C3 opens a two-byte UTF-8 sequence that never ends, so the message says incomplete and not
  // invalid.
  expect_errors({
      {"nuxo_cypher_temporal_from_string('date', '2024-02-30')", literal_error("date", "2024-02-30")},
      {"nuxo_cypher_temporal_from_string('date', 42)",
       "Invalid query: date() argument must be a string, date, localdatetime, or datetime"},
      {"nuxo_cypher_temporal_from_string('datetime', " + date("2024-01-15") + ")",
       "Invalid query: datetime() argument must be a string, localdatetime, or datetime"},
      {"nuxo_cypher_temporal_from_string('duration', " + date("2024-01-15") + ")",
       "Invalid query: duration() argument must be a string or duration"},
      {"nuxo_cypher_temporal_from_string('datetime.fromepochmillis', 5)",
       "Invalid query: datetime.fromepochmillis() does not accept a single property argument"},
      {"nuxo_cypher_temporal_from_string('dates', '2024-01-15')", "unknown temporal constructor kind 'dates'"},
      {"nuxo_cypher_temporal_from_string('date', CAST(X'C3' AS TEXT))", "incomplete utf-8 byte sequence from index 0"},
  });
}

TEST_F(TemporalFunctionTest, ConstructionFromComponentMaps) {
  // Arguments after the kind are name and value pairs. A year with a week gives the Monday of that
  // week, and week 1 of 2024 starts on January 1. A "date" field supplies the base and the other
  // fields replace parts of it: March 4 with day 9 becomes March 9. Smaller units left out count
  // as zero, and a duration with no pairs at all is PT0S.
  expect_values({
      {"nuxo_cypher_temporal_from_map('date', 'year', 2024, 'month', 2, 'day', 29)", "date 2024-02-29"},
      {"nuxo_cypher_temporal_from_map('date', 'year', 2024, 'week', 1)", "date 2024-01-01"},
      {"nuxo_cypher_temporal_from_map('DateTime', 'year', 2024, 'month', 1, 'day', 2, 'hour', 12, "
       "'timezone', '+01:00')",
       "datetime 2024-01-02T12:00+01:00"},
      {"nuxo_cypher_temporal_from_map('localtime', 'hour', 10, 'minute', 5, 'nanosecond', 7)",
       "localtime 10:05:00.000000007"},
      {"nuxo_cypher_temporal_from_map('date', 'date', " + datetime("2024-03-04T05:06Z") + ", 'day', 9)",
       "date 2024-03-09"},
      {"nuxo_cypher_temporal_from_map('duration', 'days', 1, 'hours', 2)", "duration P1DT2H"},
      {"nuxo_cypher_temporal_from_map('duration')", "duration PT0S"},
  });
  // NULL does not pass through as null here. As a name it has an error of its own, and as the
  // value of 'year' it counts as a wrong type, not as a missing field.
  expect_errors({
      {"nuxo_cypher_temporal_from_map('date', 'year')",
       "temporal map constructor expects a kind followed by key/value pairs"},
      {"nuxo_cypher_temporal_from_map('date', 'year', 2024, NULL, 1)",
       "temporal constructor field name cannot be null"},
      {"nuxo_cypher_temporal_from_map('date', 5, 1)", "TypeError: temporal constructor field name must be a string"},
      {"nuxo_cypher_temporal_from_map('date', 'month', 2)",
       "Invalid query: temporal constructor missing required field 'year'"},
      {"nuxo_cypher_temporal_from_map('date', 'year', NULL)",
       "Invalid query: temporal constructor field 'year' must be an integer"},
      {"nuxo_cypher_temporal_from_map('datetime.fromepoch', 'seconds', 1)",
       "Invalid query: datetime.fromepoch() does not accept a map argument"},
      {"nuxo_cypher_temporal_from_map(NULL)", "TypeError: temporal constructor kind cannot be null"},
  });
}

TEST_F(TemporalFunctionTest, Truncation) {
  // 2021-01-01 lies in the last ISO week of 2020, and that week-based year began on Monday
  // 2019-12-30. Pairs are applied after truncation: May 6 cut to the year is January 1, and day 5
  // then makes it January 5. In the same way the timezone pair gives a plain date its zone, with
  // the summer offset +02:00 in July.
  expect_values({
      {"nuxo_cypher_temporal_truncate('date', 'Month', " + date("2024-02-29") + ")", "date 2024-02-01"},
      {"nuxo_cypher_temporal_truncate('date', 'year', " + datetime("2024-05-06T07:08Z") + ", 'day', 5)",
       "date 2024-01-05"},
      {"nuxo_cypher_temporal_truncate('date', 'weekYear', " + date("2021-01-01") + ")", "date 2019-12-30"},
      {"nuxo_cypher_temporal_truncate('localtime', 'hour', " + localtime("10:35:12") + ")", "localtime 10:00"},
      {"nuxo_cypher_temporal_truncate('time', 'minute', " + time("10:35:12+02:00") + ")", "time 10:35+02:00"},
      {"nuxo_cypher_temporal_truncate('localdatetime', 'week', " + localdatetime("2024-02-29T10:00") + ")",
       "localdatetime 2024-02-26T00:00"},
      {"nuxo_cypher_temporal_truncate('datetime', 'hour', " + datetime("2024-03-10T10:30:45+02:00") + ")",
       "datetime 2024-03-10T10:00+02:00"},
      {"nuxo_cypher_temporal_truncate('datetime', 'day', " + date("2024-07-01") + ", 'timezone', 'Europe/Paris')",
       "datetime 2024-07-01T00:00+02:00[Europe/Paris]"},
      {"nuxo_cypher_temporal_truncate('date', NULL, " + date("2024-02-29") + ")", "null"},
      // A null input ends the call before the pairs are read.
      {"nuxo_cypher_temporal_truncate('date', 'day', NULL, NULL, 1)", "null"},
  });
  // A unit can be refused twice over: 'nanosecond' is no truncation unit at all, while 'hour' is
  // one but does not suit a date. The input kind is checked as well, so a date has no hour to
  // truncate and a local time no day to start from. The argument count must be three plus whole
  // pairs.
  expect_errors({
      {"nuxo_cypher_temporal_truncate('date', 'nanosecond', " + date("2024-02-29") + ")",
       "unsupported temporal truncate unit 'nanosecond'"},
      {"nuxo_cypher_temporal_truncate('duration', 'day', " + duration("P1D") + ")",
       "duration.truncate() is not a temporal truncate function"},
      {"nuxo_cypher_temporal_truncate('date', 'day', " + localtime("10:00") + ")",
       "date.truncate() input must be a date, localdatetime, or datetime"},
      {"nuxo_cypher_temporal_truncate('date', 'hour', " + date("2024-02-29") + ")",
       "Invalid query: date.truncate() unit must be a date unit"},
      {"nuxo_cypher_temporal_truncate('localtime', 'month', " + localtime("10:00") + ")",
       "Invalid query: time truncate unit must be day or a time unit"},
      {"nuxo_cypher_temporal_truncate('localtime', 'hour', " + date("2024-02-29") + ")",
       "Invalid query: time truncate input must be a time, localtime, localdatetime, or datetime"},
      {"nuxo_cypher_temporal_truncate('datetime', 'hour', " + localtime("10:00") + ")",
       "Invalid query: datetime truncate input must be a date, localdatetime, or datetime"},
      {"nuxo_cypher_temporal_truncate('date', 'day')", "temporal truncate expects kind, unit, input, and key/value pairs"},
      {"nuxo_cypher_temporal_truncate('date', 'day', " + date("2024-02-29") + ", 'day')",
       "temporal truncate expects kind, unit, input, and key/value pairs"},
      // The pairs are read before the unit is matched.
      {"nuxo_cypher_temporal_truncate('date', 'nanosecond', " + date("2024-02-29") + ", NULL, 1)",
       "temporal truncate field name cannot be null"},
      {"nuxo_cypher_temporal_truncate('date', 3, " + date("2024-02-29") + ")",
       "TypeError: temporal truncate unit must be a string"},
  });
}

TEST_F(TemporalFunctionTest, DurationBetween) {
  const std::string jan = date("2024-01-01");
  const std::string mar = date("2024-03-15");
  // January 1 to March 15 is two months and 14 days; 'inmonths' drops the rest. In days it is 31 +
  // 29 + 14 = 74, negative when the arguments are swapped. Datetimes are measured between
  // instants: midnight at +01:00 is 23:00 UTC the day before, one hour ahead of midnight UTC.
  expect_values({
      {"nuxo_cypher_duration_between('between', " + jan + ", " + mar + ")", "duration P2M14D"},
      {"nuxo_cypher_duration_between('inmonths', " + jan + ", " + mar + ")", "duration P2M"},
      {"nuxo_cypher_duration_between('inDays', " + mar + ", " + jan + ")", "duration P-74D"},
      {"nuxo_cypher_duration_between('INSECONDS', " + localtime("10:00") + ", " + localtime("12:30:01") + ")",
       "duration PT2H30M1S"},
      {"nuxo_cypher_duration_between('inSeconds', " + datetime("2024-01-01T00:00+01:00") + ", " +
           datetime("2024-01-01T00:00Z") + ")",
       "duration PT1H"},
      {"nuxo_cypher_duration_between('between', NULL, " + mar + ")", "null"},
      {"nuxo_cypher_duration_between('between', " + jan + ", NULL)", "null"},
  });
  // NULL is accepted for either endpoint but not for the unit. A duration is temporal yet marks no
  // point in time, so it is refused with the same message as a plain number.
  expect_errors({
      {"nuxo_cypher_duration_between('weeks', " + jan + ", " + mar + ")", "unknown duration between unit 'weeks'"},
      {"nuxo_cypher_duration_between(NULL, " + jan + ", " + mar + ")",
       "TypeError: duration between unit cannot be null"},
      {"nuxo_cypher_duration_between('between', " + jan + ", 42)",
       "Invalid query: duration between arguments must be temporal values"},
      {"nuxo_cypher_duration_between('between', " + duration("P1D") + ", " + jan + ")",
       "Invalid query: duration between arguments must be temporal values"},
  });
}

TEST_F(TemporalFunctionTest, DatetimesFromEpochNumbers) {
  // Negative counts run back from the epoch: -1 second is 23:59:59 on the last day of 1969, and -1
  // millisecond ends in .999 of that same second.
  expect_values({
      {"nuxo_cypher_datetime_fromepoch(0, 0)", "datetime 1970-01-01T00:00Z"},
      {"nuxo_cypher_datetime_fromepoch(1700000000, 5)", "datetime 2023-11-14T22:13:20.000000005Z"},
      {"nuxo_cypher_datetime_fromepoch(-1, 0)", "datetime 1969-12-31T23:59:59Z"},
      // NULL seconds end the call before the nanoseconds are read.
      {"nuxo_cypher_datetime_fromepoch(NULL, 'x')", "null"},
      {"nuxo_cypher_datetime_fromepoch(0, NULL)", "null"},
      {"nuxo_cypher_datetime_fromepochmillis(1700000000123)", "datetime 2023-11-14T22:13:20.123Z"},
      {"nuxo_cypher_datetime_fromepochmillis(-1)", "datetime 1969-12-31T23:59:59.999Z"},
      {"nuxo_cypher_datetime_fromepochmillis(NULL)", "null"},
  });
  // 4294967296 is 2^32, which would turn into a valid 0 if it were narrowed to 32 bits before the
  // range check.
  expect_errors({
      {"nuxo_cypher_datetime_fromepoch(0, -1)", "Invalid query: datetime.fromepoch() nanoseconds out of range"},
      {"nuxo_cypher_datetime_fromepoch(0, 4294967296)",
       "Invalid query: datetime.fromepoch() nanoseconds out of range"},
      {"nuxo_cypher_datetime_fromepoch(1.5, 0)", "TypeError: datetime.fromepoch() seconds must be an integer"},
      {"nuxo_cypher_datetime_fromepoch('1', 0)", "TypeError: datetime.fromepoch() seconds must be an integer"},
      {"nuxo_cypher_datetime_fromepoch(0, 0.5)", "TypeError: datetime.fromepoch() nanoseconds must be an integer"},
      {"nuxo_cypher_datetime_fromepochmillis('5')",
       "TypeError: datetime.fromepochmillis() milliseconds must be an integer"},
  });
  // The largest 64-bit count lies far beyond the supported years, so it has to come back as an
  // error and not as an overflowed date. Only the prefix is compared.
  SqlOutcome far = eval("nuxo_cypher_datetime_fromepochmillis(9223372036854775807)");
  EXPECT_EQ(far.extended_code, 1043);
  EXPECT_EQ(far.message.rfind("Invalid query: ", 0), 0u) << far.message;
}

TEST_F(TemporalFunctionTest, ZonedValuesCompareByInstant) {
  const std::string ten_at_two = "nuxo_cypher_temporal_from_string('time', '10:00+02:00')";
  const std::string eight_utc = "nuxo_cypher_temporal_from_string('time', '08:00Z')";
  const std::string paris = "nuxo_cypher_temporal_from_string('datetime', '2024-07-01T12:00[Europe/Paris]')";
  const std::string utc = "nuxo_cypher_datetime_fromepoch(1719828000, 0)";  // 2024-07-01T10:00Z
  // In each pair both sides are the same instant with different local fields: 10:00+02:00 is
  // 08:00Z, and noon in Paris in July is 10:00Z. Less-or-equal and greater-or-equal both holding,
  // with less-than failing, means equal in the ordering.
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{{ten_at_two, eight_utc},
                                                                                   {paris, utc}}) {
    EXPECT_EQ(value_of("nuxo_cypher_lte(" + a + ", " + b + ")"), SqlValue(std::int64_t{1})) << a;
    EXPECT_EQ(value_of("nuxo_cypher_gte(" + a + ", " + b + ")"), SqlValue(std::int64_t{1})) << a;
    EXPECT_EQ(value_of("nuxo_cypher_lt(" + a + ", " + b + ")"), SqlValue(std::int64_t{0})) << a;
  }
  // One second more on the UTC side must make Paris the earlier value. Comparing local fields
  // would put 12:00 after 10:00:01 and fail here.
  EXPECT_EQ(value_of("nuxo_cypher_lt(" + paris + ", nuxo_cypher_temporal_add(" + utc + ", " + duration("PT1S") +
                     "))"),
            SqlValue(std::int64_t{1}));
}

}  // namespace
}  // namespace nuxo::core
