// Read transactions on a file database, counted at the VFS: each one takes
// one shared lock on a read mark of the write-ahead log's index. A read is
// planned inside the transaction its rows are read in whenever the rows come
// before the call ends or before the stream's next call; a one-table run's
// rows are read afresh when a cursor starts.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>

#include "capi/script_results.h"
#include "core/backends/default/runtime/kept_read.h"
#include "core/database/temp_dir.h"
#include "nuxo.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

// While it lives, the default VFS is the previous one with a count of the
// shared locks on read marks (wal-index lock slots 3 and up).
class ReadLockCounter {
 public:
  ReadLockCounter() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "nuxo_read_lock_counter";
    vfs_.xOpen = &open;
    vfs_.pAppData = base_;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~ReadLockCounter() { sqlite3_vfs_unregister(&vfs_); }
  ReadLockCounter(const ReadLockCounter&) = delete;
  ReadLockCounter& operator=(const ReadLockCounter&) = delete;

  static int count() { return read_locks_; }

 private:
  // The file is the base VFS's own; only its methods table is swapped for a
  // copy whose xShmLock counts. Every file of the base VFS shares one table.
  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    const int rc = base->xOpen(base, name, file, flags, out_flags);
    if (file->pMethods == nullptr || file->pMethods->iVersion < 2) return rc;
    if (base_methods_ == nullptr) {
      base_methods_ = file->pMethods;
      methods_ = *file->pMethods;
      methods_.xShmLock = &shm_lock;
    }
    if (file->pMethods == base_methods_) file->pMethods = &methods_;
    return rc;
  }
  static int shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    if (flags == (SQLITE_SHM_LOCK | SQLITE_SHM_SHARED) && offset >= 3) ++read_locks_;
    return base_methods_->xShmLock(file, offset, n, flags);
  }

  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  static inline const sqlite3_io_methods* base_methods_ = nullptr;
  static inline sqlite3_io_methods methods_{};
  static inline int read_locks_ = 0;
};

class ReadTransactions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nuxo_open(dir_.file("graph.db").c_str(), &db_, nullptr), NUXO_OK);
    ASSERT_EQ(nuxo_run(db_, "CREATE (:P {id: 1})-[:K]->(:P {id: 2}), (:P {id: 3})", nullptr), NUXO_OK);
  }
  void TearDown() override { nuxo_close(db_); }

  // The read locks that `body` takes.
  static int read_locks(const std::function<void()>& body) {
    const int before = ReadLockCounter::count();
    body();
    return ReadLockCounter::count() - before;
  }

  // Every row of the table, read through a cursor.
  static std::uint64_t read_rows(nuxo_table* table) {
    nuxo_rows* rows = nullptr;
    std::uint64_t total = 0;
    if (nuxo_table_rows_open(table, &rows, nullptr) == NUXO_OK) {
      NuxoResultCell cells[8];
      std::uint64_t n_rows = 0;
      std::uint64_t n_cells = 0;
      while (nuxo_rows_next_batch(rows, cells, 8, 8, &n_rows, &n_cells, nullptr) == 1) total += n_rows;
    }
    nuxo_rows_close(rows);
    return total;
  }

  ReadLockCounter counter_;  // before the handle, which opens through it
  core::testing::TempDir dir_;
  nuxo_db* db_ = nullptr;
};

TEST_F(ReadTransactions, OnePerCallThatReads) {
  nuxo_query_params* params = nuxo_query_params_new();
  const std::string name = "id";
  const std::string value = "1";
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view(value), nullptr), NUXO_OK);
  const NuxoExecOptions with_id{0, 0, params};
  struct Case {
    const char* script;
    const NuxoExecOptions* options;
  };
  // A new text, the same text again (its plan kept), a parameter's plan
  // kept, and a read with a candidate CTE.
  const Case cases[] = {
      {"MATCH (a:P {id: 1})-[:K]->(b) RETURN count(*)", nullptr},
      {"MATCH (a:P {id: 1})-[:K]->(b) RETURN count(*)", nullptr},
      {"MATCH (a:P {id: $id})-[:K]->(b) RETURN count(*)", &with_id},
      {"MATCH (a:P {id: $id})-[:K]->(b) RETURN count(*)", &with_id},
      {"MATCH (n:P) WHERE n.id > 1 RETURN n.id ORDER BY n.id", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    char* err = nullptr;
    const int run = read_locks(
        [&] { EXPECT_EQ(nuxo_run_with_options(db_, c.script, c.options, &err), NUXO_OK) << take_error(err); });
    EXPECT_EQ(run, 1) << "nuxo_run";

    nuxo_stream* stream = nullptr;
    ASSERT_EQ(nuxo_exec_start_with_options(db_, c.script, c.options, &stream, nullptr), NUXO_OK);
    const int streamed = read_locks([&] {
      nuxo_table* table = nullptr;
      int32_t has_table = 0;
      ASSERT_EQ(nuxo_stream_next_table(stream, &table, &has_table, nullptr), NUXO_OK);
      ASSERT_EQ(has_table, 1);
      EXPECT_GT(read_rows(table), 0U);
      nuxo_table_close(table);
      ASSERT_EQ(nuxo_stream_next_table(stream, &table, &has_table, nullptr), NUXO_OK);
      EXPECT_EQ(has_table, 0);
    });
    EXPECT_EQ(streamed, 1) << "stream";
    nuxo_exec_close(stream);

    nuxo_table* table = nullptr;
    const std::uint64_t kept_reads = core::kept_read_runs();
    const int one_table = read_locks(
        [&] { ASSERT_EQ(nuxo_exec_one_with_options(db_, c.script, c.options, &table, nullptr), NUXO_OK); });
    EXPECT_EQ(one_table, 1) << "nuxo_exec_one";
    // A kept read reads its rows ahead in the call's one read.
    const bool read_ahead = core::kept_read_runs() != kept_reads;
    EXPECT_EQ(read_ahead, c.options != nullptr) << "kept read";
    const int rows = read_locks([&] { EXPECT_GT(read_rows(table), 0U); });
    EXPECT_EQ(rows, read_ahead ? 0 : 1) << "the one table's rows";
    nuxo_table_close(table);
  }
  nuxo_query_params_free(params);
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::testing::capi
