#include "core/backends/default/runtime/script_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "core/backends/default/runtime/script_front_end.h"
#include "core/database/database.h"
#include "core/database/script_run.h"
#include "scripted_front_end.h"

namespace nuxo::core {
namespace {

using testing::fixed;
using testing::read_plan;
using testing::ScriptedFrontEnd;

std::string script(int i) { return "script " + std::to_string(i); }

TEST(ScriptCache, EvictsTheLeastRecentlyUsed) {
  ScriptedFrontEnd front_end;
  for (int i = 0; i <= 64; ++i) front_end.define(script(i), {});
  CompiledScriptCache cache;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(cache.get_or_compile(script(i), front_end).ok());
  ASSERT_TRUE(cache.get_or_compile(script(0), front_end).ok());  // 0 is used again: 1 is now the oldest
  EXPECT_EQ(front_end.compilations(), 64);
  ASSERT_TRUE(cache.get_or_compile(script(64), front_end).ok());
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_TRUE(cache.contains(script(0)));
  EXPECT_FALSE(cache.contains(script(1)));
  EXPECT_TRUE(cache.contains(script(2)));
  EXPECT_EQ(cache.compilations(), 65u);
}

TEST(ScriptCache, ExactTextsAndFailuresAreNotCached) {
  ScriptedFrontEnd front_end;
  front_end.define("RETURN 1", {});
  front_end.define("RETURN  1", {});
  CompiledScriptCache cache;
  ASSERT_TRUE(cache.get_or_compile("RETURN 1", front_end).ok());
  ASSERT_TRUE(cache.get_or_compile("RETURN  1", front_end).ok());
  EXPECT_EQ(cache.size(), 2u) << "white space makes another script";
  for (int run = 1; run <= 3; ++run) {
    auto failed = cache.get_or_compile("RETURN (", front_end);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "unknown script: RETURN (");
    EXPECT_EQ(cache.compilations(), 2u + run) << "a failed compile is repeated on every run";
  }
  EXPECT_EQ(cache.size(), 2u);
}

TEST(ScriptCache, HandleCompilesOncePerText) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  auto front_end = std::make_shared<ScriptedFrontEnd>();
  front_end->define("r", {fixed(read_plan("SELECT 1"))});
  (*db)->set_script_front_end(front_end);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run_script(**db, "r", {}).ok());
  EXPECT_EQ(front_end->compilations(), 1);
}

// Until the compiler is plugged in, every script answers the one message of
// an unbuilt road.
TEST(ScriptCache, DefaultFrontEndIsNotBuiltYet) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  for (const char* text : {"MATCH (n) RETURN n", "ANALYZE"}) {
    auto r = exec_start(**db, text, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "not built yet: Cypher compilation");
  }
  EXPECT_EQ((*db)->script_cache().size(), 0u);
}

}  // namespace
}  // namespace nuxo::core
