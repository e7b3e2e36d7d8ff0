// The SQL value functions against SQLite's own operators over 1,000,000 rows
// of a plain table, in one process so the pairs are comparable:
//   filter/<name>   SELECT count(*) FROM t WHERE <expr>, native operator or function
// Rows hold integers (ia, ib) and short strings (sa, sb), equal in one row of
// three. Each run checks the count so a fast wrong answer fails.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "core/backends/default/value/sql_functions.h"

namespace nuxo::core {
namespace {

constexpr int kRows = 1'000'000;
constexpr std::int64_t kEqualRows = (kRows + 2) / 3;

sqlite3* bench_db() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    if (!register_sql_functions(d).ok()) return static_cast<sqlite3*>(nullptr);
    sqlite3_exec(d,
                 "CREATE TABLE t(ia INTEGER, ib INTEGER, sa TEXT, sb TEXT);"
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 1000000) "
                 "INSERT INTO t SELECT i, CASE WHEN i % 3 = 0 THEN i ELSE i + 1 END, "
                 "'k' || (i % 1000), CASE WHEN i % 3 = 0 THEN 'k' || (i % 1000) ELSE 'x' || (i % 1000) END FROM n;",
                 nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

void filter(benchmark::State& state, const char* where, std::int64_t expected) {
  sqlite3* db = bench_db();
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + where;
  if (db == nullptr || sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError("prepare failed");
    return;
  }
  for (auto _ : state) {
    sqlite3_reset(stmt);
    if (sqlite3_step(stmt) != SQLITE_ROW || (expected >= 0 && sqlite3_column_int64(stmt, 0) != expected)) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK_CAPTURE(filter, int_eq_native, "ia = ib", kEqualRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, int_eq_cypher, "nuxo_cypher_eq(ia, ib)", kEqualRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, str_eq_native, "sa = sb", kEqualRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, str_eq_cypher, "nuxo_cypher_eq(sa, sb)", kEqualRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, int_lt_native, "ia < ib", kRows - kEqualRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, int_lt_cypher, "nuxo_cypher_lt(ia, ib)", kRows - kEqualRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, str_lt_native, "sa < sb", kRows - kEqualRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter, str_lt_cypher, "nuxo_cypher_lt(sa, sb)", kRows - kEqualRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuxo::core
