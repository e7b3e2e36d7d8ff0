/*
 * Runs the Cypher aggregates as SQL over a small table and checks value, storage type and error
 * text. A test first calls load, which rebuilds t, then passes value_of or expect_error an
 * expression that carries its own FROM clause. Rows added later by a plain INSERT stay until the
 * next load, so the order of statements within a test matters. Row order matters too, since ties
 * and collected lists depend on it.
 */
#include "core/backends/default/value/aggregate_functions.h"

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
using types::SqlValue;


// Rows of t are fed in rowid order (SQLite scans the table in that order).
class AggregateTest : public SqlFunctionTest {
 protected:
  // The DROP lets one test load several tables in turn. The columns have no declared type, so
  // SQLite stores each value with the type it was written with: 1 and 1.0 stay an integer and a
  // real, and '5' stays text.
  void load(const std::string& rows) {
    ASSERT_TRUE(conn_.exec("DROP TABLE IF EXISTS t; CREATE TABLE t(g, v, p); INSERT INTO t VALUES " + rows).ok())
        << rows;
  }
  void expect_error(std::string_view expr, std::string_view message) {
    SqlOutcome out = eval(expr);
    EXPECT_FALSE(out.ok) << expr;
    EXPECT_EQ(out.extended_code, 1043) << expr;
    EXPECT_EQ(out.message, message) << expr;
  }
};

TEST_F(AggregateTest, MinAndMaxReturnTheValueItselfByCypherOrder) {
  load("(1, 3, NULL), (1, 2.5, NULL), (1, NULL, NULL), (2, NULL, NULL)");
  EXPECT_EQ(value_of("nuxo_cypher_min(v) FROM t WHERE g = 1"), SqlValue(2.5));
  EXPECT_EQ(value_of("nuxo_cypher_max(v) FROM t WHERE g = 1"), SqlValue(std::int64_t{3}));
  EXPECT_EQ(value_of("nuxo_cypher_min(v) FROM t WHERE g = 2"), SqlValue());
  EXPECT_EQ(value_of("nuxo_cypher_max(v) FROM t WHERE g = 3"), SqlValue());
  // group_concat skips NULL, so quote() turns the result of group 2 into the word NULL; without it
  // the output would be just 2.5.
  EXPECT_EQ(value_of("group_concat(m, ',') FROM (SELECT quote(nuxo_cypher_min(v)) AS m FROM t GROUP BY g ORDER BY g)"),
            SqlValue(std::string("2.5,NULL")));
}

TEST_F(AggregateTest, MinAndMaxRankMixedKindsAndKeepTheFirstOfEqualKeys) {
  // Lists before strings before booleans before numbers before NaN.
  load("(1, 'b', NULL), (1, 2, NULL), (1, X'01', NULL), (1, X'035B315D', NULL), (1, 'a', NULL)");
  // The longest blob is the byte 0x03 followed by the JSON text [1], a run-time list, and lists
  // rank lowest.
  EXPECT_EQ(value_of("nuxo_cypher_min(v) FROM t"), runtime_list("[1]"));
  EXPECT_EQ(value_of("nuxo_cypher_max(v) FROM t"), SqlValue(std::int64_t{2}));
  EXPECT_EQ(value_of("nuxo_cypher_min(v) FROM t WHERE typeof(v) = 'text'"), SqlValue(std::string("a")));
  ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (1, X'83', NULL)").ok());
  EXPECT_EQ(value_of("nuxo_cypher_max(v) FROM t"), SqlValue(std::vector<std::uint8_t>{0x83}));

  // 1.0 and 1 have equal sort keys, so the row fed first wins for min and max alike: group 1 gives
  // the real 1.0, group 2 the integer 1.
  load("(1, 1.0, NULL), (1, 1, NULL), (2, 1, NULL), (2, 1.0, NULL)");
  EXPECT_EQ(value_of("nuxo_cypher_max(v) FROM t WHERE g = 1"), SqlValue(1.0));
  EXPECT_EQ(value_of("nuxo_cypher_min(v) FROM t WHERE g = 1"), SqlValue(1.0));
  EXPECT_EQ(value_of("nuxo_cypher_max(v) FROM t WHERE g = 2"), SqlValue(std::int64_t{1}));
}

TEST_F(AggregateTest, SortKeyErrorsEndTheStatement) {
  // 0xFF cannot occur in UTF-8. The valid first row does not save the statement.
  load("(1, 1, NULL), (1, X'035BFF5D', NULL)");
  expect_error("nuxo_cypher_min(v) FROM t", "invalid UTF-8");
  expect_error("nuxo_cypher_max(v) FROM t", "invalid UTF-8");
}

