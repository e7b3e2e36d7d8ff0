/*
 * Checks how stored values are classified by storage class and tag, and how query constants become
 * SQL values. For the classification, SQLite computes the expected answer in the same row as the
 * value, so the C++ result is held against SQL and not against a hand-written table. The constant
 * tests need no database and compare values directly.
 */
#include "core/backends/default/value/value_classification.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <string>
#include <vector>

#include "core/backends/default/value/column_value.h"
#include "core/engine/ir/expr.h"
#include "sql_function_fixture.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::SqlFunctionTest;
using types::SqlValue;

// The classification must agree with the SQL of the graph-shape triggers for
// every kind of stored value.
TEST_F(SqlFunctionTest, StorageClassAndTagAgreeWithTheTriggerSql) {
  const std::vector<std::string> literals = {
      "1", "3.5", "'text'", "''", "X''", "X'01'", "X'00'", "X'83'", "X'FF00'",
      testing::stored_literal(types::PropertyValue(*types::parse_date("2024-02-29"))),
  };
  for (const std::string& literal : literals) {
    sqlite3_stmt* stmt = nullptr;
    // The tag is the first byte in hex, and empty for anything but a blob. An empty blob has an
    // empty tag too, so only the class tells X'' from ''.
    const std::string sql = "SELECT v, typeof(v), CASE WHEN typeof(v) = 'blob' THEN hex(substr(v, 1, 1)) "
                            "ELSE '' END FROM (SELECT " + literal + " AS v)";
    ASSERT_EQ(sqlite3_prepare_v2(conn_.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const auto classified = value_storage_class_and_tag(column_value_ref(stmt, 0));
    ASSERT_TRUE(classified.has_value()) << literal;
    EXPECT_EQ(classified->first, reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))) << literal;
    EXPECT_EQ(classified->second, reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))) << literal;
    // Comes after the comparisons because finalizing frees the column texts they read.
    sqlite3_finalize(stmt);
  }
  // Neither an absent value nor a default-constructed reference has a classification.
  EXPECT_FALSE(value_storage_class_and_tag(std::nullopt).has_value());
  EXPECT_FALSE(value_storage_class_and_tag(types::SqlValueRef()).has_value());
}

TEST(ConstPrimitive, BooleansBecomeTheirStorageFormNotIntegers) {
  EXPECT_EQ(const_primitive_to_sql_value(true), SqlValue(std::vector<std::uint8_t>{1}));
  EXPECT_EQ(const_primitive_to_sql_value(false), SqlValue(std::vector<std::uint8_t>{0}));
  EXPECT_EQ(const_primitive_to_sql_value(std::monostate{}), SqlValue());
  EXPECT_EQ(const_primitive_to_sql_value(std::int64_t{-4}), SqlValue(std::int64_t{-4}));
  // The quote stays single: this is a value, not SQL text to be escaped.
  EXPECT_EQ(const_primitive_to_sql_value(std::string("a'b")), SqlValue(std::string("a'b")));
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(const_primitive_to_sql_value(kInf), SqlValue(kInf));
}

TEST(ConstToSqlValue, ScalarConstantsOnly) {
  auto constant = [](PrimV v) { return IRExprT(IRExprT::Const{std::move(v)}); };
  EXPECT_EQ(const_to_sql_value(constant(BoolV{true})), SqlValue(std::vector<std::uint8_t>{1}));
  EXPECT_EQ(const_to_sql_value(constant(NullV{})), SqlValue());
  EXPECT_EQ(const_to_sql_value(constant(IntV{7})), SqlValue(std::int64_t{7}));
  EXPECT_EQ(const_to_sql_value(constant(FloatV{2.5})), SqlValue(2.5));
  EXPECT_EQ(const_to_sql_value(constant(StringV{"x"})), SqlValue(std::string("x")));
  // A list or a variable gives no value at all, which differs from the null constant above, whose
  // result is present and holds SQL NULL.
  EXPECT_FALSE(const_to_sql_value(constant(IntListV{{1, 2}})).has_value());
  EXPECT_FALSE(const_to_sql_value(IRExprT(IRExprT::Var{"n"})).has_value());
}

}  // namespace
}  // namespace nuxo::core
