#pragma once
// Real SQL on an in-memory connection carrying the value functions.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/value/sql_functions.h"
#include "core/sqlite/connection.h"
#include "types/codec/property_codec.h"
#include "types/property_value.h"
#include "types/render/sql_literal.h"
#include "types/sql_value.h"

namespace nuxo::core::testing {

// One evaluated expression: its value, or the failure of the statement.
struct SqlOutcome {
  bool ok = false;
  types::SqlValue value;
  int extended_code = 0;
  std::string message;
};

inline SqlOutcome eval_sql(sqlite3* db, std::string_view sql) {
  SqlOutcome out;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    out.ok = true;
    const auto* column = sqlite3_column_value(stmt, 0);
    switch (sqlite3_value_type(const_cast<sqlite3_value*>(column))) {
      case SQLITE_INTEGER: out.value = types::SqlValue(std::int64_t{sqlite3_column_int64(stmt, 0)}); break;
      case SQLITE_FLOAT: out.value = types::SqlValue(sqlite3_column_double(stmt, 0)); break;
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        out.value = types::SqlValue(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0))));
        break;
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0));
        out.value = types::SqlValue(
            std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt, 0)));
        break;
      }
      default: break;
    }
  } else {
    out.extended_code = sqlite3_extended_errcode(db);
    out.message = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  return out;
}

// The SQL BLOB literal of a tag byte followed by `text`.
inline std::string tagged(std::uint8_t tag, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  out += kHex[tag >> 4];
  out += kHex[tag & 0xF];
  for (unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out + "'";
}

// The SQL literal of a property value's storage form.
inline std::string stored_literal(const types::PropertyValue& value) {
  auto encoded = types::encode_property_value(value);
  EXPECT_TRUE(encoded.ok());
  if (!encoded) return "NULL";
  return types::render_sql_literal(types::sql_value_ref(*encoded));
}

inline types::SqlValue int_value(std::int64_t v) { return types::SqlValue(v); }
inline types::SqlValue blob_value(std::initializer_list<std::uint8_t> bytes) {
  return types::SqlValue(std::vector<std::uint8_t>(bytes));
}
inline types::SqlValue null_value() { return types::SqlValue(); }
inline types::SqlValue text(std::string s) { return types::SqlValue(std::move(s)); }
inline types::SqlValue real(double d) { return types::SqlValue(d); }
// A run-time list or map BLOB: tag 0x03, then its JSON text.
inline types::SqlValue runtime_list(std::string_view json) {
  std::vector<std::uint8_t> bytes{0x03};
  bytes.insert(bytes.end(), json.begin(), json.end());
  return types::SqlValue(std::move(bytes));
}

// A table row: an expression and its value, or an expression and the message
// its statement fails with (always SQLITE_CONSTRAINT_FUNCTION).
struct SqlCase {
  std::string expr;
  types::SqlValue expected;
};
struct SqlFailure {
  std::string expr;
  std::string message;
};

class SqlFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open_memory();
    ASSERT_TRUE(opened.ok());
    conn_ = std::move(*opened);
    auto registered = register_sql_functions(conn_.get());
    ASSERT_TRUE(registered.ok()) << registered.error();
  }

  // SELECT of one expression.
  SqlOutcome eval(std::string_view expr) { return eval_sql(conn_.get(), "SELECT " + std::string(expr)); }

  // The expression's value; fails the test when the statement fails.
  types::SqlValue value_of(std::string_view expr) {
    SqlOutcome out = eval(expr);
    EXPECT_TRUE(out.ok) << expr << ": " << out.message;
    return out.value;
  }

  void check(const std::vector<SqlCase>& cases) {
    for (const SqlCase& c : cases) EXPECT_EQ(value_of(c.expr), c.expected) << c.expr;
  }

  void check_failures(const std::vector<SqlFailure>& cases) {
    for (const SqlFailure& c : cases) {
      SqlOutcome out = eval(c.expr);
      EXPECT_FALSE(out.ok) << c.expr;
      EXPECT_EQ(out.extended_code, 1043) << c.expr;
      EXPECT_EQ(out.message, c.message) << c.expr;
    }
  }

  Connection conn_;
};

}  // namespace nuxo::core::testing
