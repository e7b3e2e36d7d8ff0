// Opening and closing a database.
//
//   open_close_memory        open_database(no path) + close: new in-memory
//                            database, connection set-up and schema script
//   open_close_file          open_database(path) + close of an existing file
//                            at the current schema version
//   sqlite_open_close_file   baseline: bare sqlite3_open_v2 + sqlite3_close of
//                            the same file (SQLite reads nothing yet)
//   sqlite_open_read_close_file
//                            baseline that also reads PRAGMA user_version, so
//                            the file, its WAL and shared memory are opened
//
// The ratio of the last two is the cost of the handle over SQLite's own open.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/database/database.h"

namespace {

// One existing database file for the file workloads, removed at exit.
const std::string& bench_file() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "nuxo-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    std::string file = dir + "/bench.nuxo";
    if (!nuxo::core::open_database(file).ok()) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(bench_file()).parent_path(), ec);
    });
    return file;
  }();
  return path;
}

void open_close_memory(benchmark::State& state) {
  for (auto _ : state) {
    auto db = nuxo::core::open_database(std::nullopt);
    if (!db.ok() || (*db)->schema_version() != 9) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(open_close_memory);

void open_close_file(benchmark::State& state) {
  const std::string& path = bench_file();
  for (auto _ : state) {
    auto db = nuxo::core::open_database(path);
    if (!db.ok() || (*db)->schema_version() != 9) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(open_close_file);

void sqlite_open_close_file(benchmark::State& state) {
  const std::string& path = bench_file();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      state.SkipWithError("open failed");
    }
    sqlite3_close(db);
  }
}
BENCHMARK(sqlite_open_close_file);

void sqlite_open_read_close_file(benchmark::State& state) {
  const std::string& path = bench_file();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(stmt) != SQLITE_ROW || sqlite3_column_int(stmt, 0) != 9) {
      state.SkipWithError("open failed");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}
BENCHMARK(sqlite_open_read_close_file);

}  // namespace
