// Scripts, streams, result tables, row cursors and JSON rows through the C
// functions. The tests give the handle a front end whose scripts are plans
// over literal SELECTs, so that every reader meets exactly the SQL values,
// statement failures and writes a case needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "core/backends/default/runtime/scripted_front_end.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using nuxo::core::Op;
using nuxo::core::StatementPlan;
using nuxo::core::testing::fixed;
using nuxo::core::testing::read_plan;
using nuxo::core::testing::write_plan;

// Reads result tables through row cursors, batches and JSON documents, and checks cells, counts,
// error texts and what a refused or failed call leaves behind. SetUp opens a database, gives it
// front_end_ and defines a few scripts; a test adds its own with define, runs one with table, and
// reads the result by a cursor or with json. The test and the database share front_end_, so
// scripts can be added at any time before they run. Tables, cursors, streams and messages belong
// to the test, which closes or frees them.
std::string series(int n) {
  return "WITH RECURSIVE s(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM s WHERE v < " + std::to_string(n) +
         ") SELECT v FROM s";
}

std::string take(char* err) {
  std::string s = err != nullptr ? err : "<none>";
  nuxo_string_free(err);
  return s;
}

class CapiRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
    front_end_ = std::make_shared<nuxo::core::testing::ScriptedFrontEnd>();
    // The test keeps its own reference to the front end, which is what lets define add scripts
    // after this point.
    db_->db->set_script_front_end(front_end_);
    define("five", read_plan(series(5)));
    define("seven", read_plan(series(7)));
    define("mixed", read_plan("SELECT 1 AS i, 'a\"b' AS s, NULL AS n"));
    // WHERE 0 gives a result with a column but no rows, which is different from a script without
    // any result table.
    define("none", read_plan("SELECT 1 AS a WHERE 0"));
  }
  void TearDown() override { nuxo_close(db_); }

  // Makes a script of exactly one statement; tests that need several call front_end_->define
  // themselves.
  void define(const std::string& script, StatementPlan plan) { front_end_->define(script, {fixed(std::move(plan))}); }

  // The script must produce exactly one table, and the caller closes it. The check is an EXPECT
  // because an ASSERT cannot be used in a function that returns a value.
  nuxo_table* table(const char* script, const NuxoExecOptions* options = nullptr) {
    nuxo_table* t = nullptr;
    char* err = nullptr;
    EXPECT_EQ(nuxo_exec_one_with_options(db_, script, options, &t, &err), NUXO_OK) << take(err);
    return t;
  }

  // A failure comes back as a string with its status and message, so a test can compare documents
  // and errors in the same way.
  std::string json(nuxo_table* t, int32_t parse = 0, std::vector<size_t> text_columns = {}) {
    uint8_t* ptr = nullptr;
    size_t len = 0;
    char* err = nullptr;
    int32_t rc = nuxo_table_json_rows_with_options_malloc(t, parse, text_columns.data(), text_columns.size(), &ptr,
                                                          &len, &err);
    if (rc != NUXO_OK) return "error " + std::to_string(rc) + ": " + take(err);
    std::string doc(reinterpret_cast<const char*>(ptr), len);
    // The buffer goes back with the length it was returned with, after its bytes were copied into
    // doc.
    nuxo_free(ptr, len);
    return doc;
  }

  nuxo_db* db_ = nullptr;
  std::shared_ptr<nuxo::core::testing::ScriptedFrontEnd> front_end_;
};

