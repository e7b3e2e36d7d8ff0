// The temporal SQL functions per row, over 100,000 rows of a plain table,
// beside SQLite's own date functions on the same texts where one exists:
//   scan/<name>   SELECT count(*) FROM d WHERE <expr> IS NOT NULL
// Rows hold a date text (s), its stored date (v) and a stored datetime (z).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "core/backends/default/value/sql_functions.h"

namespace nuxo::core {
namespace {

// The recursive query in bench_db repeats this number as a literal. Change both together, since
// scan rejects any count other than kRows.
constexpr int kRows = 100'000;

// The database is built on the first call and then shared by every scan for the life of the
// process. A failed setup is remembered as null too, so later scans are skipped without another
// try.
sqlite3* bench_db() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    // Registration must come before the script, whose UPDATE already calls the nuxo functions.
    if (!register_sql_functions(d).ok()) return static_cast<sqlite3*>(nullptr);
    const int rc = sqlite3_exec(
        d,
        "CREATE TABLE d(s TEXT, v BLOB, z BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 100000) "
        "INSERT INTO d(s) SELECT date('2000-01-01', '+' || i || ' days') FROM n;"
        "UPDATE d SET v = nuxo_cypher_temporal_from_string('date', s), "
        "z = nuxo_cypher_temporal_from_string('datetime', s || 'T10:30:15+02:00');",
        nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? d : nullptr;
  }();
  return db;
}

void scan(benchmark::State& state, const char* expr) {
  sqlite3* db = bench_db();
  sqlite3_stmt* stmt = nullptr;
  // The IS NOT NULL test makes SQLite evaluate the expression for each row, while count(*) keeps
  // the result to one row.
  const std::string sql = std::string("SELECT count(*) FROM d WHERE ") + expr + " IS NOT NULL";
  if (db == nullptr || sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError("prepare failed");
    return;
  }
  for (auto _ : state) {
    // The previous iteration stopped on its result row, so the statement is rewound before it can
    // run again.
    sqlite3_reset(stmt);
    if (sqlite3_step(stmt) != SQLITE_ROW || sqlite3_column_int64(stmt, 0) != kRows) {
      state.SkipWithError(sqlite3_errmsg(db));
      // SkipWithError does not end a range-based loop; leaving by break still reaches the finalize
      // below.
      break;
    }
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations() * kRows);
}

#define SCAN(name, expr) BENCHMARK_CAPTURE(scan, name, expr)->Unit(benchmark::kMillisecond)

SCAN(date_text_native, "date(s)");
SCAN(date_text_cypher, "nuxo_cypher_temporal_from_string('date', s)");
SCAN(year_native, "strftime('%Y', s)");
SCAN(year_cypher, "nuxo_cypher_temporal_component(v, 'year')");
SCAN(month_start_native, "date(s, 'start of month')");
SCAN(month_start_cypher, "nuxo_cypher_temporal_truncate('date', 'month', v)");
SCAN(date_plus_month_native, "date(s, '+1 month')");
SCAN(date_plus_month_cypher, "nuxo_cypher_temporal_add(v, nuxo_cypher_temporal_from_string('duration', 'P1M'))");
SCAN(days_between_native, "julianday(s) - julianday('2000-01-01')");
SCAN(days_between_cypher, "nuxo_cypher_duration_between('inDays', nuxo_cypher_temporal_from_string('date', "
                          "'2000-01-01'), v)");
SCAN(datetime_truncate_cypher, "nuxo_cypher_temporal_truncate('datetime', 'hour', z)");
// The remainder runs from 0 to 27, so the day stays within 1 to 28 and is valid in February: rowid
// 27 gives 28, rowid 28 gives 1.
SCAN(date_from_map_cypher, "nuxo_cypher_temporal_from_map('date', 'year', 2020, 'month', 2, 'day', 1 + rowid % 28)");
SCAN(fromepochmillis_cypher, "nuxo_cypher_datetime_fromepochmillis(rowid * 86400000)");

}  // namespace
}  // namespace nuxo::core
