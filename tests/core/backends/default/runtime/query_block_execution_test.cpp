#include "core/backends/default/runtime/query_block_execution.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/backends/default/storage_fixture.h"
#include "core/database/database.h"
#include "core/database/temp_dir.h"
#include "core/database/versioned_file.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

qa::Clause create_node() {
  qa::Pattern pattern;
  pattern.pattern.push_back(qa::PatternElement{qa::NodePattern{"a", {"L"}, {}}});
  return qa::Clause{qa::Create{{std::move(pattern)}}};
}

qa::Clause merge_node() {
  qa::Pattern pattern;
  pattern.pattern.push_back(qa::PatternElement{qa::NodePattern{"a", {"L"}, {}}});
  return qa::Clause{qa::Merge{std::move(pattern), {}, {}}};
}

qa::Clause return_one() {
  std::vector<qa::ExprE> items;
  items.push_back(qa::ExprE(qa::AliasE{qa::ExprE(qa::ValueE{qa::IntV{1}}), "one"}));
  return qa::Clause{qa::Return{std::move(items), false, {}, {}, {}}};
}

TEST(QueryBlockExecution, WritesPassTheSchemaGuardFirst) {
  testing::TempDir dir;
  auto old = testing::open_at_version(dir, 8);
  auto current = testing::open_at_version(dir, 9);
  const std::string guard =
      "Nuxo database schema version 8 is read-only in this runtime; run MIGRATE DATABASE to upgrade to schema version "
      "9 before executing ";
  struct Case {
    const char* what;
    std::vector<qa::Clause> clauses;
    std::string kind;
  };
  const Case cases[] = {
      {"CREATE", {create_node()}, "write query"},
      {"CREATE ... RETURN", {create_node(), return_one()}, "read-write query"},
      {"MERGE", {merge_node()}, "read-write query"},
  };
  for (const Case& c : cases) {
    auto refused = execute_query_block(*old, c.clauses);
    ASSERT_FALSE(refused.ok()) << c.what;
    EXPECT_EQ(refused.error(), guard + c.kind) << c.what;
    auto unbuilt = execute_query_block(*current, c.clauses);
    ASSERT_FALSE(unbuilt.ok()) << c.what;
    EXPECT_EQ(unbuilt.error(), "not built yet: write queries") << c.what;
  }
}

TEST(QueryBlockExecution, ReadsAreNotGuarded) {
  testing::TempDir dir;
  auto old = testing::open_at_version(dir, 8);
  for (const auto& clauses : {std::vector<qa::Clause>{return_one()}, std::vector<qa::Clause>{}}) {
    auto plan = execute_query_block(*old, clauses);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), "not built yet: read queries");
  }
}

}  // namespace
}  // namespace nuxo::core