TEST_F(CapiRows, RowLimitCutsEveryReader) {
  // The first field switches the limit on and the second is the limit, here two of the five rows.
  const NuxoExecOptions limit2{1, 2, nullptr};
  nuxo_table* t = table("five", &limit2);
  nuxo_rows* rows = nullptr;
  ASSERT_EQ(nuxo_table_rows_open(t, &rows, nullptr), NUXO_OK);
  NuxoResultCell cells[1];
  // Starts at a value no call here returns, so the 0 expected at the end of the rows must have
  // been written.
  uint64_t n = 99;
  EXPECT_EQ(nuxo_rows_next(rows, cells, 1, &n, nullptr), 1);
  EXPECT_EQ(nuxo_rows_next(rows, cells, 1, &n, nullptr), 1);
  EXPECT_EQ(cells[0].int_value, 2);
  EXPECT_EQ(nuxo_rows_next(rows, cells, 1, &n, nullptr), 0);
  EXPECT_EQ(n, 0u);
  nuxo_rows_close(rows);

  ASSERT_EQ(nuxo_table_rows_open(t, &rows, nullptr), NUXO_OK);  // a new reader starts again
  NuxoResultCell batch[10];
  uint64_t got_rows = 0, got_cells = 0;
  // There is room for ten rows, but the limit leaves two. A batch that is not full still returns
  // 1.
  EXPECT_EQ(nuxo_rows_next_batch(rows, batch, 10, 10, &got_rows, &got_cells, nullptr), 1);
  EXPECT_EQ(got_rows, 2u);
  nuxo_rows_close(rows);
  EXPECT_EQ(json(t), "[[1],[2]]");
  nuxo_table_close(t);

  const NuxoExecOptions no_limit{0, 0, nullptr};
  t = table("five", &no_limit);
  EXPECT_EQ(json(t), "[[1],[2],[3],[4],[5]]") << "has_row_limit 0: row_limit is ignored";
  nuxo_table_close(t);
  // A limit of zero that is switched on gives no rows, whereas the zero above, with the switch
  // off, gave all five.
  const NuxoExecOptions limit0{1, 0, nullptr};
  t = table("five", &limit0);
  EXPECT_EQ(json(t), "[]");
  nuxo_table_close(t);
}

TEST_F(CapiRows, BatchesUntilTheRowsRunOut) {
  nuxo_table* t = table("seven");
  nuxo_rows* rows = nullptr;
  ASSERT_EQ(nuxo_table_rows_open(t, &rows, nullptr), NUXO_OK);
  NuxoResultCell cells[3];
  std::vector<uint64_t> sizes;
  while (true) {
    uint64_t r = 99, c = 99;
    int32_t rc = nuxo_rows_next_batch(rows, cells, 3, 3, &r, &c, nullptr);
    // Stops the test on an error status, which would otherwise keep this loop running.
    ASSERT_GE(rc, 0);
    EXPECT_EQ(r, c);
    if (rc == 0) {
      // The end is reported by a separate call without rows: seven rows in batches of three come
      // as 3, 3, 1 and then 0.
      EXPECT_EQ(r, 0u);
      break;
    }
    sizes.push_back(r);
  }
  EXPECT_EQ(sizes, (std::vector<uint64_t>{3, 3, 1}));
  nuxo_rows_close(rows);
  nuxo_table_close(t);
}

TEST_F(CapiRows, CapacityAndCountChecks) {
  nuxo_table* t = table("mixed");
  nuxo_rows* rows = nullptr;
  ASSERT_EQ(nuxo_table_rows_open(t, &rows, nullptr), NUXO_OK);
  NuxoResultCell cells[6];
  uint64_t n = 99, r = 99, c = 99;
  char* err = nullptr;
  // The row has three columns and the buffer room for two cells, so the call is refused and n
  // keeps its 99.
  EXPECT_EQ(nuxo_rows_next(rows, cells, 2, &n, &err), NUXO_ESTATE);
  EXPECT_EQ(take(err), "buffer too small for row");
  EXPECT_EQ(n, 99u);
  err = nullptr;
  EXPECT_EQ(nuxo_rows_next_batch(rows, cells, 6, 0, &r, &c, &err), NUXO_EARG);
  EXPECT_EQ(take(err), "max_rows must be greater than zero");
  err = nullptr;
  // Half of the 64-bit range times three columns no longer fits in 64 bits.
  EXPECT_EQ(nuxo_rows_next_batch(rows, cells, 6, std::numeric_limits<uint64_t>::max() / 2, &r, &c, &err), NUXO_EARG);
  EXPECT_EQ(take(err), "row batch size overflow");
  err = nullptr;
  // Two rows of three columns need six cells. Five are refused although the result has only one
  // row, because the room is measured against max_rows and not against the rows left.
  EXPECT_EQ(nuxo_rows_next_batch(rows, cells, 5, 2, &r, &c, &err), NUXO_ESTATE) << "room for max_rows full rows";
  EXPECT_EQ(take(err), "buffer too small for row batch");
  EXPECT_EQ(nuxo_rows_next(rows, nullptr, 3, &n, nullptr), NUXO_EARG);
  // Nothing was fetched by the refusals: the row is still there.
  EXPECT_EQ(nuxo_rows_next(rows, cells, 3, &n, nullptr), 1);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(cells[0].int_value, 1);
  nuxo_rows_close(rows);
  nuxo_table_close(t);
}

