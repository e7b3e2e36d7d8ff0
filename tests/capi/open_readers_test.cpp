// Result tables and row cursors against later statements on the same handle:
// tables over stored data stay readable, and a statement cannot start while a
// stream's table holds its statement open or a cursor is mid-table.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "capi/script_results.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using nuxo::testing::capi::ScriptTest;
using nuxo::testing::capi::take_error;

// Both messages are compared in full with EXPECT_EQ, so a change to the library's wording has to
// be made here as well.
constexpr const char* kTableOpen =
    "a statement cannot start while a stream's result table holds its statement open: take the stream's next "
    "table or close the stream first";
constexpr const char* kCursorMidTable =
    "a statement cannot start while a row cursor is mid-table: read it to its end or close it first";

class OpenReaders : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    fresh();
  }

  // A new database holding three :A nodes.
  void fresh() {
    // The old handle is closed before nuxo_open writes the new one into db_. The tests call this
    // between loop rounds, so each round counts :X from zero.
    nuxo_close(db_);
    ASSERT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
    // The values go in as 3, 1, 2, so a result of "1,2,3" has to come from ORDER BY and not from
    // the order of creation.
    ASSERT_EQ(nuxo_run(db_, "CREATE (:A {v: 3}), (:A {v: 1}), (:A {v: 2})", nullptr), NUXO_OK);
  }

  // The caller owns the table and closes it. A failed call is only recorded by EXPECT_EQ, so the
  // test goes on with whatever the table pointer holds.
  nuxo_table* one_table(const char* script) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    EXPECT_EQ(nuxo_exec_one(db_, script, &table, &err), NUXO_OK) << take_error(err);
    return table;
  }

  // The first column of every row left, joined by ","; or "error: " and the message.
  static std::string rest(nuxo_rows* cursor) {
    std::string out;
    NuxoResultCell cell;
    std::uint64_t n = 0;
    char* err = nullptr;
    int32_t rc = 0;
    // A return of 1 means a row was read, 0 means the end, and anything else is an error. Room for
    // one cell is passed, so only the first column arrives. Rows the caller has already read are
    // not repeated: after one row of 1,2,3 the result is "2,3".
    while ((rc = nuxo_rows_next(cursor, &cell, 1, &n, &err)) == 1) {
      if (!out.empty()) out += ",";
      // The cell's kind is not checked, so the scripts must return integers in their first column.
      out += std::to_string(cell.int_value);
    }
    return rc == 0 ? out : "error: " + take_error(err);
  }

  // Each call opens its own cursor, reads from the first row to the end and closes it. A table can
  // therefore be read twice and compared, and no cursor is left mid-table to block the next
  // statement.
  static std::string whole(nuxo_table* table) {
    nuxo_rows* cursor = nullptr;
    char* err = nullptr;
    if (nuxo_table_rows_open(table, &cursor, &err) != NUXO_OK) return "error: " + take_error(err);
    std::string out = rest(cursor);
    nuxo_rows_close(cursor);
    return out;
  }
};

TEST_F(OpenReaders, OrderedTablesOverStoredDataOutliveLaterStatements) {
  for (const char* script : {"MATCH (n:A) RETURN n.v AS v ORDER BY v",
                             "MATCH (n:A) RETURN n.v AS v ORDER BY v DESC",
                             "MATCH (n:A) RETURN n.v AS v ORDER BY v SKIP 1 LIMIT 1"}) {
    SCOPED_TRACE(script);
    nuxo_table* table = one_table(script);
    const std::string before = whole(table);
    // A write and then a read run while the table is still open. The new node is a :B, so it has
    // no part in the table's query.
    ASSERT_EQ(nuxo_run(db_, "CREATE (:B)", nullptr), NUXO_OK);
    ASSERT_EQ(nuxo_run(db_, "MATCH (n:A) RETURN n.v", nullptr), NUXO_OK);
    EXPECT_EQ(whole(table), before);
    // The three scripts give "1,2,3", "3,2,1" and "2", so each holds a 2. Without this check two
    // equally empty results would pass the comparison above.
    EXPECT_NE(before.find('2'), std::string::npos);
    nuxo_table_close(table);
  }
}

