// Reads on one handle see what another handle on the same file committed
// before them: new labels, new label combinations, new relationship types
// and new keys reach the next statement, whether its plan is new, kept from
// an earlier run of the same text, or kept for its parameters.

#include <gtest/gtest.h>

#include <string>

#include "capi/script_results.h"
#include "core/database/temp_dir.h"
#include "nuxo.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

class OtherHandleCommits : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.file("graph.db");
    ASSERT_EQ(nuxo_open(path.c_str(), &reader_, nullptr), NUXO_OK);
    ASSERT_EQ(nuxo_open(path.c_str(), &writer_, nullptr), NUXO_OK);
    ASSERT_EQ(nuxo_run(writer_, "CREATE (:A {v: 1})", nullptr), NUXO_OK);
  }
  void TearDown() override {
    nuxo_close(reader_);
    nuxo_close(writer_);
  }

  core::testing::TempDir dir_;
  nuxo_db* reader_ = nullptr;
  nuxo_db* writer_ = nullptr;
};

TEST_F(OtherHandleCommits, TheNextReadSeesThem) {
  nuxo_query_params* params = nuxo_query_params_new();
  const NuxoExecOptions with_v{0, 0, params};
  const std::string v = "v";
  struct Step {
    const char* script;  // a write runs on the writer, a read on the reader
    const char* v;       // the JSON of parameter $v, if any
    const char* rows;    // a read's rows
  };
  const Step steps[] = {
      {"MATCH (n:A) RETURN count(n)", nullptr, "[[1]]"},
      {"MATCH (n:A {v: $v}) RETURN n.v", "1", "[[1]]"},
      {"MATCH (n:B) RETURN n.v", nullptr, "[]"},
      {"CREATE (:A:B {v: 2})", nullptr, nullptr},  // a new label and a new group holding A
      {"MATCH (n:A) RETURN count(n)", nullptr, "[[2]]"},
      {"MATCH (n:A {v: 2}) RETURN n.v", nullptr, "[[2]]"},
      {"MATCH (n:A {v: $v}) RETURN n.v", "2", "[[2]]"},
      {"MATCH (n:B) RETURN n.v", nullptr, "[[2]]"},
      {"MATCH (:A)-[r:R]->(:B) RETURN count(r)", nullptr, "[[0]]"},
      {"MATCH (a:A {v: 1}), (b:B) CREATE (a)-[:R]->(b)", nullptr, nullptr},  // a new relationship type
      {"MATCH (:A)-[r:R]->(:B) RETURN count(r)", nullptr, "[[1]]"},
      {"CREATE (:C:A {v: 3, w: 'x'})", nullptr, nullptr},  // a new key as well
      {"MATCH (n:A) RETURN count(n)", nullptr, "[[3]]"},
      {"MATCH (n:A) WHERE n.v > 1 RETURN n.v ORDER BY n.v", nullptr, "[[2],[3]]"},
      {"MATCH (n:A {v: $v}) RETURN n.w", "3", "[[\"x\"]]"},
      {"MATCH (n:C:A) RETURN n.w", nullptr, "[[\"x\"]]"},
  };
  for (const Step& s : steps) {
    if (s.v != nullptr) {
      ASSERT_EQ(nuxo_query_params_set_json(params, text_view(v), text_view(s.v), nullptr), NUXO_OK);
    }
    if (s.rows == nullptr) {
      char* err = nullptr;
      EXPECT_EQ(nuxo_run(writer_, s.script, &err), NUXO_OK) << s.script << ": " << take_error(err);
      continue;
    }
    EXPECT_EQ(json_rows_on(reader_, s.script, s.v != nullptr ? &with_v : nullptr), s.rows) << s.script;
  }
  nuxo_query_params_free(params);
}

// A read that fails while it is planned leaves no transaction open behind it.
TEST_F(OtherHandleCommits, AReadFailingInPlanningEndsItsTransaction) {
  nuxo_query_params* params = nuxo_query_params_new();
  const NuxoExecOptions with_n{0, 0, params};
  const std::string n = "n";
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view(n), text_view(std::string("-1")), nullptr), NUXO_OK);
  EXPECT_EQ(json_rows_on(reader_, "MATCH (a:A) RETURN a.v LIMIT $n", &with_n),
            "error: Invalid query: LIMIT must be a non-negative integer");
  nuxo_query_params_free(params);

  nuxo_tx* tx = nullptr;
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_begin(reader_, &tx, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(nuxo_run(writer_, "CREATE (:A {v: 2})", &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(json_rows_on(reader_, "MATCH (a:A) RETURN a.v ORDER BY a.v"), "[[1],[2]]");
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::testing::capi
