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

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::testing::capi
