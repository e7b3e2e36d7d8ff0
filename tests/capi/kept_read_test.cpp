// A parameterised read run through nuxo_exec_one with a kept SELECT reads
// without planning and without a transaction of its own: its catalog check
// must still see every commit the SELECT sees, and its rows, however many,
// must be those of a fresh plan.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "capi/script_results.h"
#include "core/backends/default/runtime/kept_read.h"
#include "core/database/temp_dir.h"
#include "nuxo.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

using core::kept_read_runs;

class KeptReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.file("graph.db");
    ASSERT_EQ(nuxo_open(path.c_str(), &reader_, nullptr), NUXO_OK);
    ASSERT_EQ(nuxo_open(path.c_str(), &writer_, nullptr), NUXO_OK);
    params_ = nuxo_query_params_new();
    write("CREATE (:A {v: 1}), (:A {v: 3})");
  }
  void TearDown() override {
    nuxo_query_params_free(params_);
    nuxo_close(reader_);
    nuxo_close(writer_);
  }

  void write(const char* script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(writer_, script, &err), NUXO_OK) << script << ": " << take_error(err);
  }
  // The reader's rows of `script` with $v = `v` (JSON).
  std::string read(const char* script, const std::string& v, const NuxoExecOptions* limited = nullptr) {
    const std::string name = "v";
    EXPECT_EQ(nuxo_query_params_set_json(params_, text_view(name), text_view(v), nullptr), NUXO_OK);
    NuxoExecOptions options{0, 0, params_};
    if (limited != nullptr) options = NuxoExecOptions{limited->has_row_limit, limited->row_limit, params_};
    return rows_on(reader_, script, &options);
  }

  core::testing::TempDir dir_;
  nuxo_db* reader_ = nullptr;
  nuxo_db* writer_ = nullptr;
  nuxo_query_params* params_ = nullptr;
};

constexpr const char* kLookup = "MATCH (n:A {v: $v}) RETURN n.v";

// The writer's commits between two kept reads (a new label group holding A,
// a new key) reach the next read although the reader's last transaction
// ended before them: the check is of the SELECT's own snapshot.
TEST_F(KeptReadTest, SeesWhatAnotherHandleCommittedSinceItsLastRead) {
  EXPECT_EQ(read(kLookup, "1"), "1");  // planned; the template is kept
  EXPECT_EQ(read(kLookup, "3"), "3");  // the kept SELECT is prepared
  const std::uint64_t served = kept_read_runs();
  EXPECT_EQ(read(kLookup, "2"), "");
  EXPECT_EQ(read(kLookup, "1"), "1");
  EXPECT_EQ(kept_read_runs(), served + 2);

  write("CREATE (:A:B {v: 2})");
  EXPECT_EQ(read(kLookup, "2"), "2");
  // The commit showed to the check, so the kept SELECT did not serve.
  EXPECT_EQ(kept_read_runs(), served + 2);
  write("CREATE (:C:A {v: 4, w: 'x'})");
  EXPECT_EQ(read(kLookup, "4"), "4");
  EXPECT_EQ(read("MATCH (n:A {v: $v}) RETURN n.w", "4"), "x");
  EXPECT_EQ(read("MATCH (n:A {v: $v}) RETURN n.w", "4"), "x");

  // A label nobody has used yet: its plan reads no stored table.
  const char* absent = "MATCH (n:Z {v: $v}) RETURN n.v";
  EXPECT_EQ(read(absent, "1"), "");
  EXPECT_EQ(read(absent, "2"), "");
  write("CREATE (:Z {v: 1})");
  EXPECT_EQ(read(absent, "1"), "1");

  // After a change the template is planned again and prepared at its next
  // run; from then on the kept road serves again.
  EXPECT_EQ(read(kLookup, "2"), "2");
  EXPECT_EQ(read(kLookup, "1"), "1");
  const std::uint64_t caught_up = kept_read_runs();
  EXPECT_EQ(read(kLookup, "3"), "3");
  EXPECT_EQ(read(kLookup, "2"), "2");
  EXPECT_EQ(kept_read_runs(), caught_up + 2);
}

