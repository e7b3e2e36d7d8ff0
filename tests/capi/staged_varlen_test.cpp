// A MATCH of one variable-length relationship in a staged block: the
// block's rows joined with the walks from the relationship's bound end.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capi/script_results.h"
#include "nuxo.h"

namespace {

using namespace nuxo::testing::capi;

class CapiStagedVarLength : public ScriptTest {
 protected:
  std::string run(const std::string& text) { return json_rows(text.c_str()); }

  void SetUp() override {
    ScriptTest::SetUp();
    std::string chain = "CREATE (:C {i:0})";
    for (int i = 1; i <= 7; ++i) chain += "-[:N]->(:C {i:" + std::to_string(i) + "})";
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, chain.c_str(), &err), 0) << take_error(err);
  }
};

TEST_F(CapiStagedVarLength, WalksPerRow) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:C {i:0})-[:N*1..7]->(b) WITH b RETURN count(b)", "[[7]]"},
      {"UNWIND [0, 5, 9] AS s MATCH (a:C {i: s})-[:N*1..7]->(b) RETURN s, count(b)", "[[0,7],[5,2]]"},
      {"MATCH (a)-[:N*1..3]->(b:C {i:7}) WITH a RETURN a.i ORDER BY a.i", "[[4],[5],[6]]"},
      {"WITH 6 AS s MATCH (a:C {i: s})-[:N*]-(b) WITH b RETURN b.i ORDER BY b.i",
       "[[0],[1],[2],[3],[4],[5],[7]]"},
      {"UNWIND [1, 2] AS u MATCH (a:C {i:0})-[:Other*]->(b) WITH u RETURN u", "[]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// The WHERE is tested on every walk's row: a row value, both ends, OR and
// NOT, and a write sees only the rows it keeps.
TEST_F(CapiStagedVarLength, WhereFiltersTheWalks) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [3] AS s MATCH (a:C {i:0})-[:N*1..7]->(b) WHERE b.i > s RETURN b.i ORDER BY b.i",
       "[[4],[5],[6],[7]]"},
      {"UNWIND [0] AS z MATCH (a:C)-[:N*2]->(b) WHERE a.i + 2 = b.i AND (a.i = 1 OR b.i = 7) RETURN a.i, b.i "
       "ORDER BY a.i",
       "[[1,3],[5,7]]"},
      {"UNWIND [0] AS z MATCH (a:C {i:5})-[:N*0..9]->(b) WHERE NOT b.i = 6 RETURN b.i ORDER BY b.i", "[[5],[7]]"},
      {"UNWIND [0] AS z MATCH (a:C {i:5})-[:N*]->(b) WHERE b.missing = 1 RETURN b", "[]"},
      {"UNWIND [0] AS z MATCH (a:C {i:4})-[:N*]->(b) WHERE b:C AND NOT (b)-->() RETURN b.i", "[[7]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
  EXPECT_EQ(run("MATCH (a:C {i:0})-[:N*]->(b) WHERE b.i % 2 = 0 CREATE (:Z {i: b.i}) RETURN count(*)"), "[[3]]");
  EXPECT_EQ(run("MATCH (z:Z) RETURN z.i ORDER BY z.i"), "[[2],[4],[6]]");
}

TEST_F(CapiStagedVarLength, WritesSeeEveryWalk) {
  // The zero-length walk binds b to a.
  EXPECT_EQ(run("MATCH (a:C {i:0})-[:N*0..2]->(b) CREATE (:Z {i: b.i}) RETURN count(*)"), "[[3]]");
  EXPECT_EQ(run("MATCH (z:Z) RETURN z.i ORDER BY z.i"), "[[0],[1],[2]]");
}

}  // namespace
