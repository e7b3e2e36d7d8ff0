// A statement whose result rows fail leaves none of its writes, on every
// road that runs it: the whole-script runs, streams and the one-table run,
// on the database and inside a host transaction, whatever reads the rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "capi/script_results.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using nuxo::testing::capi::ScriptTest;
using nuxo::testing::capi::take_error;

enum class Road { Run, TxRun, Stream, TxStream, ExecOne };
enum class ReadForm { Rows, Batches, Json };

const char* road_name(Road road) {
  switch (road) {
    case Road::Run: return "nuxo_run";
    case Road::TxRun: return "nuxo_tx_run";
    case Road::Stream: return "nuxo_exec_start";
    case Road::TxStream: return "nuxo_tx_exec_start";
    case Road::ExecOne: return "nuxo_exec_one";
  }
  return "?";
}

const char* form_name(ReadForm form) {
  switch (form) {
    case ReadForm::Rows: return "rows";
    case ReadForm::Batches: return "batches";
    case ReadForm::Json: return "json";
  }
  return "?";
}

struct FailurePoint {
  const char* name;
  const char* statement;  // writes :T2 nodes and returns one row per node
  std::int64_t rows;      // rows read when nothing fails
  bool fails;
};

const FailurePoint kFailurePoints[] = {
    {"first row", "CREATE (z:T2 {v: 'a'}) RETURN z.v / 2 AS q", 1, true},
    {"last of 1,000 rows",
     "UNWIND range(1, 1000) AS i CREATE (n:T2 {v: i}) RETURN (CASE WHEN n.v = 1000 THEN 'a' ELSE n.v END) / 2 AS q",
     1000, true},
    {"no failure", "UNWIND range(1, 1000) AS i CREATE (n:T2 {v: i}) RETURN n.v / 2 AS q", 1000, false},
};

class StatementAtomicity : public ScriptTest {
 protected:
  std::int64_t count(const char* label) {
    const std::string out = rows((std::string("MATCH (n:") + label + ") RETURN count(n)").c_str());
    return std::stoll(out);
  }

  // Reads the table in `form`: the rows read, or the failure.
  static std::string read(nuxo_table* table, ReadForm form, std::int64_t& read_rows) {
    char* err = nullptr;
    read_rows = 0;
    if (form == ReadForm::Json) {
      uint8_t* ptr = nullptr;
      size_t len = 0;
      if (nuxo_table_json_rows_malloc(table, 0, &ptr, &len, &err) != NUXO_OK) return take_error(err);
      const std::string doc(reinterpret_cast<const char*>(ptr), len);
      nuxo_free(ptr, len);
      for (char c : doc) read_rows += c == ']' ? 1 : 0;
      --read_rows;  // the document's own bracket
      return {};
    }
    nuxo_rows* cursor = nullptr;
    if (nuxo_table_rows_open(table, &cursor, &err) != NUXO_OK) return take_error(err);
    std::vector<NuxoResultCell> cells(64);
    std::string failure;
    while (true) {
      std::uint64_t n = 0;
      std::uint64_t cell_count = 0;
      const int32_t rc = form == ReadForm::Rows
                             ? nuxo_rows_next(cursor, cells.data(), cells.size(), &n, &err)
                             : nuxo_rows_next_batch(cursor, cells.data(), cells.size(), 64, &n, &cell_count, &err);
      if (rc < 0) {
        failure = take_error(err);
        break;
      }
      if (rc == 0) break;
      read_rows += form == ReadForm::Rows ? 1 : static_cast<std::int64_t>(n);
    }
    nuxo_rows_close(cursor);
    return failure;
  }