// Every call that would start a statement on the handle, each refused while
// something is open, with nothing run.
struct Starter {
  const char* name;
  // Returns the library's code and passes its message out through the second argument. It may be
  // empty, which the cursor test uses to mark its extra case.
  std::function<int32_t(nuxo_db*, char**)> start;
};

// Each entry creates exactly one :X when it succeeds. The tests call it once refused and once
// allowed, then expect a count of 1; a refused call that still wrote would give 2.
std::vector<Starter> starters() {
  return {
      {"nuxo_run", [](nuxo_db* db, char** err) { return nuxo_run(db, "CREATE (:X)", err); }},
      {"nuxo_exec_one",
       [](nuxo_db* db, char** err) {
         nuxo_table* t = nullptr;
         const int32_t rc = nuxo_exec_one(db, "CREATE (x:X) RETURN x", &t, err);
         nuxo_table_close(t);
         return rc;
       }},
      {"another stream",
       [](nuxo_db* db, char** err) {
         nuxo_stream* s = nullptr;
         // Starting the stream is expected to work even while something is open, because the
         // refusal comes from asking for the first table. A failure here returns a different code,
         // so it is not taken for that refusal.
         if (nuxo_exec_start(db, "CREATE (:X)", &s, err) != NUXO_OK) return NUXO_EARG;
         nuxo_table* t = nullptr;
         int32_t has = 0;
         const int32_t rc = nuxo_stream_next_table(s, &t, &has, err);
         nuxo_exec_close(s);
         return rc;
       }},
      {"nuxo_tx_begin",
       [](nuxo_db* db, char** err) {
         nuxo_tx* tx = nullptr;
         const int32_t rc = nuxo_tx_begin(db, &tx, err);
         // Beginning the transaction is the step under test. Only when it succeeds is the :X
         // written and committed, which the count then confirms in place of the ignored return
         // codes.
         if (rc == NUXO_OK) {
           (void)nuxo_tx_run(tx, "CREATE (:X)", nullptr);
           (void)nuxo_tx_commit(tx, nullptr);
         }
         return rc;
       }},
  };
}

TEST_F(OpenReaders, NoStatementStartsUnderAStreamsOpenTable) {
  for (const Starter& starter : starters()) {
    SCOPED_TRACE(starter.name);
    nuxo_stream* stream = nullptr;
    // The second statement shows that the stream still works after the refusal: its :Y must exist
    // exactly once at the end.
    ASSERT_EQ(nuxo_exec_start(db_, "MATCH (n:A) RETURN n.v AS v ORDER BY v; CREATE (:Y)", &stream, nullptr),
              NUXO_OK);
    nuxo_table* table = nullptr;
    int32_t has = 0;
    ASSERT_EQ(nuxo_stream_next_table(stream, &table, &has, nullptr), NUXO_OK);
    char* err = nullptr;
    EXPECT_EQ(starter.start(db_, &err), NUXO_EERR);
    EXPECT_EQ(take_error(err), kTableOpen);
    // The table and its stream go on as if nothing had been asked.
    EXPECT_EQ(whole(table), "1,2,3");
    nuxo_table_close(table);
    // Moving on runs CREATE (:Y), which returns no rows, so the call succeeds with has set to 0.
    ASSERT_EQ(nuxo_stream_next_table(stream, &table, &has, nullptr), NUXO_OK);
    EXPECT_EQ(has, 0);
    nuxo_exec_close(stream);
    EXPECT_EQ(starter.start(db_, nullptr), NUXO_OK);
    EXPECT_EQ(rows("MATCH (n:X) RETURN count(n)"), "1");
    EXPECT_EQ(rows("MATCH (n:Y) RETURN count(n)"), "1");
    fresh();
  }
}

