/*
 * Opens in-memory SQLite databases with the storage schema installed, runs SQL on them, reads
 * single values back and records the statements that SQLite starts. StorageTest gets its
 * connection from open_storage, and its helpers work on that connection, while the free functions
 * take any connection. A SqlTrace hooks into the raw handle, so it sees only what runs during its
 * lifetime and has to go before the connection closes.
 */
#pragma once
// Test support: an in-memory database with the storage schema, and a record
// of the statements that SQLite starts on it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/schema.h"
#include "core/sqlite/connection.h"

namespace nuxo::core::testing {

// The text is the one that was prepared, with placeholders still in it, and the count tells how
// many values it expects.
struct TracedStatement {
  std::string sql;
  int parameters;
};

// Records every top-level statement started on a connection while alive.
class SqlTrace {
 public:
  explicit SqlTrace(const Connection& conn) : db_(conn.get()) {
    // SQLite keeps one trace callback per connection, so a second trace on the same connection
    // replaces the first.
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &SqlTrace::on_trace, this);
  }
  ~SqlTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  // SQLite holds the address of this object, so a copy would not receive the callbacks, yet its
  // destructor would switch the tracing off.
  SqlTrace(const SqlTrace&) = delete;
  SqlTrace& operator=(const SqlTrace&) = delete;

  const std::vector<TracedStatement>& statements() const { return statements_; }
  void clear() { statements_.clear(); }
  // The match is exact from the first character, so case and a leading line break both count.
  std::size_t count_starting_with(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& s : statements_) n += std::string_view(s.sql).starts_with(prefix) ? 1 : 0;
    return n;
  }

 private:
  static int on_trace(unsigned, void* self, void* stmt, void* text) {
    auto* trace = static_cast<SqlTrace*>(self);
    std::string_view sql(static_cast<const char*>(text));
    if (sql.starts_with("--")) return 0;  // trigger programs
    // The text is copied because SQLite's pointer need not stay valid after the callback.
    trace->statements_.push_back(
        {std::string(sql), sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(stmt))});
    return 0;
  }

  sqlite3* db_;
  std::vector<TracedStatement> statements_;
};

inline Connection open_storage() {
  auto conn = Connection::open_memory();
  EXPECT_TRUE(conn.ok());
  auto installed = install_storage_schema(*conn);
  EXPECT_TRUE(installed.ok()) << storage_error_to_text(installed.error());
  return std::move(conn).value();
}

inline void exec_ok(const Connection& conn, const std::string& sql) {
  auto r = conn.exec(sql);
  // ASSERT_TRUE needs a void function and leaves only this one, so after a failure the calling
  // test goes on.
  ASSERT_TRUE(r.ok()) << sql << ": " << storage_error_to_text(r.error());
}

inline std::int64_t query_int(const Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  if (!stmt) return -999;
  auto row = stmt->step();
  // A query without rows fails just like an error, and the caller then gets a marker value.
  EXPECT_TRUE(row.ok() && *row) << sql;
  if (!row || !*row) return -999;
  return stmt->column_int64(0);
}

inline std::string query_text(const Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  if (!stmt) return "<prepare failed>";
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  if (!row || !*row) return "<no row>";
  // The text is copied while the statement is still alive, since SQLite frees the column memory
  // with it.
  return std::string(stmt->column_text(0));
}

// A fresh in-memory database holding the storage schema, per test.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override { conn_ = open_storage(); }

  void exec(const std::string& sql) { exec_ok(conn_, sql); }

  // The first column of every row, as text.
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    auto stmt = conn_.prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    while (stmt && stmt->step().value_or(false)) out.emplace_back(stmt->column_text(0));
    return out;
  }

  Connection conn_;
};

}  // namespace nuxo::core::testing
