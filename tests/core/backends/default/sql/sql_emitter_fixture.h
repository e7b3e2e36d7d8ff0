#pragma once
// Test support: an in-memory database with the storage schema and the value
// functions, on which emitted SQL runs.

#include <gtest/gtest.h>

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

  void exec(const std::string& sql) {
    auto done = conn_.exec(sql);
    ASSERT_TRUE(done.ok()) << sql;
  }
};

}  // namespace nuxo::core::testing