TEST_F(CapiRows, CellRecords) {
  // One row with a column for each kind of cell; the blob X'83' is read as a float that is NaN.
  define("cells", read_plan("SELECT '' AS e, NULL AS n, 1.5 AS f, X'83' AS nan, -7 AS i, 'h\xC3\xA9' AS t"));
  nuxo_table* t = table("cells");
  nuxo_rows* rows = nullptr;
  ASSERT_EQ(nuxo_table_rows_open(t, &rows, nullptr), NUXO_OK);
  NuxoResultCell cells[6];
  uint64_t n = 0;
  ASSERT_EQ(nuxo_rows_next(rows, cells, 6, &n, nullptr), 1);
  // Cells without bytes carry the pointer value 1: not null, but not to be dereferenced either.
  // Readers must go by kind and len.
  const auto* one = reinterpret_cast<const uint8_t*>(std::uintptr_t{1});
  EXPECT_EQ(cells[0].kind, NUXO_CELL_TEXT);
  EXPECT_EQ(cells[0].len, 0u);
  EXPECT_EQ(cells[0].ptr, one);
  EXPECT_EQ(cells[1].kind, NUXO_CELL_NULL);
  EXPECT_EQ(cells[1].ptr, one);
  // The number fields a kind does not use are zero, not left over from an earlier cell.
  EXPECT_EQ(cells[1].int_value, 0);
  EXPECT_EQ(cells[1].float_value, 0.0);
  EXPECT_EQ(cells[2].kind, NUXO_CELL_FLOAT);
  EXPECT_EQ(cells[2].float_value, 1.5);
  EXPECT_EQ(cells[3].kind, NUXO_CELL_FLOAT);
  EXPECT_TRUE(std::isnan(cells[3].float_value));
  EXPECT_EQ(cells[4].kind, NUXO_CELL_INT);
  EXPECT_EQ(cells[4].int_value, -7);
  EXPECT_EQ(cells[4].float_value, 0.0);
  EXPECT_EQ(cells[5].kind, NUXO_CELL_TEXT);
  // The length counts bytes: two characters, three bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cells[5].ptr), cells[5].len), "h\xC3\xA9");
  EXPECT_EQ(nuxo_rows_next(rows, cells, 6, &n, nullptr), 0);
  nuxo_rows_close(rows);
  // JSON has no way to write NaN, so the document loses a difference that the cursor keeps.
  EXPECT_EQ(json(t), "[[\"\",null,1.5,null,-7,\"h\xC3\xA9\"]]") << "NaN is null";
  nuxo_table_close(t);
}

