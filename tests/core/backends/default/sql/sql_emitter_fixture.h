/*
 * Extends the base fixture's connection with the storage tables and with helpers to fill and read
 * them. SetUp calls the base first, because conn_ has to be open before the schema is installed on
 * it. Tests then insert rows through exec and read whole results through query_rows, which maps
 * SQLite's column types onto SqlValue.
 */
#pragma once
// Test support: an in-memory database with the storage schema and the value
// functions, on which emitted SQL runs.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/schema.h"
#include "core/backends/default/value/sql_function_fixture.h"

namespace nuxo::core::testing {

class SqlEmitterTest : public SqlFunctionTest {
 protected:
  void SetUp() override {
    SqlFunctionTest::SetUp();
    auto installed = install_storage_schema(conn_);
    ASSERT_TRUE(installed.ok()) << storage_error_to_text(installed.error());
  }

  // Every row of a query, each its columns' values; a failed prepare fails
  // the test.
  std::vector<std::vector<types::SqlValue>> query_rows(const std::string& sql) {
    // Stays null when the prepare fails, which skips the loop and makes the finalize a no-op.
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::vector<types::SqlValue>> out;
    EXPECT_EQ(sqlite3_prepare_v2(conn_.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sql << "\n" << sqlite3_errmsg(conn_.get());
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<types::SqlValue> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_INTEGER: row.emplace_back(std::int64_t{sqlite3_column_int64(stmt, i)}); break;
          case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, i)); break;
          case SQLITE_TEXT:
            // The length comes from SQLite, so text with a NUL byte inside is kept whole.
            row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
            break;
          case SQLITE_NULL: row.emplace_back(); break;
          // Only blobs are left here.
          default: {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
            row.emplace_back(std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt, i)));
          }
        }
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // Accepts several statements separated by semicolons. A failure leaves only this helper; the
  // calling test goes on.
  void exec(const std::string& sql) {
    auto done = conn_.exec(sql);
    ASSERT_TRUE(done.ok()) << sql;
  }
};

}  // namespace nuxo::core::testing
