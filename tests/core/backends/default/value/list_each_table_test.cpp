// nuxo_list_each: the elements of a list as rows, each as the engine reads
// it, floats correctly rounded where SQLite's json_each is one unit off.
#include <gtest/gtest.h>

#include <string>

#include "sql_function_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::SqlFunctionTest;
using types::SqlValue;

TEST_F(SqlFunctionTest, ListEachGivesEveryElementInOrder) {
  struct Case {
    std::string list;  // an SQL expression
    std::string rows;  // the elements' engine values, rendered as SQL text by quote()
  };
  const Case cases[] = {
      {"'[1, \"a\", true, false, null, 2.5]'", "0:1|1:'a'|2:X'01'|3:X'00'|4:NULL|5:2.5"},
      {"'[[1], {\"k\": 2}]'", "0:X'035B315D'|1:X'037B226B223A327D'"},
      {"X'035B372C385D'", "0:7|1:8"},  // a run-time list value
      {"'[]'", ""},
      {"NULL", ""},
      {"'5'", ""},
      {"'{\"a\": 1}'", ""},
  };
  for (const Case& c : cases) {
    const std::string sql = "(SELECT COALESCE(group_concat(key || ':' || quote(value), '|'), '') FROM nuxo_list_each(" +
                            c.list + "))";
    EXPECT_EQ(value_of(sql), SqlValue(c.rows)) << c.list;
  }
}

TEST_F(SqlFunctionTest, ListEachReadsFloatsCorrectlyRounded) {
  // SQLite's own reading of 1e-300 is one unit off.
  EXPECT_NE(value_of("(SELECT value FROM json_each('[1e-300]'))"), SqlValue(1e-300));
  EXPECT_EQ(value_of("(SELECT value FROM nuxo_list_each('[1e-300]'))"), SqlValue(1e-300));
  EXPECT_EQ(value_of("(SELECT value FROM nuxo_list_each('[0.30000000000000004]'))"), SqlValue(0.30000000000000004));
}

TEST_F(SqlFunctionTest, ListEachRefusesMalformedJson) {
  const auto out = eval("(SELECT count(*) FROM nuxo_list_each('[1,'))");
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.message.empty());
}

}  // namespace
}  // namespace nuxo::core
