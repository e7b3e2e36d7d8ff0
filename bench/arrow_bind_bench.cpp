// Arrow export and binding of a 1,000,000-row, 4-column result table
// (integers, floats, texts, every other cell of the fourth column null), and
// the cost of EXPLAIN against running the statement:
//
//   arrow_export_1m        nuxo_table_ipc_file_malloc of the table
//   arrow_bind_scan_1m     nuxo_bind_arrow_ipc of that file, then every row
//                          read through UNWIND BIND('t') AS r RETURN r.a, ...
//   row_cursor_1m          the same rows read from the table's row-batch
//                          cursor (the table built by its query)
//   explain_read           nuxo_explain of a read (which runs it and asks
//                          SQLite for its query plans) against running it
//
// Rows per second are reported as the "rows/s" counter.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "nuxo.h"
#include "run_helpers.h"

namespace {

constexpr std::int64_t kRows = 1000000;
constexpr const char* kTableQuery =
    "UNWIND range(1, 1000000) AS i "
    "RETURN i AS a, i * 0.5 AS b, 'row ' + toString(i) AS c, CASE WHEN i % 2 = 0 THEN null ELSE i END AS d";

struct ArrowBenchDb {
  nuxo_db* db = nullptr;
  ArrowBenchDb() { nuxo_open(nullptr, &db, nullptr); }
  ~ArrowBenchDb() { nuxo_close(db); }
};

std::vector<std::uint8_t> arrow_bench_file(nuxo_db* db) {
  nuxo_table* table = nullptr;
  std::vector<std::uint8_t> out;
  if (nuxo_exec_one(db, kTableQuery, &table, nullptr) != NUXO_OK) return out;
  uint8_t* ptr = nullptr;
  size_t len = 0;
  if (nuxo_table_ipc_file_malloc(table, &ptr, &len, nullptr) == NUXO_OK) {
    out.assign(ptr, ptr + len);
    nuxo_free(ptr, len);
  }
  nuxo_table_close(table);
  return out;
}

void arrow_export_1m(benchmark::State& state) {
  ArrowBenchDb h;
  nuxo_table* table = nullptr;
  if (nuxo_exec_one(h.db, kTableQuery, &table, nullptr) != NUXO_OK) {
    state.SkipWithError("query failed");
    return;
  }
  for (auto _ : state) {
    uint8_t* ptr = nullptr;
    size_t len = 0;
    if (nuxo_table_ipc_file_malloc(table, &ptr, &len, nullptr) != NUXO_OK) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(ptr);
    nuxo_free(ptr, len);
  }
  nuxo_table_close(table);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(arrow_export_1m)->Unit(benchmark::kMillisecond)->Iterations(3);

void arrow_bind_scan_1m(benchmark::State& state) {
  ArrowBenchDb h;
  const std::vector<std::uint8_t> file = arrow_bench_file(h.db);
  for (auto _ : state) {
    if (nuxo_bind_arrow_ipc(h.db, "t", file.data(), file.size(), nullptr) != NUXO_OK) state.SkipWithError("bind failed");
    const std::uint64_t n = nuxo::bench::run_script(h.db, "UNWIND BIND('t') AS r RETURN r.a, r.b, r.c, r.d");
    if (n != static_cast<std::uint64_t>(kRows)) state.SkipWithError("wrong row count");
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(arrow_bind_scan_1m)->Unit(benchmark::kMillisecond)->Iterations(3);

void row_cursor_1m(benchmark::State& state) {
  ArrowBenchDb h;
  for (auto _ : state) {
    if (nuxo::bench::run_script(h.db, kTableQuery) != static_cast<std::uint64_t>(kRows)) state.SkipWithError("wrong row count");
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(row_cursor_1m)->Unit(benchmark::kMillisecond)->Iterations(3);

void explain_read(benchmark::State& state) {
  ArrowBenchDb h;
  nuxo_run(h.db, "UNWIND range(1, 2000) AS i CREATE (:P {id: i, name: 'p' + i})", nullptr);
  const char* read = "MATCH (n:P) WHERE n.id % 7 = 0 RETURN n.name ORDER BY n.name LIMIT 10";
  nuxo::bench::interleaved(
      state,
      [&] {
        nuxo_explain_trace* trace = nullptr;
        const bool ok = nuxo_explain(h.db, read, &trace, nullptr) == NUXO_OK;
        nuxo_explain_trace_close(trace);
        return ok;
      },
      [&] { return nuxo::bench::run_script(h.db, read) == 10; });
}
BENCHMARK(explain_read)->Unit(benchmark::kMicrosecond);

}  // namespace
