#pragma once
// Running a workload through the C functions and through SQLite directly,
// and timing the two interleaved in one benchmark so that the noise of a
// shared machine falls on both sides alike.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

#include "nuxo.h"

namespace nuxo::bench {

// Runs a script (with the options' parameters) and reads every row of its
// table; the number of rows read.
// Reads every row of a table; the number of rows read.
inline std::uint64_t read_table(nuxo_table* table) {
  nuxo_rows* rows = nullptr;
  std::uint64_t total = 0;
  if (nuxo_table_rows_open(table, &rows, nullptr) == NUXO_OK) {
    NuxoResultCell cells[256];
    // A batch must fit the cells of every row it fetches.
    const std::uint64_t columns = std::max<std::uint64_t>(1, nuxo_table_column_count(table));
    const std::uint64_t batch = std::max<std::uint64_t>(1, 256 / columns);
    std::uint64_t n_rows = 0;
    std::uint64_t n_cells = 0;
    while (nuxo_rows_next_batch(rows, cells, 256, batch, &n_rows, &n_cells, nullptr) == 1) total += n_rows;
  }
  nuxo_rows_close(rows);
  return total;
}

inline std::uint64_t run_script(nuxo_db* db, const char* script, const NuxoExecOptions* options = nullptr) {
  nuxo_table* table = nullptr;
  if (nuxo_exec_one_with_options(db, script, options, &table, nullptr) != NUXO_OK) return 0;
  const std::uint64_t total = read_table(table);
  nuxo_table_close(table);
  return total;
}

// The same through a stream: its first table is read while the statement that
// made it is still open, in the transaction it was planned in.
inline std::uint64_t stream_script(nuxo_db* db, const char* script) {
  nuxo_stream* stream = nullptr;
  if (nuxo_exec_start(db, script, &stream, nullptr) != NUXO_OK) return 0;
  nuxo_table* table = nullptr;
  std::int32_t has_table = 0;
  std::uint64_t total = 0;
  if (nuxo_stream_next_table(stream, &table, &has_table, nullptr) == NUXO_OK && has_table == 1) {
    total = read_table(table);
    nuxo_table_close(table);
    // Runs the script to its end, so that the statement commits.
    if (nuxo_stream_next_table(stream, &table, &has_table, nullptr) != NUXO_OK || has_table != 0) total = 0;
  }
  nuxo_exec_close(stream);
  return total;
}

inline std::uint64_t run_sqlite(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::uint64_t total = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
      ++total;
    }
  }
  sqlite3_finalize(stmt);
  return total;
}

// The counters of a pair of workloads timed over the state's iterations: both
// sides' nanoseconds per run and their ratio.
inline void ratio_counters(benchmark::State& state, std::chrono::steady_clock::duration ours,
                           std::chrono::steady_clock::duration theirs) {
  const double n = static_cast<double>(state.iterations());
  const double ours_ns = std::chrono::duration<double, std::nano>(ours).count() / n;
  const double theirs_ns = std::chrono::duration<double, std::nano>(theirs).count() / n;
  state.counters["nuxo_ns"] = ours_ns;
  state.counters["sqlite_ns"] = theirs_ns;
  state.counters["ratio"] = ours_ns / theirs_ns;
}

inline void interleaved(benchmark::State& state, const std::function<bool()>& ours, const std::function<bool()>& theirs) {
  using Clock = std::chrono::steady_clock;
  Clock::duration a{}, b{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool ok_a = ours();
    const auto t1 = Clock::now();
    const bool ok_b = theirs();
    const auto t2 = Clock::now();
    if (!ok_a || !ok_b) state.SkipWithError("wrong result");
    a += t1 - t0;
    b += t2 - t1;
  }
  ratio_counters(state, a, b);
}

// interleaved after one untimed run of each side: a handle's first statement
// loads its catalog and compiles, and a file's first read fills the caches,
// which a mean over a few iterations would otherwise carry.
inline void warm_interleaved(benchmark::State& state, const std::function<bool()>& ours,
                             const std::function<bool()>& theirs) {
  if (!ours() || !theirs()) {
    state.SkipWithError("wrong result");
    return;
  }
  interleaved(state, ours, theirs);
}

}  // namespace nuxo::bench