// A writing statement reads its rows ahead and keeps them; every reader of
// the kept rows meets the cells the same SELECT gives when streamed: texts
// over many rows, one longer than any block, empty texts, JSON values, NULL,
// NaN, booleans, and a second reader after the first.
TEST_F(CapiRows, RowsReadAheadAnswerAsStreamedRows) {
  // Row 1235 leaves remainder 2 when divided by 9, so it escapes the NULL and empty cases and gets
  // the long text: 700000 zero bytes give as many 00 pairs in hex, each replaced by three bytes,
  // 2100000 in all.
  const std::string select =
      "WITH RECURSIVE s(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM s WHERE v < 2500) "
      "SELECT v AS i, v * 0.25 AS f, "
      "CASE WHEN v % 9 = 0 THEN NULL WHEN v % 9 = 1 THEN '' "
      "WHEN v = 1235 THEN replace(hex(zeroblob(700000)), '00', 'h\xC3\xA9') "
      "ELSE printf('%.*c', v % 200, 'x') || v END AS t, "
      "CAST(X'32' || '{\"k\":[' || v || ',\"' || printf('%.*c', v % 50, 'y') || '\"]}' AS BLOB) AS m, "
      "CASE v % 4 WHEN 0 THEN X'83' WHEN 1 THEN X'01' WHEN 2 THEN X'00' ELSE X'0378' END AS b "
      "FROM s";
  define("streamed", read_plan(select));
  StatementPlan ahead = write_plan({"CREATE TABLE IF NOT EXISTS w(x)"});
  // Inserted before the plan's last op, which has to stay last.
  ahead.ops.insert(ahead.ops.end() - 1, Op{Op::YieldSelect{select, {}}});
  define("ahead", std::move(ahead));

  // Every cell of every row, as a text; `batch` rows at a time (0: one by one).
  const auto cells_of = [&](nuxo_table* t, uint64_t batch) {
    std::vector<std::string> out;
    nuxo_rows* rows = nullptr;
    EXPECT_EQ(nuxo_table_rows_open(t, &rows, nullptr), NUXO_OK);
    // Five columns per row; a batch of 0 stands for single rows and still needs room for one.
    std::vector<NuxoResultCell> cells(5 * std::max<uint64_t>(batch, 1));
    while (true) {
      uint64_t n = 0, r = 0;
      // Both calls report the number of cells in n, so the loop below serves either.
      const int32_t rc = batch == 0 ? nuxo_rows_next(rows, cells.data(), cells.size(), &n, nullptr)
                                    : nuxo_rows_next_batch(rows, cells.data(), cells.size(), batch, &r, &n, nullptr);
      EXPECT_GE(rc, 0);
      if (rc != 1) break;
      for (uint64_t k = 0; k < n; ++k) {
        const NuxoResultCell& c = cells[k];
        std::string text = std::to_string(c.kind) + ":" + std::to_string(c.int_value) + ":";
        // NaN gets a fixed spelling, because to_string may print it with a sign or in another
        // form.
        text += std::isnan(c.float_value) ? std::string("nan") : std::to_string(c.float_value);
        // The bytes are copied at once, so the comparison does not depend on how long the cell's
        // pointer stays valid.
        if (c.kind == NUXO_CELL_TEXT || c.kind == NUXO_CELL_JSON) {
          text += ":" + std::string(reinterpret_cast<const char*>(c.ptr), c.len);
        }
        // No bytes: the pointer value 1, whichever buffer holds the texts.
        if (c.len == 0) text += c.ptr == reinterpret_cast<const uint8_t*>(std::uintptr_t{1}) ? ":1" : ":ptr";
        out.push_back(std::move(text));
      }
    }
    nuxo_rows_close(rows);
    return out;
  };

  nuxo_table* streamed = table("streamed");
  const std::vector<std::string> expected = cells_of(streamed, 0);
  const std::string expected_json = json(streamed);
  const std::string expected_parsed = json(streamed, 1);
  // Everything expected has been copied into strings by now, so the streamed table can go before
  // the writing script runs.
  nuxo_table_close(streamed);
  ASSERT_EQ(expected.size(), 2500u * 5);
  // Row 1235 has index 1234 and t is the third of five columns. This makes sure the long text
  // really was among the cells compared.
  ASSERT_GT(expected[1234 * 5 + 2].size(), 700000u * 3);

  nuxo_table* t = table("ahead");
  // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
  EXPECT_TRUE(cells_of(t, 0) == expected);
  // 2500 rows make 357 batches of seven and a last one of a single row.
  EXPECT_TRUE(cells_of(t, 7) == expected) << "a second reader, in batches";
  EXPECT_TRUE(json(t) == expected_json);
  EXPECT_TRUE(json(t, 1) == expected_parsed);
  nuxo_table_close(t);
}

