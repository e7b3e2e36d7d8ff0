// EXPLAIN traces through the C API: starting a trace, walking it, its compact
// text, and the rollback of everything the explained statement wrote.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "nuxo.h"
#include "script_results.h"
#include "storage_checks.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

// Explains statements through the C API and checks both the trace that comes back and the state of
// the database afterwards. The fixture keeps one trace handle: explain() replaces it, compact()
// and steps() read it, and TearDown closes it before the base class tears down. Traces are walked
// by index from plan to step to statement to SQLite plan row, and texts come as pointer and length
// pairs, which this helper copies into strings, turning null into an empty one. The later tests
// check that explained writes leave no trace, with and without a surrounding transaction.
std::string text_of(const uint8_t* ptr, uint64_t len) {
  return ptr == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(ptr), len);
}

class CapiExplain : public StorageTest {
 protected:
  void TearDown() override {
    nuxo_explain_trace_close(trace_);
    StorageTest::TearDown();
  }

  // Explains `cypher` on the database (or inside `tx`); fails the test on error.
  nuxo_explain_trace* explain(const char* cypher, nuxo_tx* tx = nullptr) {
    // Closing first lets a test explain several times with one handle. The reset to null matters
    // when the next start fails: TearDown would otherwise close the same trace a second time.
    nuxo_explain_trace_close(trace_);
    trace_ = nullptr;
    char* err = nullptr;
    const int32_t rc = tx != nullptr ? nuxo_tx_explain(tx, cypher, &trace_, &err) : nuxo_explain(db_, cypher, &trace_, &err);
    // EXPECT and not ASSERT, because gtest's ASSERT macros can only return from void functions.
    // The message is taken only when the comparison fails, as gtest skips the streamed part
    // otherwise.
    EXPECT_EQ(rc, NUXO_OK) << take_error(err);
    return trace_;
  }

  // Asks for the length first, sizes the string to it and then lets the library fill it, so both
  // calls must see the same trace.
  std::string compact() {
    uint64_t len = 0;
    EXPECT_EQ(nuxo_explain_trace_compact_len(trace_, &len, nullptr), NUXO_OK);
    std::string text(len, '\0');
    uint64_t written = 0;
    EXPECT_EQ(nuxo_explain_trace_compact_write(trace_, reinterpret_cast<uint8_t*>(text.data()), len, &written,
                                               nullptr),
              NUXO_OK);
    EXPECT_EQ(written, len);
    return text;
  }

  // "title: kind sql; kind sql" per step of plan 0.
  std::vector<std::string> steps() {
    std::vector<std::string> out;
    for (uint64_t s = 0; s < nuxo_explain_trace_step_count(trace_, 0); ++s) {
      NuxoExplainStepMeta step{};
      EXPECT_EQ(nuxo_explain_trace_step_meta(trace_, 0, s, &step), NUXO_OK);
      // Indexes start at 0 but step numbers at 1, so the step at index 0 must carry number 1.
      EXPECT_EQ(step.step_number, s + 1) << "numbers without gaps";
      std::string line = text_of(step.title, step.title_len) + ":";
      for (uint64_t i = 0; i < step.statement_count; ++i) {
        NuxoExplainStatementMeta st{};
        EXPECT_EQ(nuxo_explain_trace_statement_meta(trace_, 0, s, i, &st), NUXO_OK);
        // Only the kind is added, each behind a space: a step with a single SELECT reads "Return
        // result: SELECT".
        line += " " + text_of(st.kind, st.kind_len);
      }
      out.push_back(line);
    }
    return out;
  }

  // Owned by the fixture; null while no trace is open, which close accepts.
  nuxo_explain_trace* trace_ = nullptr;
};

