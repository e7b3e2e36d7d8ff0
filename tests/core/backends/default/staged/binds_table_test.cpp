// The binds table's statement texts, its numbering across statements and the
// name a WITH gives the next block's table.
#include "core/backends/default/staged/binds_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

// Score and Value share BLOB, whose affinity leaves a stored value as it came, while Numeric asks
// for NUMERIC conversion. The boolean in each BindColumn appears in neither text. The DROP comes
// first so that the script can run again over a table of the same name.
TEST(BindsTable, CreateStatementDeclaresEveryKind) {
  const std::vector<BindColumn> columns = {{"a__id", false, BindColumnKind::Id},
                                           {"score", false, BindColumnKind::Score},
                                           {"__vl_0__epath", true, BindColumnKind::EdgePath},
                                           {"x", true, BindColumnKind::Value},
                                           {"n", true, BindColumnKind::Numeric}};
  EXPECT_EQ(create_binds_table_sql("__binds_3", columns),
            "DROP TABLE IF EXISTS \"__binds_3\";\nCREATE TEMP TABLE \"__binds_3\"(\n  \"__rn\" INTEGER PRIMARY KEY,\n"
            "  \"a__id\" INTEGER,\n  \"score\" BLOB,\n  \"__vl_0__epath\" TEXT,\n  \"x\" BLOB,\n  \"n\" NUMERIC\n"
            ") WITHOUT ROWID;\n");
  // The row number leads here as in the CREATE, so an INSERT with this list lines up with the
  // declared columns.
  EXPECT_EQ(binds_column_list_sql(columns), "\"__rn\", \"a__id\", \"score\", \"__vl_0__epath\", \"x\", \"n\"");
  // Without columns the table is still legal: WITHOUT ROWID needs a primary key, and "__rn" is
  // one.
  EXPECT_EQ(create_binds_table_sql("__binds_1", {}),
            "DROP TABLE IF EXISTS \"__binds_1\";\nCREATE TEMP TABLE \"__binds_1\"(\n  \"__rn\" INTEGER PRIMARY KEY\n"
            ") WITHOUT ROWID;\n");
}

TEST(BindsTable, NamesFromQueriesAreQuoted) {
  const std::vector<BindColumn> columns = {{"a\"b", true, BindColumnKind::Value}, {"\"x\"", true, BindColumnKind::Value}};
  // A name that looks quoted keeps its quotes: `"x"` and x are two variables.
  EXPECT_EQ(binds_column_list_sql(columns), "\"__rn\", \"a\"\"b\", \"\"\"x\"\"\"");
}

TEST(BindsTable, SmallBuilders) {
  // The cast gives the NULL the affinity of the kind's column, which a bare NULL lacks.
  EXPECT_EQ(typed_null_sql(BindColumnKind::Id), "CAST(NULL AS INTEGER)");
  EXPECT_EQ(typed_null_sql(BindColumnKind::Score), "CAST(NULL AS BLOB)");
  EXPECT_EQ(typed_null_sql(BindColumnKind::EdgePath), "CAST(NULL AS TEXT)");
  EXPECT_EQ(typed_null_sql(BindColumnKind::Value), "CAST(NULL AS BLOB)");
  EXPECT_EQ(typed_null_sql(BindColumnKind::Numeric), "CAST(NULL AS NUMERIC)");
  // `x IN (NULL)` is never true, so an empty list matches no row and the SQL still parses.
  EXPECT_EQ(sql_in_list(std::vector<std::string>{}), "(NULL)");
  EXPECT_EQ(sql_in_list(std::vector<std::string>{"1", "2"}), "(1, 2)");
  EXPECT_EQ(varlen_epath_column(4), "__vl_4__epath");
}

// The start is one past the largest number, compared as a number: 10 beats 3 and gives 11. Names
// that are not "__binds_" followed by digits alone count for nothing, among them "__bindsA7",
// which a LIKE pattern would let through because `_` matches one arbitrary character.
TEST(BindsTable, CounterStartsPastLeftoverTables) {
  const std::vector<std::pair<std::vector<std::string>, std::uint64_t>> cases = {
      {{}, 1},
      {{"__binds_3", "__binds_10"}, 11},
      {{"__binds_x"}, 1},
      {{"__bindsA7"}, 1},
      {{"__binds_7", "__binds_x", "__binds_"}, 8},
      {{"__binds_7__next", "__binds_2"}, 3},
      {{"__binds_18446744073709551616"}, 1},  // does not fit: not a counter value
  };
  for (const auto& [names, expected] : cases) {
    EXPECT_EQ(binds_counter_start(names), expected) << ::testing::PrintToString(names);
  }
}

TEST(BindsTable, NextTableOfAWith) {
  EXPECT_EQ(next_binds_table_name("__binds_7"), "__binds_8");
  // Quotes are taken off before the number is read, and the result comes back unquoted.
  EXPECT_EQ(next_binds_table_name("\"__binds_7\""), "__binds_8");
  EXPECT_EQ(next_binds_table_name("__binds_+7"), "__binds_8");
  // A name without a usable number gets a suffix instead of a count; "+7" still reads as 7, but
  // "-1" does not pass as a number.
  EXPECT_EQ(next_binds_table_name("__binds_x"), "__binds_x_with");
  EXPECT_EQ(next_binds_table_name("__binds_"), "__binds__with");
  EXPECT_EQ(next_binds_table_name("__binds_-1"), "__binds_-1_with");
  EXPECT_EQ(next_binds_table_name("\"a\"\"b\""), "a\"b_with");
}

}  // namespace
}  // namespace nuxo::core