TEST_F(CapiRows, JsonDocuments) {
  nuxo_table* mixed = table("mixed");
  EXPECT_EQ(json(mixed), "[[1,\"a\\\"b\",null]]");
  nuxo_table* none = table("none");
  EXPECT_EQ(json(none), "[]");
  uint8_t* ptr = nullptr;
  size_t len = 0;
  char* err = nullptr;
  // A null column list is refused only when its count is not zero; the call after this one passes
  // null with 0 and succeeds. It also reads mixed again after another script has run, which this
  // table survives.
  EXPECT_EQ(nuxo_table_json_rows_with_options_malloc(mixed, 0, nullptr, 1, &ptr, &len, &err), NUXO_EARG);
  EXPECT_EQ(take(err), "json_text_columns is null with non-zero count");
  EXPECT_EQ(nuxo_table_json_rows_with_options_malloc(mixed, 0, nullptr, 0, &ptr, &len, nullptr), NUXO_OK);
  nuxo_free(ptr, len);
  EXPECT_EQ(nuxo_table_json_rows_malloc(nullptr, 0, &ptr, &len, nullptr), NUXO_EARG);
  nuxo_table_close(mixed);
  nuxo_table_close(none);

  define("json cell", read_plan("SELECT CAST('{\"b\": 1,  \"a\": [1, 2]}' AS BLOB) AS m"));
  nuxo_table* cell = table("json cell");
  // Without parsing, the JSON value is written as a string that keeps its original spacing and key
  // order. With parsing it becomes part of the document, its keys sorted and the spaces gone.
  EXPECT_EQ(json(cell, 0), "[[\"{\\\"b\\\": 1,  \\\"a\\\": [1, 2]}\"]]");
  EXPECT_EQ(json(cell, 1), "[[{\"a\":[1,2],\"b\":1}]]");
  nuxo_table_close(cell);
}

// A listed text column is embedded only when it is exactly one JSON value,
// so the document stays JSON whatever the column holds.
TEST_F(CapiRows, JsonTextColumns) {
  struct Case {
    std::string text;
    std::string document;  // or the error
  };
  // An accepted text is embedded as written, less the blanks around it. The text 1],[2 would close
  // the row and open another if it were pasted in unchecked.
  const Case cases[] = {
      {"[1, 2]", "[[[1, 2],7]]"},
      {" {\"k\":null} ", "[[{\"k\":null},7]]"},
      {"1],[2", "error -4: result JSON text column is invalid: "},
      {"1 2", "error -4: result JSON text column is invalid: "},
      {"", "error -4: JSON text column cannot be embedded from an empty string"},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string script = "text " + std::to_string(i++);
    std::string quoted;
    // Doubles each single quote, as an SQL string literal requires.
    for (char ch : c.text) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    define(script, read_plan("SELECT '" + quoted + "' AS j, 7 AS n"));
    nuxo_table* t = table(script.c_str());
    // Column 0 is listed twice, column 1 holds an integer and 99 does not exist; none of these
    // changes the result. Only the start is compared, since the parser's own words may follow the
    // error prefix.
    EXPECT_TRUE(json(t, 0, {0, 0, 1, 99}).starts_with(c.document)) << c.text << " -> " << json(t, 0, {0, 1, 99});
    nuxo_table_close(t);
  }
}