TEST_F(CapiExplain, FirstExplainOfAHandle) {
  EXPECT_STREQ(sqlite3_libversion(), "3.50.4") << "the SQLITE line below is this version's text";
  // Nothing carries this label, so the count is known without reading a table: the SQL is a
  // constant 0 and SQLite's plan is a single constant row.
  explain("MATCH (n:Missing) RETURN count(*) AS c");
  ASSERT_EQ(nuxo_explain_trace_plan_count(trace_), 1u);
  NuxoExplainPlanMeta plan{};
  ASSERT_EQ(nuxo_explain_trace_plan_meta(trace_, 0, &plan), NUXO_OK);
  EXPECT_EQ(text_of(plan.plan_id, plan.plan_id_len), "1");
  // The plan shows the text that was run, with the EXPLAIN that the call put in front.
  EXPECT_EQ(text_of(plan.cypher, plan.cypher_len), "EXPLAIN MATCH (n:Missing) RETURN count(*) AS c");
  ASSERT_EQ(plan.step_count, 1u);
  NuxoExplainStepMeta step{};
  ASSERT_EQ(nuxo_explain_trace_step_meta(trace_, 0, 0, &step), NUXO_OK);
  EXPECT_EQ(step.step_number, 1u);
  EXPECT_EQ(text_of(step.title, step.title_len), "Return result");
  EXPECT_EQ(text_of(step.source, step.source_len), "Op::YieldSelect");
  EXPECT_EQ(text_of(step.note, step.note_len), "Final projected SELECT");
  EXPECT_EQ(text_of(step.phase, step.phase_len), "runtime");
  ASSERT_EQ(step.statement_count, 1u);
  NuxoExplainStatementMeta statement{};
  ASSERT_EQ(nuxo_explain_trace_statement_meta(trace_, 0, 0, 0, &statement), NUXO_OK);
  EXPECT_EQ(text_of(statement.kind, statement.kind_len), "SELECT");
  EXPECT_EQ(text_of(statement.sql, statement.sql_len), R"(SELECT 0 AS "c")");
  EXPECT_EQ(text_of(statement.stmt_id, statement.stmt_id_len), "1");
  // An absent note is a null pointer. The check looks at the pointer itself because text_of()
  // would turn null and empty into the same string.
  EXPECT_EQ(statement.note, nullptr);
  ASSERT_EQ(statement.sqlite_plan_count, 1u);
  NuxoExplainSqlitePlanDetail detail{};
  ASSERT_EQ(nuxo_explain_trace_sqlite_plan_detail(trace_, 0, 0, 0, 0, &detail), NUXO_OK);
  EXPECT_EQ(text_of(detail.detail, detail.detail_len), "SCAN CONSTANT ROW");
  // The whole text is compared, leading newline and closing blank line included, so a change in
  // spacing fails here too.
  EXPECT_EQ(compact(),
            "\n== nuxo EXPLAIN ==\nCypher -> Nuxo steps -> transpiled SQL -> SQLite optimizer\n\nCYPHER  [plan 1]\n  "
            "EXPLAIN MATCH (n:Missing) RETURN count(*) AS c\n\n== STEP 1: Return result ==\nSQL      [SELECT]\n  "
            "SELECT 0 AS \"c\"\nSQLITE\n  - SCAN CONSTANT ROW\n\n");
}

// Each count doubles as the first index past the end. With a bad index the count functions answer
// 0, while the functions that fill a struct return NUXO_EARG.
TEST_F(CapiExplain, WalkingOutOfRangeAndNull) {
  EXPECT_EQ(nuxo_explain_trace_plan_count(nullptr), 0u);
  explain("RETURN 1 AS x");
  const uint64_t plans = nuxo_explain_trace_plan_count(trace_);
  ASSERT_EQ(plans, 1u);
  EXPECT_EQ(nuxo_explain_trace_step_count(trace_, plans), 0u);
  const uint64_t steps = nuxo_explain_trace_step_count(trace_, 0);
  ASSERT_GE(steps, 1u);
  NuxoExplainPlanMeta plan{};
  // A marker value: if the failing call below touched the struct, 77 would be gone.
  plan.step_count = 77;
  EXPECT_EQ(nuxo_explain_trace_plan_meta(trace_, plans, &plan), NUXO_EARG);
  EXPECT_EQ(plan.step_count, 77u) << "nothing written on failure";
  EXPECT_EQ(nuxo_explain_trace_plan_meta(trace_, 0, nullptr), NUXO_EARG);
  NuxoExplainStepMeta step{};
  EXPECT_EQ(nuxo_explain_trace_step_meta(trace_, 0, steps, &step), NUXO_EARG);
  EXPECT_EQ(nuxo_explain_trace_statement_count(trace_, 0, steps), 0u);
  const uint64_t statements = nuxo_explain_trace_statement_count(trace_, 0, 0);
  NuxoExplainStatementMeta statement{};
  EXPECT_EQ(nuxo_explain_trace_statement_meta(trace_, 0, 0, statements, &statement), NUXO_EARG);
  const uint64_t rows = nuxo_explain_trace_sqlite_plan_count(trace_, 0, 0, 0);
  NuxoExplainSqlitePlanDetail detail{};
  EXPECT_EQ(nuxo_explain_trace_sqlite_plan_detail(trace_, 0, 0, 0, rows, &detail), NUXO_EARG);
  EXPECT_EQ(nuxo_explain_trace_sqlite_plan_detail(nullptr, 0, 0, 0, 0, &detail), NUXO_EARG);
}

