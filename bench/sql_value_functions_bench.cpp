// The SQL value functions against SQLite's own operators over 1,000,000 rows
// of a plain table, in one process so the pairs are comparable:
//   filter/<name>   SELECT count(*) FROM t WHERE <expr>, native operator or function
//   order/<name>    every row of SELECT <col> FROM t ORDER BY <key>, native or sort key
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

// Steps through every row of the ordered scan and checks the first value, so
// the sort cannot be skipped or come out wrong.
void order(benchmark::State& state, const char* column, const char* key, const char* first) {
  sqlite3* db = bench_db();
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("SELECT ") + column + " FROM t ORDER BY " + key;
  if (db == nullptr || sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError("prepare failed");
    return;
  }
  for (auto _ : state) {
    sqlite3_reset(stmt);
    std::int64_t rows = 0;
    std::string head;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (rows++ == 0) head = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    if (rows != kRows || head != first) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK_CAPTURE(order, int_native, "ib", "ib", "0")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(order, int_sort_key, "ib", "nuxo_cypher_sort_key(ib)", "0")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(order, str_native, "sb", "sb", "k0")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(order, str_sort_key, "sb", "nuxo_cypher_sort_key(sb)", "k0")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuxo::core