TEST_F(CapiRows, StreamsAndOneTableRuns) {
  front_end_->define("two", {fixed(read_plan("SELECT 1 AS a")), fixed(read_plan("SELECT 2 AS b"))});
  front_end_->define("write", {fixed(write_plan({"CREATE TABLE IF NOT EXISTS w(x); INSERT INTO w VALUES (1)"}))});
  nuxo_table* t = reinterpret_cast<nuxo_table*>(&t);  // a sentinel that must stay untouched
  char* err = nullptr;
  // Both a script with two tables and one with none are refused, and the output pointer keeps its
  // old value in either case.
  EXPECT_EQ(nuxo_exec_one(db_, "two", &t, &err), NUXO_EERR);
  EXPECT_EQ(take(err), "query produced multiple tables; use nuxo_exec_start and nuxo_stream_next_table to stream them");
  err = nullptr;
  EXPECT_EQ(nuxo_exec_one(db_, "write", &t, &err), NUXO_EERR);
  EXPECT_EQ(take(err), "query produced no result tables");
  EXPECT_EQ(t, reinterpret_cast<nuxo_table*>(&t));

  nuxo_stream* stream = nullptr;
  ASSERT_EQ(nuxo_exec_start(db_, "two", &stream, nullptr), NUXO_OK);
  std::vector<std::string> names;
  while (true) {
    // Starts at -1, so the flag must be written by the call. The end of the stream is NUXO_OK with
    // a flag of 0 and a null table, not an error.
    int32_t has = -1;
    ASSERT_EQ(nuxo_stream_next_table(stream, &t, &has, nullptr), NUXO_OK);
    if (has == 0) {
      EXPECT_EQ(t, nullptr);
      break;
    }
    ASSERT_EQ(nuxo_table_column_count(t), 1u);
    const uint8_t* name = nullptr;
    size_t len = 0;
    ASSERT_EQ(nuxo_table_column_name(t, 0, &name, &len), NUXO_OK);
    names.emplace_back(reinterpret_cast<const char*>(name), len);
    // The table has one column, so index 1 is the first one out of range.
    EXPECT_EQ(nuxo_table_column_name(t, 1, &name, &len), NUXO_EARG);
    nuxo_table_close(t);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  nuxo_exec_close(stream);

  // The script that nuxo_exec_one refused runs here, since nuxo_run hands out no tables and does
  // not care how many there are.
  EXPECT_EQ(nuxo_run(db_, "two", nullptr), NUXO_OK);
  err = nullptr;
  EXPECT_EQ(nuxo_run(db_, "unknown", &err), NUXO_EERR);
  EXPECT_EQ(take(err), "unknown script: unknown");
  EXPECT_EQ(nuxo_table_column_count(nullptr), 0u);
}

TEST_F(CapiRows, StaleTablesAndSupersededCursors) {
  // This SELECT reads a temporary table that the plan itself fills, so the table can be read again
  // only while those rows are there.
  StatementPlan temp = read_plan("SELECT a FROM temp.__binds_1");
  // Placed so that the temporary table exists before the SELECT that reads it.
  temp.ops.insert(temp.ops.begin() + 2,
                  Op{Op::Exec{"CREATE TEMP TABLE __binds_1(a); INSERT INTO __binds_1 VALUES (1), (2)"}});
  define("temp", std::move(temp));
  nuxo_table* t = table("temp");
  nuxo_rows* first = nullptr;
  nuxo_rows* second = nullptr;
  ASSERT_EQ(nuxo_table_rows_open(t, &first, nullptr), NUXO_OK);
  NuxoResultCell cell;
  uint64_t n = 0;
  ASSERT_EQ(nuxo_rows_next(first, &cell, 1, &n, nullptr), 1);
  // Opening a second reader restarts the table, which ends the first cursor after its one row.
  // That cursor must still be closed.
  ASSERT_EQ(nuxo_table_rows_open(t, &second, nullptr), NUXO_OK);
  char* err = nullptr;
  EXPECT_EQ(nuxo_rows_next(first, &cell, 1, &n, &err), NUXO_EERR);
  EXPECT_EQ(take(err), "row cursor is no longer valid: another reader has restarted its result table");
  EXPECT_EQ(nuxo_rows_next(second, &cell, 1, &n, nullptr), 1);
  EXPECT_EQ(cell.int_value, 1) << "the new reader starts from the first row";
  nuxo_rows_close(first);
  nuxo_rows_close(second);

  // Running any further script, even an unrelated one, makes this table stale: no new reader can
  // be opened, and rows stays null.
  ASSERT_EQ(nuxo_run(db_, "five", nullptr), NUXO_OK);
  err = nullptr;
  nuxo_rows* rows = nullptr;
  EXPECT_EQ(nuxo_table_rows_open(t, &rows, &err), NUXO_EERR);
  EXPECT_EQ(take(err), "result table is stale: a later statement has run on this database");
  EXPECT_EQ(rows, nullptr);
  nuxo_table_close(t);
}

TEST_F(CapiRows, FailingStatementInsideAHostTransaction) {
  front_end_->define("setup", {fixed(write_plan({"CREATE TABLE w(x)"}))});
  // The first INSERT succeeds and the second fails, so the statement has a change of its own to
  // undo.
  front_end_->define("partial", {fixed(write_plan({"INSERT INTO w VALUES (1)", "INSERT INTO missing VALUES (2)"}))});
  front_end_->define("good", {fixed(write_plan({"INSERT INTO w VALUES (3)"}))});
  front_end_->define("count", {fixed(read_plan("SELECT count(*) FROM w"))});
  ASSERT_EQ(nuxo_run(db_, "setup", nullptr), NUXO_OK);
  // The same steps run once on the bare database and once inside a transaction the host began,
  // where the failure must undo only its own statement and leave the transaction usable.
  for (bool in_host_tx : {false, true}) {
    nuxo_tx* tx = nullptr;
    if (in_host_tx) {
      ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
    }
    char* err = nullptr;
    EXPECT_EQ(in_host_tx ? nuxo_tx_run(tx, "partial", &err) : nuxo_run(db_, "partial", &err), NUXO_EERR);
    EXPECT_EQ(take(err), "no such table: missing");
    EXPECT_EQ(in_host_tx ? nuxo_tx_run(tx, "good", nullptr) : nuxo_run(db_, "good", nullptr), NUXO_OK);
    if (in_host_tx) {
      ASSERT_EQ(nuxo_tx_commit(tx, nullptr), NUXO_OK);
    }
  }
  nuxo_table* t = table("count");
  // Each round keeps the one row of good. A row left behind by partial would raise the count above
  // 2.
  EXPECT_EQ(json(t), "[[2]]");
  nuxo_table_close(t);
}

TEST_F(CapiRows, TransactionStreams) {
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  nuxo_tx_stream* stream = nullptr;
  char* err = nullptr;
  // The byte FF never occurs in UTF-8. The refusal does not spoil the transaction: the next script
  // starts in it.
  EXPECT_EQ(nuxo_tx_exec_start(tx, "bad\xff", &stream, &err), NUXO_EUTF);
  EXPECT_EQ(take(err), "openCypher not utf-8");
  ASSERT_EQ(nuxo_tx_exec_start(tx, "five", &stream, nullptr), NUXO_OK);
  nuxo_table* t = nullptr;
  int32_t has = 0;
  ASSERT_EQ(nuxo_stream_tx_next_table(stream, &t, &has, nullptr), NUXO_OK);
  ASSERT_EQ(has, 1);
  EXPECT_EQ(json(t), "[[1],[2],[3],[4],[5]]");
  nuxo_table_close(t);
  ASSERT_EQ(nuxo_stream_tx_next_table(stream, &t, &has, nullptr), NUXO_OK);
  EXPECT_EQ(has, 0);
  // The stream is closed before the commit. The four calls after this one show that closing a null
  // handle is allowed.
  nuxo_exec_tx_close(stream);
  nuxo_exec_tx_close(nullptr);
  nuxo_exec_close(nullptr);
  nuxo_table_close(nullptr);
  nuxo_rows_close(nullptr);
  EXPECT_EQ(nuxo_tx_commit(tx, nullptr), NUXO_OK);
}

}  // namespace
