/*
 * Checks the small pieces of SQL that larger queries are put together from: constants, calls to
 * the nuxo_cypher_ functions, property tests and dictionary lookups. Two tests compare text alone
 * and need no database. The other two insert rows first and also run fragments, because how SQLite
 * compares stored types can't be seen from the text. Builders that can refuse return a result to
 * be dereferenced, while the rest return plain strings.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"
#include "core/backends/default/sql/sql_literals.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using namespace ql::analyzer;

// Constants carry an is_null flag beside their text, so callers need not compare with "NULL".
// Negative zero keeps its sign, and infinity is written as a number too large for a double, which
// SQLite reads as infinity.
TEST(SqlLiteralsTest, ConstantsAreTheirStoredForms) {
  EXPECT_EQ(prim_literal_sql(NullV{})->sql, "NULL");
  EXPECT_TRUE(prim_literal_sql(NullV{})->is_null);
  EXPECT_EQ(prim_literal_sql(BoolV{true})->sql, "X'01'");
  EXPECT_FALSE(prim_literal_sql(BoolV{false})->is_null);
  EXPECT_EQ(prim_literal_sql(IntV{std::numeric_limits<std::int64_t>::min()})->sql, "-9223372036854775808");
  EXPECT_EQ(prim_literal_sql(FloatV{-0.0})->sql, "-0.0");
  EXPECT_EQ(prim_literal_sql(FloatV{std::numeric_limits<double>::infinity()})->sql, "9e999");
  EXPECT_EQ(prim_literal_sql(StringV{"O'Brien"})->sql, "'O''Brien'");
  // Only the start of the blob literal is checked, which is its first byte; the encoding of the
  // items is left open.
  EXPECT_EQ(prim_literal_sql(IntListV{{}})->sql.substr(0, 4), "X'37");
  // A scalar infinity has a literal, but a list with a NaN in it is refused as a whole.
  auto non_finite = prim_literal_sql(FloatListV{{1.0, std::numeric_limits<double>::quiet_NaN()}});
  ASSERT_FALSE(non_finite.ok());
  EXPECT_EQ(non_finite.error().kind, QueryError::Kind::InvalidQuery);

  // SQLite's json_extract returns the integer 1 for a JSON true, so a boolean compared with it
  // must be written as 1 and not as the blob X'01'.
  EXPECT_EQ(json_extract_literal_sql(BoolV{true})->sql, "1");
  EXPECT_TRUE(json_extract_literal_sql(NullV{})->is_null);
  auto list = json_extract_literal_sql(IntListV{{1}});
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(query_error_to_text(list.error()), "Internal error: List constants are not supported in json_extract context");
  EXPECT_EQ(property_value_sql_literal(types::PropertyValue(std::numeric_limits<double>::infinity())).error(),
            "non-finite floats are not canonical");
  // Whole values lose their fraction here: 2.0 becomes "2", which SQLite reads as an integer, so
  // it is no substitute for a literal that must stay REAL.
  EXPECT_EQ(float_shortest_sql(2.0), "2");
  EXPECT_EQ(float_shortest_sql(0.1), "0.1");
}

// Operands are SQL text and are pasted in parentheses. Names such as date or year are mostly given
// bare and quoted by the template; temporal_current_sql differs, since its caller passes the kind
// already quoted.
TEST(CypherOpsTest, TemplatesOfOperatorsAndFunctionCalls) {
  EXPECT_EQ(*ordered_cmp_sql("a", "<=", "b"), "nuxo_cypher_lte((a), (b))");
  auto bad = ordered_cmp_sql("a", "<>", "b");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "unsupported Cypher ordered comparison operator: <>");
  EXPECT_EQ(substring_sql("s", "1", std::nullopt), "nuxo_cypher_substring((s), (1))");
  EXPECT_EQ(substring_sql("s", "1", "2"), "nuxo_cypher_substring((s), (1), (2))");
  // A missing upper bound is filled in as NULL to keep the argument count, whereas substring_sql
  // drops the argument.
  EXPECT_EQ(list_slice_sql("l", "1", std::nullopt), "nuxo_cypher_list_slice((l), (1), (NULL), 1, 0)");
  EXPECT_EQ(temporal_truncate_sql("date", "'month'", "d", {}), "nuxo_cypher_temporal_truncate('date', ('month'), (d))");
  EXPECT_EQ(temporal_from_map_sql("date", {{"year", "2024"}, {"month", "5"}}),
            "nuxo_cypher_temporal_from_map('date', 'year', (2024), 'month', (5))");
  // The statement clock is read from a temp table, so the emitted call takes its time from a
  // stored row and not from the system clock.
  EXPECT_EQ(temporal_current_sql("'date'", TemporalClock::Statement, std::nullopt),
            "nuxo_cypher_temporal_current('date', (SELECT epoch_millis FROM temp.__nuxo_stmt_clock LIMIT 1))");
  EXPECT_EQ(duration_between_sql(types::DurationBetweenUnit::Days, "a", "b"),
            "nuxo_cypher_duration_between('inDays', (a), (b))");
  // Takes the bare label and quotes it, doubling the apostrophe; key_id_sql on the next line takes
  // an SQL expression, so its caller quotes.
  EXPECT_EQ(label_id_subselect_sql("It's"), "(SELECT id FROM label_type WHERE type = 'It''s')");
  EXPECT_EQ(key_id_sql("'k'"), "(SELECT id FROM key_dict WHERE name = ('k'))");
  // The typeof test restricts the match to numbers, so a stored text never equals a numeric
  // pattern value.
  EXPECT_EQ(*pattern_prop_literal_test_sql("np_pp", FloatV{2.0}),
            "typeof(np_pp.value) IN ('integer','real') AND np_pp.value = CAST(2 AS NUMERIC)");
  // Equality with null is never true, so the test is a constant false instead of a comparison.
  EXPECT_EQ(*pattern_prop_literal_test_sql("np_pp", NullV{}), "0=1");
  EXPECT_EQ(pattern_prop_literal_test_sql("np_pp", StringListV{{"a"}}).error().message,
            "pattern predicate property values must be scalar literals");
}

using PropertyRowTest = SqlEmitterTest;

// {age: 30} matches a stored 30 and a stored 30.0; {name: null} matches
// nothing; true matches the stored boolean.
TEST_F(PropertyRowTest, TypedTestsOnPropertyRows) {
  // Property 1 is held as integer 30, real 30.0 and text '30', so a numeric test that finds two
  // rows, not three, has left the text out.
  exec("INSERT INTO key_dict(id, name) VALUES (1, 'age'), (2, 'name'), (3, 'ok');"
       "INSERT INTO node(id) VALUES (1), (2), (3);"
       "INSERT INTO node_property VALUES (1, 1, 30), (2, 1, 30.0), (3, 1, '30'), (1, 2, 'Ann'), (2, 3, X'01');");
  const auto count = [&](const std::string& test) {
    return value_of("count(*) FROM node_property np_pp WHERE " + test);
  };
  EXPECT_EQ(count(*pattern_prop_literal_test_sql("np_pp", IntV{30})), int_value(2));
  EXPECT_EQ(count(*pattern_prop_literal_test_sql("np_pp", FloatV{30.0})), int_value(2));
  EXPECT_EQ(count(*pattern_prop_literal_test_sql("np_pp", NullV{})), int_value(0));
  EXPECT_EQ(count(*pattern_prop_literal_test_sql("np_pp", StringV{"Ann"})), int_value(1));
  EXPECT_EQ(count(*pattern_prop_literal_test_sql("np_pp", BoolV{true})), int_value(1));
  EXPECT_EQ(count(text_prefix12_eq_sql("np_pp", "'Ann'")), int_value(1));
}

TEST_F(PropertyRowTest, DictionaryIdsFromTheCatalogOrBySubselect) {
  exec("INSERT INTO key_dict(id, name) VALUES (7, 'name');");
  Catalog catalog;
  // The context only points at the connection and the catalog, so both must outlive it.
  const EmitterContext ctx{&conn_, &catalog};
  // The catalog was built without any data, so the 7 has to come from the row inserted above.
  EXPECT_EQ(key_id_const_sql(ctx, "name"), "7");
  // An unknown name is no error. The lookup moves into the query, where a subselect without rows
  // gives NULL.
  EXPECT_EQ(key_id_const_sql(ctx, "absent"), "(SELECT id FROM key_dict WHERE name = 'absent')");
  EXPECT_EQ(edge_type_id_const_sql(ctx, "KNOWS"), "(SELECT id FROM edge_type WHERE type = 'KNOWS')");
  EXPECT_EQ(value_of(edge_type_name_sql("NULL")), null_value());
  EXPECT_EQ(value_of(trim_sql("'  x '")), text("x"));
  // Lowercasing a number gives its text, so the result is '12' and not the integer.
  EXPECT_EQ(value_of(lower_sql("12")), text("12"));
}

}  // namespace
}  // namespace nuxo::core
