#include "core/backends/default/runtime/script_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/backends/default/runtime/literal_shape.h"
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

// The text found last is found again without a lookup, but never once the
// cache has let it go.
TEST_F(ScriptCacheTest, ClearingForgetsTheTextFoundLast) {
  for (int run = 0; run < 2; ++run) ASSERT_EQ(start("RETURN 1"), "ok");
  EXPECT_EQ(cache().compilations(), 1u);
  cache().clear();
  EXPECT_EQ(cache().find("RETURN 1"), nullptr);
  ASSERT_EQ(start("RETURN 1"), "ok");
  EXPECT_EQ(cache().compilations(), 2u) << "a cleared cache compiles the text again";
  EXPECT_NE(cache().find("RETURN 1"), nullptr);
  EXPECT_EQ(cache().find("RETURN 2"), nullptr);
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
  const char* text = "MATCH (n)-->(m) UNWIND [[coalesce(m, n)]] AS x CREATE (:Z) RETURN x";
  for (int run = 0; run < 2; ++run) {
    auto stream = exec_start_no_params(*db_, text);
    ASSERT_TRUE(stream.ok()) << stream.error();
    auto table = (*stream)->next_table();
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(table.error(), "Invalid query: not supported in the reading clauses before a write: a node or relationship inside a "
              "list or map computed before the projection");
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

// Which literals of a script its shape takes as parameters, and which
// scripts keep their own text.
TEST(LiteralShape, TakesLoneLiteralsOfMatchPatternMaps) {
  struct Case {
    const char* text;
    const char* shape;  // nullptr: no shape
  };
  const Case cases[] = {
      {"MATCH (n:Person {id: 5}) RETURN n.name", "MATCH (n:Person {id: $` literal 0`}) RETURN n.name"},
      {"MATCH (n {name: 'a\\'b', age: 2.5}) RETURN n",
       "MATCH (n {name: $` literal 0`, age: $` literal 1`}) RETURN n"},
      {"OPTIONAL MATCH (a {id: 1})-[r:T {w: 0x10}]->(b) RETURN b",
       "OPTIONAL MATCH (a {id: $` literal 0`})-[r:T {w: $` literal 1`}]->(b) RETURN b"},
      // Only lone literals: expressions, lists, maps, signs, null and booleans stay.
      {"MATCH (n {a: 1 + 1, b: [1], c: {d: 1}, e: -1, f: null, g: true, h: 7}) RETURN n",
       "MATCH (n {a: 1 + 1, b: [1], c: {d: 1}, e: -1, f: null, g: true, h: $` literal 0`}) RETURN n"},
      // Literals outside MATCH patterns stay.
      {"MATCH (n) WHERE n.id = 5 RETURN n, {id: 5} AS m LIMIT 3", nullptr},
      {"MATCH (n) WHERE (n)-->({id: 5}) RETURN n", nullptr},
      {"UNWIND [1, 2] AS x MATCH (n {id: x}) RETURN n", nullptr},
      {"WITH {id: 1} AS m MATCH (n) RETURN n", nullptr},
      // Scripts that write, explain or call keep their text.
      {"MATCH (n {id: 5}) SET n.x = 1", nullptr},
      {"MATCH (n {id: 5}) DETACH DELETE n", nullptr},
      {"MATCH (n {id: 5}) MERGE (m {id: 6})", nullptr},
      {"EXPLAIN MATCH (n {id: 5}) RETURN n", nullptr},
      {"profile MATCH (n {id: 5}) RETURN n", nullptr},
      {"MATCH (n {id: 5}) CALL db.labels() YIELD label RETURN label", nullptr},
      // An integer past the 64-bit range keeps its text (and its error).
      {"MATCH (n {id: 9223372036854775808}) RETURN n", nullptr},
      // A name of the shape's own form keeps the text.
      {"MATCH (n {id: 5}) RETURN $` literal 0`", nullptr},
      // Unclosed groups keep the text (and their diagnostics).
      {"MATCH (n {id: 5) RETURN n", nullptr},
  };
  for (const Case& c : cases) {
    auto shape = literal_shape(c.text, QueryParams{});
    if (c.shape == nullptr) {
      EXPECT_FALSE(shape.has_value()) << c.text << " -> " << (shape ? shape->text : "");
    } else {
      ASSERT_TRUE(shape.has_value()) << c.text;
      EXPECT_EQ(shape->text, c.shape) << c.text;
    }
  }
}

TEST(LiteralShape, ParametersCarryTheValuesBesideTheRunsOwn) {
  QueryParams params;
  ASSERT_TRUE(query_params_set(params, "nm", QueryParamValue::string("x")));
  auto shape = literal_shape("MATCH (n {id: 7, s: 'it\\'s', f: 1.0}) WHERE n.name = $nm RETURN n", params);
  ASSERT_TRUE(shape.has_value());
  const QueryParamValue* id = query_param_get(shape->params, " literal 0");
  const QueryParamValue* s = query_param_get(shape->params, " literal 1");
  const QueryParamValue* f = query_param_get(shape->params, " literal 2");
  const QueryParamValue* nm = query_param_get(shape->params, "nm");
  ASSERT_TRUE(id && s && f && nm);
  EXPECT_EQ(id->kind(), QueryParamValue::Kind::Integer);
  EXPECT_EQ(id->as_integer(), 7);
  EXPECT_EQ(s->as_string(), "it's");
  EXPECT_EQ(f->kind(), QueryParamValue::Kind::Float);
  EXPECT_EQ(f->as_float(), 1.0);
  EXPECT_EQ(nm->as_string(), "x");
  // The run's own parameters are untouched.
  EXPECT_EQ(query_param_get(params, " literal 0"), nullptr);

  QueryParams clashing;
  ASSERT_TRUE(query_params_set(clashing, " literal 9", QueryParamValue::integer(1)));
  EXPECT_FALSE(literal_shape("MATCH (n {id: 7}) RETURN n, $x", clashing).has_value());
}

}  // namespace
}  // namespace nuxo::core