// Covers the two ways to get the text, into the caller's buffer and into one the library
// allocates, and expects the same bytes from both.
TEST_F(CapiExplain, CompactTextIntoBuffers) {
  explain("RETURN 1 AS x");
  uint64_t len = 0;
  ASSERT_EQ(nuxo_explain_trace_compact_len(trace_, &len, nullptr), NUXO_OK);
  ASSERT_GT(len, 0u);
  // Filled with '#' so that even a partial write into the short buffer would show.
  std::string dst(len, '#');
  uint64_t written = 99;
  char* err = nullptr;
  // One byte short is the tightest failing size. The call still replaces the 99 in written with
  // the full length, so a caller can grow the buffer and try again.
  EXPECT_EQ(nuxo_explain_trace_compact_write(trace_, reinterpret_cast<uint8_t*>(dst.data()), len - 1, &written, &err),
            NUXO_ESTATE);
  EXPECT_EQ(take_error(err), "destination buffer too small");
  EXPECT_EQ(dst, std::string(len, '#')) << "nothing written";
  EXPECT_EQ(written, len) << "the length a buffer needs";
  EXPECT_EQ(nuxo_explain_trace_compact_write(trace_, reinterpret_cast<uint8_t*>(dst.data()), len, &written, nullptr),
            NUXO_OK);
  EXPECT_EQ(written, len);
  uint8_t* ptr = nullptr;
  size_t malloc_len = 0;
  ASSERT_EQ(nuxo_explain_trace_compact_malloc(trace_, &ptr, &malloc_len, nullptr), NUXO_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr), malloc_len), dst);
  // The buffer belongs to the caller and goes back through nuxo_free together with the length it
  // came with.
  nuxo_free(ptr, malloc_len);
  EXPECT_EQ(nuxo_explain_trace_compact_len(nullptr, &len, &err), NUXO_EARG);
  EXPECT_EQ(take_error(err), "null argument");
  EXPECT_EQ(nuxo_explain_trace_compact_write(trace_, nullptr, len, &written, nullptr), NUXO_EARG);
}

TEST_F(CapiExplain, StartArgumentsAndFailures) {
  // A local handle, so that one check at the end shows that none of the failed starts set it.
  nuxo_explain_trace* trace = nullptr;
  char* err = nullptr;
  EXPECT_EQ(nuxo_explain(nullptr, "RETURN 1", &trace, &err), NUXO_EARG);
  EXPECT_EQ(take_error(err), "null argument");
  // Without an error pointer the failure is still reported through the return code.
  EXPECT_EQ(nuxo_explain_analyze(db_, "RETURN 1", nullptr, nullptr), NUXO_EARG);
  // The byte 0xff cannot occur in UTF-8, so the text is refused for its encoding and gets its own
  // code.
  EXPECT_EQ(nuxo_explain(db_, "RETURN '\xff'", &trace, &err), NUXO_EUTF);
  EXPECT_EQ(take_error(err), "openCypher not utf-8");
  EXPECT_EQ(nuxo_explain(db_, "RETURN x", &trace, &err), NUXO_EERR);
  EXPECT_NE(take_error(err), "<none>");
  EXPECT_EQ(trace, nullptr);
  nuxo_explain_trace_close(nullptr);
}