// The reader's own writes between kept reads, in autocommit and in a host
// transaction, reach them too.
TEST_F(KeptReadTest, SeesTheHandlesOwnWrites) {
  EXPECT_EQ(read(kLookup, "1"), "1");
  EXPECT_EQ(read(kLookup, "3"), "3");
  EXPECT_EQ(read(kLookup, "1"), "1");
  ASSERT_EQ(nuxo_run(reader_, "CREATE (:A:D {v: 5})", nullptr), NUXO_OK);
  EXPECT_EQ(read(kLookup, "5"), "5");
  nuxo_tx* tx = nullptr;
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_begin(reader_, &tx, &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:A:E {v: 6})", &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(read(kLookup, "6"), "6");
}

// More rows than the read ahead takes: the table reads its SELECT again when
// read, every row, under the row limit; fewer are read ahead.
TEST_F(KeptReadTest, ResultsLongerThanTheReadAheadComeWhole) {
  const std::string many = std::to_string(core::kKeptReadAheadRows + 6);
  write(("UNWIND range(1, " + many + ") AS i CREATE (:A {v: 7, i: i})").c_str());
  auto count_rows = [](const std::string& rows) {
    return rows.empty() ? 0 : 1 + std::count(rows.begin(), rows.end(), '|');
  };
  EXPECT_EQ(count_rows(read(kLookup, "7")), std::stoi(many));
  EXPECT_EQ(count_rows(read(kLookup, "1")), 1);
  const std::uint64_t served = kept_read_runs();
  EXPECT_EQ(count_rows(read(kLookup, "7")), std::stoi(many));
  EXPECT_EQ(count_rows(read(kLookup, "3")), 1);
  const NuxoExecOptions limit{1, 5, nullptr};
  EXPECT_EQ(count_rows(read(kLookup, "7", &limit)), 5);
  EXPECT_EQ(kept_read_runs(), served + 3);
  write("CREATE (:A:F {v: 7})");
  EXPECT_EQ(count_rows(read(kLookup, "7")), std::stoi(many) + 1);
}

// The column names of a table of the kept SELECT's text, joined by ",".
std::string column_names(const nuxo_table* table) {
  std::string out;
  for (size_t i = 0; i < nuxo_table_column_count(table); ++i) {
    const uint8_t* ptr = nullptr;
    size_t len = 0;
    EXPECT_EQ(nuxo_table_column_name(table, i, &ptr, &len), NUXO_OK);
    if (i > 0) out += ",";
    out.append(reinterpret_cast<const char*>(ptr), len);
  }
  return out;
}

// Tables of one kept text open side by side, the first from the kept
// SELECT, the second from a copy of its own: each has its names and its own
// rows (texts longer than the read ahead's own buffer included), and a
// schema change between runs leaves names and rows right.
TEST_F(KeptReadTest, TablesOfOneTextKeepTheirNamesAndRows) {
  const std::string texts_200_300 = "CREATE (:A {v: 8, w: 'short'}), (:A {v: 9, w: '" + std::string(200, 'x') +
                                    "'}), (:A {v: 9, w: '" + std::string(300, 'y') + "'})";
  write(texts_200_300.c_str());
  const char* named = "MATCH (n:A {v: $v}) RETURN n.w AS word, n.v AS v";
  EXPECT_EQ(read(named, "8"), "short,8");
  EXPECT_EQ(read(named, "8"), "short,8");
  const std::uint64_t served = kept_read_runs();
  auto open = [&](const std::string& v) {
    EXPECT_EQ(nuxo_query_params_set_json(params_, text_view("v"), text_view(v), nullptr), NUXO_OK);
    NuxoExecOptions options{0, 0, params_};
    nuxo_table* table = nullptr;
    char* err = nullptr;
    EXPECT_EQ(nuxo_exec_one_with_options(reader_, named, &options, &table, &err), NUXO_OK) << take_error(err);
    return table;
  };
  auto texts = [](nuxo_table* table) {
    nuxo_rows* rows = nullptr;
    EXPECT_EQ(nuxo_table_rows_open(table, &rows, nullptr), NUXO_OK);
    std::string out;
    NuxoResultCell cells[2];
    std::uint64_t n = 0;
    while (nuxo_rows_next(rows, cells, 2, &n, nullptr) == 1) {
      out += std::string(reinterpret_cast<const char*>(cells[0].ptr), cells[0].len) + ";";
    }
    nuxo_rows_close(rows);
    return out;
  };
  nuxo_table* first = open("9");
  nuxo_table* second = open("8");
  EXPECT_EQ(kept_read_runs(), served + 2);
  const std::string both = std::string(200, 'x') + ";" + std::string(300, 'y') + ";";
  const std::string first_rows = texts(first);
  EXPECT_TRUE(first_rows == both || first_rows == std::string(300, 'y') + ";" + std::string(200, 'x') + ";");
  EXPECT_EQ(texts(second), "short;");
  EXPECT_EQ(column_names(first), "word,v");
  EXPECT_EQ(column_names(second), "word,v");
  nuxo_table_close(first);
  EXPECT_EQ(texts(second), "short;");
  nuxo_table_close(second);

  write("CREATE INDEX FOR (n:A) ON (n.v)");
  write("CREATE (:A {v: 10, w: 'new'})");
  EXPECT_EQ(read(named, "10"), "new,10");
  nuxo_table* after = open("8");
  EXPECT_EQ(column_names(after), "word,v");
  nuxo_table_close(after);
  EXPECT_EQ(read(named, "8"), "short,8");
  EXPECT_EQ(read("MATCH (n:A {v: $v}) RETURN n.v AS v, n.w AS word", "8"), "8,short");
}

