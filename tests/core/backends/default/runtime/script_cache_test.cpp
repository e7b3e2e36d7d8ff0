#include "core/backends/default/runtime/script_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/database/database.h"
#include "core/database/script_run.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

// Scripts through a handle with its own Cypher front end; the cache's
// compilation count tells which runs compiled.
class ScriptCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(std::nullopt);
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
  }

  // "ok", or the error text of starting the script.
  std::string start(std::string_view text) {
    auto stream = exec_start_no_params(*db_, text);
    return stream ? "ok" : stream.error();
  }

  CompiledScriptCache& cache() { return db_->script_cache(); }

  std::unique_ptr<Database> db_;
};

std::string script(int i) { return "RETURN " + std::to_string(i) + " AS x"; }

TEST_F(ScriptCacheTest, EvictsTheLeastRecentlyUsed) {
  for (int i = 0; i < 64; ++i) ASSERT_EQ(start(script(i)), "ok");
  ASSERT_EQ(start(script(0)), "ok");  // 0 is used again: 1 is now the oldest
  EXPECT_EQ(cache().compilations(), 64u);
  ASSERT_EQ(start(script(64)), "ok");
  EXPECT_EQ(cache().size(), 64u);
  EXPECT_TRUE(cache().contains(script(0)));
  EXPECT_FALSE(cache().contains(script(1)));
  EXPECT_TRUE(cache().contains(script(2)));
  EXPECT_TRUE(cache().contains(script(64)));
  EXPECT_EQ(cache().compilations(), 65u);
  ASSERT_EQ(start(script(1)), "ok");
  EXPECT_EQ(cache().compilations(), 66u) << "an evicted script is compiled again";
  EXPECT_FALSE(cache().contains(script(2)));
}

TEST_F(ScriptCacheTest, ExactTextsAreTheKeys) {
  for (const char* text : {"RETURN 1", "RETURN  1", "RETURN 1 ", "return 1", "RETURN 1;"}) {
    ASSERT_EQ(start(text), "ok") << text;
  }
  EXPECT_EQ(cache().size(), 5u) << "white space, letter case and a final semicolon make other scripts";
  ASSERT_EQ(start("RETURN 1"), "ok");
  EXPECT_EQ(cache().compilations(), 5u);
}

TEST_F(ScriptCacheTest, FailedCompilationsAreNotCached) {
  ASSERT_EQ(start("RETURN 1"), "ok");
  std::string first;
  for (std::uint64_t run = 1; run <= 3; ++run) {
    const std::string error = start("RETURN (");
    ASSERT_NE(error, "ok");
    if (run == 1) first = error;
    EXPECT_EQ(error, first) << "the same report on every run";
    EXPECT_EQ(cache().compilations(), 1u + run) << "a failed compile is repeated on every run";
  }
  EXPECT_EQ(cache().size(), 1u);
  EXPECT_FALSE(cache().contains("RETURN ("));
}

TEST_F(ScriptCacheTest, LongScriptsAreNotCached) {
  std::string list = "[0";
  for (int i = 1; list.size() <= CompiledScriptCache::kMaxTextBytes; ++i) list += ", " + std::to_string(i);
  const std::string text = "RETURN size(" + list + "]) AS n";
  for (std::uint64_t run = 1; run <= 2; ++run) {
    ASSERT_EQ(start(text), "ok");
    EXPECT_EQ(cache().compilations(), run) << "a long script is compiled on every run";
  }
  EXPECT_EQ(cache().size(), 0u);
  const std::string short_text = "RETURN size(" + list.substr(0, list.rfind(',', CompiledScriptCache::kMaxTextBytes / 2)) + "]) AS n";
  ASSERT_EQ(start(short_text), "ok");
  EXPECT_TRUE(cache().contains(short_text));
}

// Planning happens when the stream reaches a statement; a compiled script
// whose statement cannot be planned stays cached.
TEST_F(ScriptCacheTest, PlanningFailuresKeepTheScript) {
  const char* text = "MATCH (n) SET n.d = date('2020-01-01')";
  for (int run = 0; run < 2; ++run) {
    auto stream = exec_start_no_params(*db_, text);
    ASSERT_TRUE(stream.ok()) << stream.error();
    auto table = (*stream)->next_table();
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(table.error(), "Invalid query: Unsupported function in SET expression: date");
  }
  EXPECT_TRUE(cache().contains(text));
  EXPECT_EQ(cache().compilations(), 1u);
}

// Parameter values never enter the cache; a missing one fails the run, not
// the compiled script.
TEST_F(ScriptCacheTest, ParametersAreBoundPerRun) {
  EXPECT_EQ(start("RETURN $p AS p"), "missing query parameter $p");
  EXPECT_TRUE(cache().contains("RETURN $p AS p"));
  RunOptions options;
  ASSERT_TRUE(query_params_set(options.params, "p", QueryParamValue::integer(7)).ok());
  auto table = exec_one(*db_, "RETURN $p AS p", options);
  ASSERT_TRUE(table.ok()) << table.error();
  EXPECT_EQ(cache().compilations(), 1u);
}

}  // namespace
}  // namespace nuxo::core