  // Runs "CREATE (:T1); <statement>" on `road`, inside a host transaction
  // that wrote one :H node first for the nuxo_tx_* roads, and reads any table
  // handed out in `form`; then takes the rest of the stream and commits the
  // host transaction. Every failure met on the way, joined by "; ".
  std::string run_road(Road road, ReadForm form, const FailurePoint& point, std::int64_t& read_rows) {
    const std::string script = std::string("CREATE (:T1); ") + point.statement;
    std::string failures;
    auto note = [&](const std::string& failure) {
      if (failure.empty()) return;
      if (!failures.empty()) failures += "; ";
      failures += failure;
    };
    char* err = nullptr;
    read_rows = 0;
    nuxo_tx* tx = nullptr;
    if (road == Road::TxRun || road == Road::TxStream) {
      EXPECT_EQ(nuxo_tx_begin(db_, &tx, &err), NUXO_OK);
      EXPECT_EQ(nuxo_tx_run(tx, "CREATE (:H)", &err), NUXO_OK);
    }
    switch (road) {
      case Road::Run:
        if (nuxo_run(db_, script.c_str(), &err) != NUXO_OK) note(take_error(err));
        break;
      case Road::TxRun:
        if (nuxo_tx_run(tx, script.c_str(), &err) != NUXO_OK) note(take_error(err));
        break;
      case Road::ExecOne: {
        nuxo_table* table = nullptr;
        if (nuxo_exec_one(db_, script.c_str(), &table, &err) != NUXO_OK) {
          note(take_error(err));
          break;
        }
        note(read(table, form, read_rows));
        nuxo_table_close(table);
        break;
      }
      case Road::Stream:
      case Road::TxStream: {
        nuxo_stream* stream = nullptr;
        nuxo_tx_stream* tx_stream = nullptr;
        const int32_t started = road == Road::Stream ? nuxo_exec_start(db_, script.c_str(), &stream, &err)
                                                     : nuxo_tx_exec_start(tx, script.c_str(), &tx_stream, &err);
        EXPECT_EQ(started, NUXO_OK);
        // Every call up to the end: a failed statement does not end the stream.
        for (int calls = 0; calls < 4; ++calls) {
          nuxo_table* table = nullptr;
          int32_t has_table = 0;
          const int32_t rc = road == Road::Stream
                                 ? nuxo_stream_next_table(stream, &table, &has_table, &err)
                                 : nuxo_stream_tx_next_table(tx_stream, &table, &has_table, &err);
          if (rc != NUXO_OK) {
            note(take_error(err));
            continue;
          }
          if (has_table == 0) break;
          note(read(table, form, read_rows));
          nuxo_table_close(table);
        }
        nuxo_exec_close(stream);
        nuxo_exec_tx_close(tx_stream);
        break;
      }
    }
    if (tx != nullptr) {
      EXPECT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK);
    }
    return failures;
  }
};

TEST_F(StatementAtomicity, AFailedStatementLeavesNoneOfItsWritesOnEveryRoad) {
  for (Road road : {Road::Run, Road::TxRun, Road::Stream, Road::TxStream, Road::ExecOne}) {
    const bool reads = road == Road::Stream || road == Road::TxStream || road == Road::ExecOne;
    for (ReadForm form : {ReadForm::Rows, ReadForm::Batches, ReadForm::Json}) {
      if (!reads && form != ReadForm::Rows) continue;  // the run reads its rows itself
      for (const FailurePoint& point : kFailurePoints) {
        SCOPED_TRACE(std::string(road_name(road)) + (reads ? std::string(" / ") + form_name(form) : "") + " / " +
                     point.name);
        nuxo_close(db_);
        ASSERT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
        std::int64_t read_rows = 0;
        const std::string failures = run_road(road, form, point, read_rows);
        const bool host = road == Road::TxRun || road == Road::TxStream;
        EXPECT_EQ(count("T1"), 1);
        EXPECT_EQ(count("H"), host ? 1 : 0);
        if (point.fails) {
          EXPECT_EQ(failures, "TypeError: division operands must be numeric");
          EXPECT_EQ(count("T2"), 0);
        } else {
          EXPECT_EQ(failures, "");
          EXPECT_EQ(count("T2"), 1000);
          if (reads) {
            EXPECT_EQ(read_rows, point.rows);
          }
        }
      }
    }
  }
}

// The rows of a writing statement are read before it commits; a reading
// statement's table keeps its SELECT and streams when read.
TEST_F(StatementAtomicity, OnlyWritingStatementsReadTheirRowsAhead) {
  ASSERT_EQ(nuxo_run(db_, "CREATE (:P {v: 1})", nullptr), NUXO_OK);
  nuxo_table* table = nullptr;
  ASSERT_EQ(nuxo_exec_one(db_, "CREATE (n:P {v: 2}) RETURN n.v AS v", &table, nullptr), NUXO_OK);
  EXPECT_TRUE(table->table->materialised());
  nuxo_table_close(table);
  ASSERT_EQ(nuxo_exec_one(db_, "MATCH (n:P) RETURN n.v AS v ORDER BY v", &table, nullptr), NUXO_OK);
  EXPECT_FALSE(table->table->materialised());
  nuxo_table_close(table);
}

// A stream closed after the table of a writing statement, before the next
// call commits it, still rolls the statement back.
TEST_F(StatementAtomicity, AStreamClosedAfterAWritingTableRollsItBack) {
  nuxo_stream* stream = nullptr;
  ASSERT_EQ(nuxo_exec_start(db_, "CREATE (n:P {v: 2}) RETURN n.v AS v", &stream, nullptr), NUXO_OK);
  nuxo_table* table = nullptr;
  int32_t has_table = 0;
  ASSERT_EQ(nuxo_stream_next_table(stream, &table, &has_table, nullptr), NUXO_OK);
  ASSERT_EQ(has_table, 1);
  nuxo_exec_close(stream);
  std::int64_t read_rows = 0;
  // The rows stay readable after the rollback: they were read ahead.
  EXPECT_EQ(read(table, ReadForm::Rows, read_rows), "");
  EXPECT_EQ(read_rows, 1);
  nuxo_table_close(table);
  EXPECT_EQ(count("P"), 0);
}

}  // namespace