// A text that already says EXPLAIN runs unchanged; the analyze forms add
// EXPLAIN ANALYZE otherwise.
TEST_F(CapiExplain, ExplainPrefix) {
  // One start: the text given, whether the analyze form is called, and the text the plan must
  // show.
  struct Case {
    const char* cypher;
    bool analyze;
    const char* shown;
  };
  // In the first case the leading blanks are dropped but the lower-case prefix stays as written,
  // and no second prefix is added.
  const Case cases[] = {
      {"  explain analyze RETURN 1 AS x", false, "explain analyze RETURN 1 AS x"},
      {"RETURN 1 AS x", true, "EXPLAIN ANALYZE RETURN 1 AS x"},
      {"RETURN 1 AS x", false, "EXPLAIN RETURN 1 AS x"},
      {"EXPLAIN\nRETURN 1 AS x", true, "RETURN 1 AS x"},
  };
  for (const Case& c : cases) {
    nuxo_explain_trace_close(trace_);
    trace_ = nullptr;
    char* err = nullptr;
    const int32_t rc =
        c.analyze ? nuxo_explain_analyze(db_, c.cypher, &trace_, &err) : nuxo_explain(db_, c.cypher, &trace_, &err);
    ASSERT_EQ(rc, NUXO_OK) << c.cypher << ": " << take_error(err);
    NuxoExplainPlanMeta plan{};
    ASSERT_EQ(nuxo_explain_trace_plan_meta(trace_, 0, &plan), NUXO_OK);
    EXPECT_EQ(text_of(plan.cypher, plan.cypher_len), c.shown) << c.cypher;
  }
}

TEST_F(CapiExplain, ExplainedWritesAreRolledBack) {
  explain("CREATE (n:T {v: 1})");
  // The insert step shows that the write was part of the explained work, which gives the zero
  // counts below their meaning.
  const auto shown = steps();
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                          [](const std::string& s) { return s.find("EXEC-INSERT") != std::string::npos; }))
      << ::testing::PrintToString(shown);
  EXPECT_EQ(rows("MATCH (n:T) RETURN count(*) AS c"), "0");
  // The dictionaries of labels and property keys must be rolled back as well, not only the node.
  EXPECT_EQ(sql("SELECT count(*) FROM label_type WHERE type = 'T'"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM key_dict WHERE name = 'v'"), "0");
  // Ids handed out inside the rolled-back savepoint are handed out again:
  // the next statement must not take them for the old names.
  ASSERT_EQ(run("CREATE (n:U {w: 2})"), "ok");
  EXPECT_EQ(rows("MATCH (n:U) RETURN labels(n) AS l, keys(n) AS k"), R"(["U"],["w"])");
  EXPECT_EQ(rows("MATCH (n:U) RETURN n.w AS w"), "2");
  // Asked again after the new node exists: if U had been given T's old id and a stale name
  // survived, the new node would be counted here.
  EXPECT_EQ(rows("MATCH (n:T) RETURN count(*) AS c"), "0");
}

// Writes one node before the explain and one after it, then commits. Both must survive while T
// does not, so the rollback may undo the explained statement alone and must leave the transaction
// usable.
TEST_F(CapiExplain, ExplainInsideAHostTransaction) {
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (n:Kept)", nullptr), NUXO_OK);
  explain("CREATE (n:T {v: 1})", tx);
  EXPECT_FALSE(steps().empty());
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (n:AlsoKept)", &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(rows("MATCH (n) RETURN labels(n) AS l ORDER BY l"), R"(["AlsoKept"]|["Kept"])");
  EXPECT_EQ(sql("SELECT count(*) FROM label_type WHERE type = 'T'"), "0");
  EXPECT_EQ(nuxo_tx_explain(nullptr, "RETURN 1", &trace_, &err), NUXO_EARG);
  EXPECT_EQ(take_error(err), "null argument");
}

}  // namespace
}  // namespace nuxo::testing::capi
