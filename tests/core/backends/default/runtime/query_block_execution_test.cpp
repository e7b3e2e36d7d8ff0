/*
 * Plans Cypher clause lists with execute_query_block against temporary databases opened at schema
 * versions 8 and 9, and judges the outcome by the error text or by the ops in the returned plan.
 * Blocks that write are refused at version 8 and accepted at 9, while read-only blocks are planned
 * at 8 as well. For a write without a secondary index, the plan of run_read_write_script is the
 * yardstick. The same yardstick then shows which two ops a full-text catalog row adds.
 */
#include "core/backends/default/runtime/query_block_execution.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/backends/default/runtime/read_write_script.h"
#include "core/backends/default/storage_fixture.h"
#include "core/database/database.h"
#include "core/database/temp_dir.h"
#include "core/database/versioned_file.h"
#include "core/engine/compiled_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

namespace qa = ql::analyzer;

using testing::compiled_text::clauses_of;

// Reduces a plan to the kinds of its ops in order. Two plans with equal tags may still differ in
// their SQL, so callers compare structure here, not statement text.
std::vector<std::size_t> tags_of(const StatementPlan& plan) {
  std::vector<std::size_t> tags;
  for (const Op& op : plan.ops) tags.push_back(op.tag());
  return tags;
}

TEST(QueryBlockExecution, WritesPassTheSchemaGuardFirst) {
  testing::TempDir dir;
  auto old = testing::open_at_version(dir, 8);
  auto current = testing::open_at_version(dir, 9);
  // Ends in a space because the statement kind is appended to it, giving for example "... before
  // executing write query".
  const std::string guard =
      "Nuxo database schema version 8 is read-only in this runtime; run MIGRATE DATABASE to upgrade to schema version "
      "9 before executing ";
  struct Case {
    const char* script;
    std::string kind;
  };
  // The kind depends on what the block does: CREATE alone is a write, CREATE with RETURN is
  // read-write, and MERGE is read-write even without a RETURN.
  const Case cases[] = {
      {"CREATE (a:L {k: 1})", "write query"},
      {"CREATE (a:L {k: 1})-[:T]->(b) RETURN 1 AS one", "read-write query"},
      {"MERGE (a:L)", "read-write query"},
  };
  // Counts cannot be negative, so a sum of zero proves that all three dictionaries are empty.
  const std::string dictionary_rows =
      "SELECT (SELECT count(*) FROM label_type) + (SELECT count(*) FROM key_dict) + (SELECT count(*) FROM edge_type)";
  for (const Case& c : cases) {
    const auto clauses = clauses_of(c.script);
    auto refused = execute_query_block(*old, clauses);
    ASSERT_FALSE(refused.ok()) << c.script;
    EXPECT_EQ(refused.error(), guard + c.kind) << c.script;
    // The refused statement left no name in the dictionaries.
    EXPECT_EQ(testing::query_int(old->connection(), dictionary_rows), 0) << c.script;
  }
  EXPECT_TRUE(execute_query_block(*current, clauses_of(cases[0].script)).ok());
  EXPECT_TRUE(execute_query_block(*current, clauses_of(cases[1].script)).ok());
  EXPECT_TRUE(execute_query_block(*current, clauses_of(cases[2].script)).ok());
}

// Without a full-text or vector index a write plan is left as the staged
// pipeline built it.
TEST(QueryBlockExecution, WritePlansWithoutSecondaryIndexesStayAsBuilt) {
  testing::TempDir dir;
  auto db = testing::open_at_version(dir, 9);
  const auto clauses = clauses_of("CREATE (a:L {k: 1})");
  // Planned before the catalog row below exists, so it also serves as the unmarked baseline for
  // the later size comparison.
  auto direct = run_read_write_script(*db, clauses);
  ASSERT_TRUE(direct.ok());
  auto plan = execute_query_block(*db, clauses);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(tags_of(*plan), tags_of(*direct));

  // The index covers label L and property k, the same ones the CREATE script writes.
  testing::exec_ok(db->connection(),
                   "INSERT INTO nuxo_fulltext_index_catalog(index_name, entity_kind, labels_json, properties_json, "
                   "analyzer, state) VALUES ('ft', 'NODE', '[\"L\"]', '[\"k\"]', 'standard', 'ONLINE')");
  // With a full-text index: its triggers ensured right after the begin, and the copy of
  // the notes right before the commit.
  auto marked = execute_query_block(*db, clauses);
  ASSERT_TRUE(marked.ok()) << marked.error();
  // The two extra ops are a callback at index 1 and an Exec just before the commit. This size also
  // keeps last - 1 below from wrapping under zero.
  ASSERT_EQ(marked->ops.size(), direct->ops.size() + 2);
  // Gives an empty string for an op that is not an Exec, so a misplaced op fails the text search
  // below instead of throwing from the variant.
  const auto exec_sql = [&](std::size_t i) {
    const auto* exec = std::get_if<Op::Exec>(&marked->ops[i].kind);
    return exec != nullptr ? exec->sql : std::string();
  };
  EXPECT_TRUE(marked->ops[0].is<Op::BeginImmediate>() || marked->ops[0].is<Op::BeginDeferred>());
  EXPECT_TRUE(marked->ops[1].is<Op::Callback>());
  const std::size_t last = marked->ops.size() - 1;
  ASSERT_TRUE(marked->ops[last].is<Op::Commit>());
  EXPECT_NE(exec_sql(last - 1).find("INSERT OR IGNORE INTO nuxo_fulltext_dirty(entity_kind, entity_id)"),
            std::string::npos)
      << exec_sql(last - 1);
}

// Read-only blocks take the read lowering as it answers, with no schema
// check: they plan on a database below the current version too.
TEST(QueryBlockExecution, ReadsTakeTheReadLowering) {
  testing::TempDir dir;
  auto old = testing::open_at_version(dir, 8);
  // These numbers must equal what Op::tag() returns for the three kinds, so a change to the tags
  // has to be repeated here.
  constexpr std::size_t kBeginDeferred = 0, kCommit = 2, kYield = 10;
  struct Case {
    const char* script;  // nullptr: the empty clause list
    std::vector<std::size_t> tags;
    // Empty means the block must plan; any other text must equal the error exactly.
    std::string error;
  };
  const Case cases[] = {
      {"RETURN 1 AS one", {kBeginDeferred, kYield, kCommit}, ""},
      {"UNWIND [1, 2] AS x RETURN x", {kBeginDeferred, kYield, kCommit}, ""},
      {nullptr, {kBeginDeferred, kCommit}, ""},
      {"MATCH (n) RETURN n", {kBeginDeferred, kYield, kCommit}, ""},
      {"MATCH (a), (b) RETURN a, b", {kBeginDeferred, kYield, kCommit}, ""},
  };
  for (const Case& c : cases) {
    const std::string what = c.script != nullptr ? c.script : "(empty)";
    // An empty clause list still opens and commits a transaction, but has no yield between the
    // two.
    const auto clauses = c.script != nullptr ? clauses_of(c.script) : std::vector<qa::Clause>{};
    auto plan = execute_query_block(*old, clauses);
    if (!c.error.empty()) {
      ASSERT_FALSE(plan.ok()) << what;
      EXPECT_EQ(plan.error(), c.error) << what;
      continue;
    }
    ASSERT_TRUE(plan.ok()) << what << ": " << plan.error();
    EXPECT_EQ(tags_of(*plan), c.tags) << what;
    EXPECT_FALSE(plan->explain) << what;
  }
}

}  // namespace
}  // namespace nuxo::core
