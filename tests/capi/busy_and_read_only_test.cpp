// Storage conditions a host acts on reach it in their own words: a database
// whose write lock another connection holds is busy (retry later), and a
// read-only handle refuses writes.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "capi/script_results.h"
#include "core/database/temp_dir.h"
#include "nuxo.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

constexpr const char* kBusy = "database is busy: another connection holds the write lock";
constexpr const char* kReadOnly = "database handle is read-only: it cannot write";

// "ok", or the status and message of the failure.
std::string run_on(nuxo_db* db, const char* script) {
  char* err = nullptr;
  const int32_t status = nuxo_run(db, script, &err);
  return status == NUXO_OK ? "ok" : std::to_string(status) + " " + take_error(err);
}

std::string begin_on(nuxo_db* db) {
  nuxo_tx* tx = nullptr;
  char* err = nullptr;
  const int32_t status = nuxo_tx_begin(db, &tx, &err);
  if (status != NUXO_OK) return std::to_string(status) + " " + take_error(err);
  nuxo_tx_close(tx);
  return "ok";
}

class HostConditions : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("graph.db");
    ASSERT_EQ(nuxo_open(path_.c_str(), &db_, nullptr), NUXO_OK);
    ASSERT_EQ(run_on(db_, "CREATE (:A {v: 1})"), "ok");
  }
  void TearDown() override { nuxo_close(db_); }

  core::testing::TempDir dir_;
  std::string path_;
  nuxo_db* db_ = nullptr;
};

TEST_F(HostConditions, AWriteLockHeldElsewhereIsReportedAsBusy) {
  nuxo_db* other = nullptr;
  ASSERT_EQ(nuxo_open(path_.c_str(), &other, nullptr), NUXO_OK);
  // The wait for the lock is cut short; the answer is the one a host gets
  // after the full busy timeout.
  ASSERT_EQ(sqlite3_busy_timeout(db_->db->connection().get(), 20), SQLITE_OK);
  nuxo_tx* holder = nullptr;
  ASSERT_EQ(nuxo_tx_begin(other, &holder, nullptr), NUXO_OK);

  const std::string busy = std::to_string(NUXO_EERR) + " " + kBusy;
  EXPECT_EQ(run_on(db_, "CREATE (:A {v: 2})"), busy);
  EXPECT_EQ(run_on(db_, "MATCH (a:A) SET a.v = 3"), busy);
  EXPECT_EQ(begin_on(db_), busy);
  EXPECT_EQ(json_rows_on(db_, "MATCH (a:A) RETURN a.v"), "[[1]]") << "reads go on";

  ASSERT_EQ(nuxo_tx_rollback(holder, nullptr), NUXO_OK);
  EXPECT_EQ(run_on(db_, "CREATE (:A {v: 2})"), "ok") << "a retry succeeds";
  nuxo_close(other);
}

TEST_F(HostConditions, AReadOnlyHandleRefusesWritesByName) {
  nuxo_db* reader = nullptr;
  ASSERT_EQ(nuxo_open_existing_readonly(path_.c_str(), &reader, nullptr), NUXO_OK);
  const std::string refused = std::to_string(NUXO_EERR) + " " + kReadOnly;
  EXPECT_EQ(run_on(reader, "CREATE (:A {v: 2})"), refused);
  EXPECT_EQ(run_on(reader, "MATCH (a:A) DETACH DELETE a"), refused);
  // A transaction may read; its first write is refused the same way.
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(reader, &tx, nullptr), NUXO_OK);
  char* err = nullptr;
  EXPECT_EQ(nuxo_tx_run(tx, "CREATE (:A {v: 3})", &err), NUXO_EERR);
  EXPECT_EQ(take_error(err), kReadOnly);
  nuxo_tx_close(tx);
  EXPECT_EQ(json_rows_on(reader, "MATCH (a:A) RETURN a.v"), "[[1]]");
  nuxo_close(reader);
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::testing::capi
