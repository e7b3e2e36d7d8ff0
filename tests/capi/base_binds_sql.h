#pragma once
// The SQL the staged road plans to fill the binds table of a statement's
// last MATCH, for tests of how the binding stage joins a pattern node.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "capi/handles.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/database/database.h"
#include "core/engine/compiled_text.h"

namespace nuxo::testing::capi {

inline std::string last_base_sql(nuxo_db* db, const std::string& text) {
  auto plan = nuxo::core::run_read_write_script(*db->db, nuxo::core::testing::compiled_text::clauses_of(text.c_str()));
  EXPECT_TRUE(plan.ok()) << text;
  if (!plan.ok()) return {};
  std::string last;
  for (const nuxo::core::Op& op : plan->ops) {
    const auto* sql = std::get_if<nuxo::core::Op::Exec>(&op.kind);
    if (sql != nullptr && sql->sql.find("-- Base binds (seed-aware)") != std::string::npos) last = sql->sql;
  }
  EXPECT_FALSE(last.empty()) << "no base binds in " << text;
  return last;
}

}  // namespace nuxo::testing::capi
