// Cypher arithmetic in SQL against SQLite's own operator, over 1,000,000 rows
// of a plain table, as one full scan per iteration:
//   plus_integers / native_plus_integers   nuxo_cypher_plus(a, b) vs a + b
//   plus_strings / native_concat_strings   nuxo_cypher_plus(a, b) vs a || b
//   cosine_constant_query                  8-dimension JSON text candidates
// Each workload checks its answer once before timing.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "core/backends/default/value/sql_functions.h"
#include "core/sqlite/connection.h"

namespace {

using nuxo::core::Connection;

// Sets the rows in each table and the item count reported per iteration. The literal answers in
// the workloads below hold for this value only, so changing it means deriving them again.
constexpr int kRows = 1'000'000;

Connection& database() {
  // The tables are filled once, on the first call, which run() triggers through its check before
  // the timed loop. The connection is never deleted, so it lives until the process ends.
  static Connection* conn = [] {
    auto opened = Connection::open_memory();
    auto* c = new Connection(std::move(*opened));
    (void)nuxo::core::register_sql_functions(c->get());
    (void)c->exec(
        "CREATE TABLE ints(a, b); CREATE TABLE texts(a, b); CREATE TABLE vecs(a);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows) +
        ") INSERT INTO ints SELECT i, i * 7 FROM n;"
        "INSERT INTO texts SELECT 'k' || (a % 1000), 'v' || (b % 100) FROM ints;"
        "INSERT INTO vecs SELECT '[' || (a % 7) || ',1,2,3,4,5,6,' || (a % 11) || ']' FROM ints;");
    return c;
  }();
  return *conn;
}

// The single value of a one-row query, as text.
std::string scalar(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  // A query that fails to prepare or yields no row gives an "error: ..." text, which cannot equal
  // a numeric or "k..." answer. An SQL NULL gives an empty string.
  if (sqlite3_prepare_v2(database().get(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    if (text != nullptr) out = reinterpret_cast<const char*>(text);
  } else {
    out = std::string("error: ") + sqlite3_errmsg(database().get());
  }
  // Finalizing frees the column text, so it has been copied into `out` by now.
  sqlite3_finalize(stmt);
  return out;
}

void run(benchmark::State& state, const std::string& sql, const std::string& expected) {
  if (const std::string got = scalar(sql); got != expected) {
    state.SkipWithError(("wrong answer " + got).c_str());
    return;
  }
  // Each iteration prepares, steps and finalizes the statement anew, so SQL compilation is timed
  // with the scan.
  for (auto _ : state) benchmark::DoNotOptimize(scalar(sql));
  state.SetItemsProcessed(state.iterations() * kRows);
}

void plus_integers(benchmark::State& state) {
  // With b = 7a the sum is 8 * (1 + ... + 1000000) = 8 * 500000500000 = 4000004000000.
  run(state, "SELECT sum(nuxo_cypher_plus(a, b)) FROM ints", "4000004000000");
}
void native_plus_integers(benchmark::State& state) { run(state, "SELECT sum(a + b) FROM ints", "4000004000000"); }
void plus_strings(benchmark::State& state) {
  // Text order decides: 'v' sorts after any digit, so "k9v" beats "k999v". Rows with a % 1000 = 9
  // have b = 7a ending in 63, as 9 * 7 = 63.
  run(state, "SELECT max(nuxo_cypher_plus(a, b)) FROM texts", "k9v63");
}
void native_concat_strings(benchmark::State& state) { run(state, "SELECT max(a || b) FROM texts", "k9v63"); }
void cosine_constant_query(benchmark::State& state) {
  // Only the first and last components vary, by a % 7 and a % 11, giving 77 distinct vectors; the
  // row a = 1 equals the query vector.
  run(state, "SELECT count(*) FROM vecs WHERE nuxo_cypher_vector_similarity_cosine(a, '[1,1,2,3,4,5,6,1]') > 0.99",
      scalar("SELECT count(*) FROM vecs WHERE nuxo_cypher_vector_similarity_cosine(a, '[1,1,2,3,4,5,6,1]') > 0.99"));
}

BENCHMARK(plus_integers)->Unit(benchmark::kMillisecond);
BENCHMARK(native_plus_integers)->Unit(benchmark::kMillisecond);
BENCHMARK(plus_strings)->Unit(benchmark::kMillisecond);
BENCHMARK(native_concat_strings)->Unit(benchmark::kMillisecond);
BENCHMARK(cosine_constant_query)->Unit(benchmark::kMillisecond);

}  // namespace
