#pragma once
// A fixture over an in-memory database that plans read blocks through the
// staged pipeline and hands back the SQL the plan would run.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/runtime/read_write_script.h"
#include "core/database/database.h"

namespace nuxo::core::testing::staged {

class StagedPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = open_database(std::nullopt);
    ASSERT_TRUE(db.ok());
    db_ = std::move(*db);
  }

  // The SQL of every Exec and YieldSelect op in order, or "error: " and the
  // planning error as the only element.
  std::vector<std::string> plan_sql(const std::vector<ql::analyzer::Clause>& clauses) {
    auto plan = run_read_write_script(*db_, clauses);
    if (!plan) return {"error: " + query_error_to_text(plan.error())};
    std::vector<std::string> out;
    for (const Op& op : plan->ops) {
      if (const auto* exec = std::get_if<Op::Exec>(&op.kind)) out.push_back(exec->sql);
      if (const auto* yield = std::get_if<Op::YieldSelect>(&op.kind)) out.push_back(yield->select_sql);
    }
    return out;
  }

  std::unique_ptr<Database> db_;
};

}  // namespace nuxo::core::testing::staged
