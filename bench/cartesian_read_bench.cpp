// The product of two labels through the C API, against hand-written SQL of
// the same question over the same file in the same run (interleaved; the
// counter "ratio" is ours / theirs), on a file database of 100,000 :Person
// and 100 :City nodes:
//
//   cartesian_count   MATCH (a:Person), (b:City) RETURN count(*) (10,000,000 pairs)
//
// The file is built once with SQL over the storage tables and kept between
// runs.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "core/backends/default/runtime/label_groups.h"
#include "core/database/database.h"
#include "nuxo.h"
#include "run_helpers.h"

namespace {

using namespace nuxo;
using nuxo::bench::interleaved;
using nuxo::bench::run_script;
using nuxo::bench::run_sqlite;

constexpr std::int64_t kPersons = 100000;
constexpr std::int64_t kCities = 100;
constexpr const char* kPath = "/tmp/nuxo_cartesian_read_bench.nuxo";

std::int64_t scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::int64_t v = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    v = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return v;
}

bool exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

// The label group of `label` alone.
std::int64_t group_of(const core::Connection& conn, const std::string& label) {
  exec(conn.get(), "INSERT INTO label_type (type) VALUES ('" + label + "')");
  const std::vector<std::int64_t> labels{scalar(conn.get(), "SELECT id FROM label_type WHERE type = '" + label + "'")};
  return core::label_group_ensure(conn, labels).value();
}

void load(nuxo_db* db) {
  const core::Connection& conn = db->db->connection();
  sqlite3* raw = conn.get();
  exec(raw, "BEGIN");
  const std::int64_t person = group_of(conn, "Person");
  const std::int64_t city = group_of(conn, "City");
  exec(raw, "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < " + std::to_string(kPersons + kCities) +
                ") INSERT INTO node (id, label_group_id) SELECT x, CASE WHEN x <= " + std::to_string(kPersons) +
                " THEN " + std::to_string(person) + " ELSE " + std::to_string(city) + " END FROM r");
  exec(raw, "COMMIT");
  exec(raw, "ANALYZE");
}

struct Fixture {
  Fixture() {
    const bool fresh = !std::filesystem::exists(kPath);
    nuxo_open(kPath, &db, nullptr);
    if (fresh) load(db);
    sqlite3_open_v2(kPath, &raw, SQLITE_OPEN_READONLY, nullptr);
    person = scalar(raw, "SELECT label_group_id FROM node WHERE id = 1");
    city = scalar(raw, "SELECT label_group_id FROM node WHERE id = " + std::to_string(kPersons + 1));
  }
  ~Fixture() {
    nuxo_close(db);
    sqlite3_close(raw);
  }
  nuxo_db* db = nullptr;
  sqlite3* raw = nullptr;
  std::int64_t person = 0;
  std::int64_t city = 0;
};

void cartesian_count(benchmark::State& state) {
  static Fixture f;
  const std::string theirs = "SELECT count(*) FROM node a CROSS JOIN node b WHERE a.label_group_id = " +
                             std::to_string(f.person) + " AND b.label_group_id = " + std::to_string(f.city);
  if (scalar(f.raw, theirs) != kPersons * kCities) state.SkipWithError("wrong hand-written count");
  interleaved(
      state, [&] { return run_script(f.db, "MATCH (a:Person), (b:City) RETURN count(*) AS c") == 1; },
      [&] { return run_sqlite(f.raw, theirs.c_str()) == 1; });
}
BENCHMARK(cartesian_count)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