TEST_F(AggregateTest, CollectBuildsARuntimeListOfNonNullValuesInFeedingOrder) {
  const std::string list = stored_literal(
      types::PropertyValue(types::ListValue(types::ListValue::Int64s{std::int64_t{1}, std::nullopt})));
  // A NULL row is skipped, but a null inside a collected list is kept, so group 3 starts with
  // [1,null].
  load("(1, 1, NULL), (1, NULL, NULL), (1, 'x', NULL), (2, NULL, NULL), (3, " + list +
       ", NULL), (3, 2.0, NULL), (3, X'00', NULL), (3, X'037B2261223A317D', NULL), (3, 'q\"', NULL)");
  EXPECT_EQ(value_of("nuxo_cypher_collect(v) FROM t WHERE g = 1"), runtime_list(R"([1,"x"])"));
  EXPECT_EQ(value_of("nuxo_cypher_collect(v) FROM t WHERE g = 2"), runtime_list("[]"));
  // With no row at all collect still gives an empty list, where min and max give NULL.
  EXPECT_EQ(value_of("nuxo_cypher_collect(v) FROM t WHERE 0"), runtime_list("[]"));
  EXPECT_EQ(value_of("nuxo_cypher_collect(v) FROM t WHERE g = 3"),
            runtime_list(R"([[1,null],2.0,false,{"a":1},"q\""])"));
  // length() of a blob counts bytes: the 0x03 tag plus [] makes 3, which only group 2 has.
  EXPECT_EQ(value_of("count(*) FROM (SELECT g FROM t GROUP BY g HAVING length(nuxo_cypher_collect(v)) = 3)"),
            SqlValue(std::int64_t{1}));

  ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (4, 1, NULL), (4, 1e999, NULL)").ok());
  expect_error("nuxo_cypher_collect(v) FROM t WHERE g = 4",
               "non-canonical value: non-finite floats are not canonical");
  // The index counts from the byte after the tag, so 0xFF behind the bracket is at 1.
  ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (5, X'035BFF5D', NULL)").ok());
  expect_error("nuxo_cypher_collect(v) FROM t WHERE g = 5", "invalid utf-8 sequence of 1 bytes from index 1");
}

TEST_F(AggregateTest, PercentilesOverTheValuesOfAGroup) {
  load("(1, 10, NULL), (1, 40, NULL), (1, NULL, NULL), (1, 20, NULL), (1, 30.0, NULL)");
  struct Case {
    const char* p;
    double disc;
    double cont;
  };
  // The four non-null values sort to 10, 20, 30, 40. The discrete results fit rank ceil(p * 4), at
  // least 1: 0.9 gives rank 4, so 40. The continuous ones fit position p * 3 with linear
  // interpolation: 0.9 gives 2.7, so 30 + 0.7 * 10 = 37. Both return a real even for integer
  // input.
  for (const Case& c : {Case{"0.5", 20.0, 25.0}, Case{"0", 10.0, 10.0}, Case{"1", 40.0, 40.0},
                        Case{"0.25", 10.0, 17.5}, Case{"0.9", 40.0, 37.0}}) {
    const std::string from = std::string(", ") + c.p + ") FROM t";
    EXPECT_EQ(value_of("nuxo_cypher_percentile_disc(v" + from), SqlValue(c.disc)) << c.p;
    EXPECT_EQ(value_of("nuxo_cypher_percentile_cont(v" + from), SqlValue(c.cont)) << c.p;
  }
  // One value; no value; no percentile: the latter two are NULL.
  EXPECT_EQ(value_of("nuxo_cypher_percentile_cont(v, 0.3) FROM t WHERE v = 40"), SqlValue(40.0));
  EXPECT_EQ(value_of("nuxo_cypher_percentile_cont(v, 0.3) FROM t WHERE v IS NULL"), SqlValue());
  EXPECT_EQ(value_of("nuxo_cypher_percentile_disc(v, NULL) FROM t"), SqlValue());
  EXPECT_EQ(value_of("nuxo_cypher_percentile_disc(v, 0.5) FROM t WHERE 0"), SqlValue());
}

TEST_F(AggregateTest, PercentileRowsWithoutPercentileAreIgnoredAndGroupsAreSeparate) {
  // The text value sits on a row whose percentile is NULL, so it is never read.
  load("(1, 10, 0.5), (1, 'x', NULL), (1, 30, 0.5), (2, 5, 1), (2, 7, 1)");
  EXPECT_EQ(value_of("group_concat(r, ',') FROM (SELECT nuxo_cypher_percentile_cont(v, p) AS r FROM t "
                     "GROUP BY g ORDER BY g)"),
            SqlValue(std::string("20.0,7.0")));
}

TEST_F(AggregateTest, PercentileArgumentErrors) {
  constexpr const char* kRange = "ArgumentError: NumberOutOfRange: percentile must be between 0.0 and 1.0";
  constexpr const char* kNumeric = "ArgumentError: TypeError: percentile value must be numeric";
  // Group 1 changes its percentile, group 2 has a text value, group 3 an infinite percentile, and
  // group 4 two zeros of opposite sign.
  load("(1, 10, 0.5), (1, 20, 0.25), (2, '5', 0.5), (3, 1, 1e999), (4, 1, -0.0), (4, 2, 0.0)");
  expect_error("nuxo_cypher_percentile_disc(v, 1.5) FROM t", kRange);
  expect_error("nuxo_cypher_percentile_cont(v, -0.1) FROM t", kRange);
  expect_error("nuxo_cypher_percentile_cont(v, p) FROM t WHERE g = 1",
               "ArgumentError: percentile argument must be constant within an aggregation group");
  expect_error("nuxo_cypher_percentile_cont(v, p) FROM t WHERE g = 2", kNumeric);
  expect_error("nuxo_cypher_percentile_cont(v, '0.5') FROM t WHERE g = 1", kNumeric);
  expect_error("nuxo_cypher_percentile_disc(v, X'01') FROM t WHERE g = 1", kNumeric);
  expect_error("nuxo_cypher_percentile_disc(v, p) FROM t WHERE g = 3",
               "ArgumentError: TypeError: percentile value must be a finite number");
  // Compared as bit patterns, so -0.0 and 0.0 differ.
  expect_error("nuxo_cypher_percentile_disc(v, p) FROM t WHERE g = 4",
               "ArgumentError: percentile argument must be constant within an aggregation group");
}

}  // namespace
}  // namespace nuxo::core
