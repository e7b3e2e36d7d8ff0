#pragma once
// Counts the SQLite virtual-machine instructions a connection runs while the
// counter lives, to the hundred: a measure of a plan's work that no machine
// load disturbs.

#include <sqlite3.h>

#include <cstdint>

namespace nuxo::testing::capi {

class SqliteSteps {
 public:
  explicit SqliteSteps(sqlite3* db) : db_(db) { sqlite3_progress_handler(db_, 100, tick, &hundreds_); }
  ~SqliteSteps() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  SqliteSteps(const SqliteSteps&) = delete;
  SqliteSteps& operator=(const SqliteSteps&) = delete;

  std::int64_t count() const { return hundreds_ * 100; }

 private:
  static int tick(void* hundreds) {
    ++*static_cast<std::int64_t*>(hundreds);
    return 0;
  }

  sqlite3* db_;
  std::int64_t hundreds_ = 0;
};

}  // namespace nuxo::testing::capi