// A kept read may fill the table of the last one again, but only once the
// host holds it by no handle: a table still open, or let go while a cursor
// on it has not read yet, keeps its own rows; an empty result leaves the
// next tables right.
TEST_F(KeptReadTest, ATableIsFilledAgainOnlyOnceTheHostHasLetItGo) {
  write("CREATE (:A {v: 5})");
  auto open = [&](const std::string& v) {
    EXPECT_EQ(nuxo_query_params_set_json(params_, text_view("v"), text_view(v), nullptr), NUXO_OK);
    NuxoExecOptions options{0, 0, params_};
    nuxo_table* table = nullptr;
    char* err = nullptr;
    EXPECT_EQ(nuxo_exec_one_with_options(reader_, kLookup, &options, &table, &err), NUXO_OK) << take_error(err);
    return table;
  };
  // The values of the first column left to read, each followed by ";".
  auto drain = [](nuxo_rows* rows) {
    std::string out;
    NuxoResultCell cell{};
    std::uint64_t n = 0;
    while (nuxo_rows_next(rows, &cell, 1, &n, nullptr) == 1) out += std::to_string(cell.int_value) + ";";
    nuxo_rows_close(rows);
    return out;
  };
  auto values = [&](nuxo_table* table) {
    nuxo_rows* rows = nullptr;
    EXPECT_EQ(nuxo_table_rows_open(table, &rows, nullptr), NUXO_OK);
    return drain(rows);
  };
  EXPECT_EQ(read(kLookup, "1"), "1");
  EXPECT_EQ(read(kLookup, "1"), "1");
  const std::uint64_t served = kept_read_runs();

  nuxo_table* held = open("1");
  nuxo_table* next = open("3");
  EXPECT_EQ(values(held), "1;");
  EXPECT_EQ(values(next), "3;");
  nuxo_table_close(held);

  nuxo_rows* unread = nullptr;
  ASSERT_EQ(nuxo_table_rows_open(next, &unread, nullptr), NUXO_OK);
  nuxo_table_close(next);
  nuxo_table* after = open("1");
  EXPECT_EQ(drain(unread), "3;");
  EXPECT_EQ(values(after), "1;");
  nuxo_table_close(after);

  const struct {
    const char* v;
    const char* rows;
  } runs[] = {{"3", "3;"}, {"5", "5;"}, {"9", ""}, {"1", "1;"}, {"3", "3;"}};
  for (const auto& run : runs) {
    nuxo_table* table = open(run.v);
    EXPECT_EQ(values(table), run.rows) << run.v;
    nuxo_table_close(table);
  }
  EXPECT_EQ(kept_read_runs(), served + 8);
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::testing::capi