TEST_F(OpenReaders, NoStatementStartsUnderACursorMidTable) {
  std::vector<Starter> all = starters();
  // The empty function selects the branch where the stream that owns the table is asked for its
  // next one.
  all.push_back({"the next table of the cursor's own stream", {}});
  for (const Starter& starter : all) {
    {
      SCOPED_TRACE(starter.name);
      nuxo_stream* stream = nullptr;
      nuxo_table* table = nullptr;
      if (starter.start) {
        // The table comes from nuxo_exec_one, so no stream is open and only the cursor can cause
        // the refusal.
        table = one_table("MATCH (n:A) RETURN n.v AS v ORDER BY v");
      } else {
        ASSERT_EQ(nuxo_exec_start(db_, "MATCH (n:A) RETURN n.v AS v ORDER BY v; CREATE (:X)", &stream, nullptr),
                  NUXO_OK);
        int32_t has = 0;
        ASSERT_EQ(nuxo_stream_next_table(stream, &table, &has, nullptr), NUXO_OK);
      }
      nuxo_rows* cursor = nullptr;
      ASSERT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
      NuxoResultCell cell;
      std::uint64_t n = 0;
      // One of three rows is read, which puts the cursor mid-table with 2 and 3 left.
      ASSERT_EQ(nuxo_rows_next(cursor, &cell, 1, &n, nullptr), 1);
      char* err = nullptr;
      nuxo_table* none = nullptr;
      int32_t has = 0;
      EXPECT_EQ(starter.start ? starter.start(db_, &err) : nuxo_stream_next_table(stream, &none, &has, &err),
                NUXO_EERR);
      EXPECT_EQ(take_error(err), kCursorMidTable);
      EXPECT_EQ(rest(cursor), "2,3") << "the cursor reads on";
      nuxo_rows_close(cursor);
      if (starter.start) {
        // The table is still open here and is closed further down, so an open table without a
        // cursor mid-table does not stop a statement.
        EXPECT_EQ(starter.start(db_, nullptr), NUXO_OK);
      } else {
        // Here the stream's own CREATE (:X) runs, so the count below is 1 in this case too.
        ASSERT_EQ(nuxo_stream_next_table(stream, &none, &has, nullptr), NUXO_OK);
        EXPECT_EQ(has, 0);
        nuxo_exec_close(stream);
      }
      nuxo_table_close(table);
      EXPECT_EQ(rows("MATCH (n:X) RETURN count(n)"), "1");
      fresh();
    }
  }
}

// Inside a host transaction a cursor mid-table of a transaction stream stops
// the transaction's next statement the same way.
TEST_F(OpenReaders, HostTransactionStatementsWaitForTheirCursors) {
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  nuxo_tx_stream* stream = nullptr;
  ASSERT_EQ(nuxo_tx_exec_start(tx, "MATCH (n:A) RETURN n.v AS v ORDER BY v", &stream, nullptr), NUXO_OK);
  nuxo_table* table = nullptr;
  int32_t has = 0;
  ASSERT_EQ(nuxo_stream_tx_next_table(stream, &table, &has, nullptr), NUXO_OK);
  nuxo_rows* cursor = nullptr;
  ASSERT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
  NuxoResultCell cell;
  std::uint64_t n = 0;
  ASSERT_EQ(nuxo_rows_next(cursor, &cell, 1, &n, nullptr), 1);
  char* err = nullptr;
  // The refusal must not end the transaction: the same statement succeeds on the same tx once the
  // cursor, table and stream are closed, and the commit leaves one :X.
  EXPECT_EQ(nuxo_tx_run(tx, "CREATE (:X)", &err), NUXO_EERR);
  EXPECT_EQ(take_error(err), kCursorMidTable);
  EXPECT_EQ(rest(cursor), "2,3");
  nuxo_rows_close(cursor);
  nuxo_table_close(table);
  nuxo_exec_tx_close(stream);
  EXPECT_EQ(nuxo_tx_run(tx, "CREATE (:X)", nullptr), NUXO_OK);
  EXPECT_EQ(nuxo_tx_commit(tx, nullptr), NUXO_OK);
  EXPECT_EQ(rows("MATCH (n:X) RETURN count(n)"), "1");
}

}  // namespace
