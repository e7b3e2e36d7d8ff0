// A pattern node whose property the WHERE equates with a property of a node
// bound before it (a.k = b.k) is looked up by that value in the binding
// stage, not joined whole and filtered. The rows are Cypher's equality:
// 1 equals 1.0, texts, lists and booleans equal their like, null nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

#include "capi/script_results.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/engine/compiled_text.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiStagedCorrelation : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (:P {k: 1, n: 'p1'}), (:P {k: 'x', n: 'p2'}), (:P {k: [1, 2], n: 'p3'}),"
                       " (:P {k: true, n: 'p4'}), (:P {n: 'p5'}), (:P {k: 2.5, n: 'p6'}),"
                       " (:Q {k: 1.0, n: 'q1'}), (:Q {k: 'x', n: 'q2'}), (:Q {k: [1, 2], n: 'q3'}),"
                       " (:Q {k: true, n: 'q4'}), (:Q {k: 2, n: 'q5'}), (:Q {k: 'xy', n: 'q6'}), (:Q {n: 'q7'}),"
                       " (:Q {k: '1', n: 'q8'})",
                       &err),
              0)
        << take_error(err);
  }

  std::string run(const std::string& text) { return json_rows(text.c_str()); }

  // The SQL that fills the binds table of the statement's last MATCH.
  std::string base_sql(const std::string& text) {
    auto plan =
        nuxo::core::run_read_write_script(*db_->db, nuxo::core::testing::compiled_text::clauses_of(text.c_str()));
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
};

// Each read in a staged block (after an UNWIND) finds the rows of the
// general road, and its base fill looks b up through the correlation.
TEST_F(CapiStagedCorrelation, SameRowsAsTheGeneralRoad) {
  const char* reads[] = {
      "MATCH (a:P), (b:Q) WHERE a.k = b.k RETURN a.n, b.n ORDER BY a.n, b.n",
      "MATCH (a:P), (b:Q) WHERE b.k = a.k RETURN a.n, b.n ORDER BY a.n, b.n",
      "MATCH (a:P), (b:Q) WHERE a.k = b.k AND b.n <> 'q1' RETURN a.n, b.n ORDER BY a.n, b.n",
      "MATCH (a:P {n: 'p1'}), (b) WHERE b.k = a.k RETURN b.n ORDER BY b.n",
      "MATCH (a:P), (b:Q) WHERE a.k = b.k OR b.n = 'q7' RETURN a.n, b.n ORDER BY a.n, b.n",
  };
  const std::string expected_pairs =
      R"([["p1","q1"],["p2","q2"],["p3","q3"],["p4","q4"]])";
  EXPECT_EQ(run(reads[0]), expected_pairs);
  for (const char* read : reads) {
    const std::string staged = std::string("UNWIND [0] AS z ") + read;
    EXPECT_EQ(run(staged), run(read)) << read;
    const bool correlated = std::string(read).find(" OR ") == std::string::npos;
    EXPECT_EQ(base_sql(staged).find("\"__cr_b\"") != std::string::npos, correlated) << read;
  }
}

// A node the seed rows carry in is a source as well: its value is read from
// its id in the row.
TEST_F(CapiStagedCorrelation, CarriedNodeIsASource) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:P) WITH a MATCH (b:Q) WHERE b.k = a.k RETURN a.n, b.n ORDER BY a.n",
       R"([["p1","q1"],["p2","q2"],["p3","q3"],["p4","q4"]])"},
      {"MATCH (a:P {n: 'p5'}) WITH a MATCH (b:Q) WHERE a.k = b.k RETURN b.n", "[]"},
      {"MATCH (a:P {n: 'p2'}) WITH a MATCH (b:Q) WHERE b.k = a.k AND b.n STARTS WITH 'q' RETURN b.n", R"([["q2"]])"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(run(text), expected) << text;
    EXPECT_NE(base_sql(text).find("\"__cr_b\""), std::string::npos) << text;
  }
}

// Before a write the same rows are written, once each.
TEST_F(CapiStagedCorrelation, BeforeAWrite) {
  EXPECT_EQ(run("MATCH (a:P), (b:Q) WHERE a.k = b.k CREATE (a)-[:SAME]->(b) RETURN count(*)"), "[[4]]");
  EXPECT_EQ(run("MATCH (a)-[:SAME]->(b) RETURN a.n, b.n ORDER BY a.n"),
            R"([["p1","q1"],["p2","q2"],["p3","q3"],["p4","q4"]])");
  EXPECT_EQ(run("UNWIND ['p1', 'p6'] AS m MATCH (a:P {n: m}), (b:Q) WHERE b.k = a.k SET b.seen = m RETURN b.n"),
            R"([["q1"]])");
  EXPECT_EQ(run("MATCH (b:Q) WHERE b.seen IS NOT NULL RETURN b.n, b.seen"), R"([["q1","p1"]])");
}

}  // namespace
