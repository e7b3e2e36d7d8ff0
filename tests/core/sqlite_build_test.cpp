// The SQLite compiled into the library: version and compile-time options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

TEST(SqliteBuild, IsTheVendoredVersion) { EXPECT_STREQ(sqlite3_libversion(), "3.50.4"); }

// Options are named without their SQLITE_ prefix, and a name written without a value matches the
// option whatever value it has.
TEST(SqliteBuild, CompileOptions) {
  EXPECT_TRUE(sqlite3_compileoption_used("DQS=0"));
  EXPECT_TRUE(sqlite3_compileoption_used("THREADSAFE=1"));
  EXPECT_TRUE(sqlite3_compileoption_used("ENABLE_MATH_FUNCTIONS"));
  EXPECT_FALSE(sqlite3_compileoption_used("OMIT_DEPRECATED"));
  EXPECT_FALSE(sqlite3_compileoption_used("USE_URI"));
}

TEST(SqliteBuild, MisspeltQuotedIdentifierFails) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("CREATE TABLE t(a)"));
  // With DQS=0 a double-quoted word can only be an identifier. Otherwise SQLite would fall back to
  // reading "b" as a string, as t has just the column a, and the statement would succeed.
  auto r = conn->exec("SELECT \"b\" FROM t");
  ASSERT_FALSE(r);
  EXPECT_THAT(storage_error_to_text(r.error()), ::testing::StartsWith("no such column: \"b\""));
}

TEST(SqliteBuild, CompoundSelectLimitIsAtLeast1024) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  std::string sql = "SELECT 0";
  // The first SELECT and 1023 more make 1024 terms. Preparing them is enough to meet the limit,
  // which is checked while parsing.
  for (int i = 1; i < 1024; ++i) sql += " UNION ALL SELECT " + std::to_string(i);
  auto stmt = conn->prepare(sql);
  ASSERT_TRUE(stmt) << storage_error_to_text(stmt.error());
  // Passing -1 reads the limit and leaves it unchanged.
  EXPECT_GE(sqlite3_limit(conn->get(), SQLITE_LIMIT_COMPOUND_SELECT, -1), 1024);
}

TEST(SqliteBuild, MathFunctionsAndCaseSensitiveLike) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("PRAGMA case_sensitive_like = 1"));
  auto stmt = conn->prepare("SELECT sqrt(16.0), 'A' LIKE 'a'");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_DOUBLE_EQ(stmt->column_double(0), 4.0);
  EXPECT_EQ(stmt->column_int64(1), 0);
}

TEST(SqliteBuild, ForeignKeysAreOffByDefault) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  auto stmt = conn->prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_int64(0), 0);
}

}  // namespace
}  // namespace nuxo::core
