// The fixed cost of one statement through the C API, against SQLite alone.
//
//   statement_exec_one     nuxo_exec_one of a cached script + open a row
//                          cursor, read the one row, close cursor and table
//   statement_stream       nuxo_exec_start + next table + one row read +
//                          next (commits) + closes
//   sqlite_point_lookup    baseline: sqlite3_prepare_v2 + sqlite3_step +
//                          column reads + sqlite3_finalize of the same SELECT
//   statement_vs_sqlite    both sides interleaved in one loop; reports the
//                          mean time of each and their ratio
//   cypher_vs_sqlite       a real Cypher script through the handle's own
//                          front end (compiled once, then bound and planned
//                          on every run), against its final SELECT prepared,
//                          stepped and finalized by SQLite alone
//   cypher_unwind_vs_sqlite
//                          the same for UNWIND range(1, 1000) AS x RETURN x,
//                          every row read on both sides (the C API in
//                          batches of 256 rows)
//
// MATCH reads are not built yet, so the point-lookup script of the first
// three stands for a prebuilt plan of the shape the planners give a point
// lookup (cleanup op, BeginDeferred, YieldSelect, Commit), built afresh for
// every run as a planner would; the compile step is cached either way. Each
// side reads the same row of a file database in WAL mode and checks it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "capi/handles.h"
#include "core/backends/default/runtime/script_front_end.h"
#include "core/backends/default/runtime/script_planning.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/query_params.h"
#include "nuxo.h"
#include "run_helpers.h"

namespace {

constexpr const char* kSelect = "SELECT id, name FROM kv WHERE id = 4242";
constexpr const char* kScript = "MATCH (n:Kv {id: 4242}) RETURN n.id, n.name";
constexpr const char* kCypher = "RETURN 4242 AS id, 'name 4242' AS name";
constexpr const char* kUnwind = "UNWIND range(1, 1000) AS x RETURN x";
constexpr std::int64_t kUnwindSum = 1000 * 1001 / 2;

// Plans the lookup the way a planner would, for every run.
class LookupStatement final : public nuxo::core::PendingStatement {
 public:
  nuxo::Result<nuxo::core::StatementPlan, std::string> plan(nuxo::core::Database&) override {
    using nuxo::core::Op;
    nuxo::core::StatementPlan plan;
    plan.ops.reserve(4);
    plan.ops.push_back(Op{Op::BeginDeferred{}});
    plan.ops.push_back(Op{Op::YieldSelect{kSelect, {0, 0}}});
    plan.ops.push_back(Op{Op::Commit{}});
    nuxo::core::prepend_temp_cleanup_op(plan);
    return plan;
  }
};

class LookupScript final : public nuxo::core::CompiledScript {
 public:
  nuxo::Result<nuxo::core::PendingStatements, std::string> bind(const nuxo::core::QueryParams&) const override {
    nuxo::core::PendingStatements statements;
    statements.push_back(std::make_unique<LookupStatement>());
    return statements;
  }
};

class LookupFrontEnd final : public nuxo::core::ScriptFrontEnd {
 public:
  nuxo::Result<std::shared_ptr<const nuxo::core::CompiledScript>, std::string> compile(std::string_view) override {
    return std::shared_ptr<const nuxo::core::CompiledScript>(std::make_shared<LookupScript>());
  }
};

// The final SELECT that the handle's front end plans for `script`; empty
// when it plans none.
std::string final_select(nuxo_db* db, const char* script) {
  auto statements = nuxo::core::plan_script(*db->db, script, nuxo::core::QueryParams{});
  if (!statements || statements->size() != 1) return {};
  auto plan = (*statements)[0]->plan(*db->db);
  if (!plan) return {};
  for (const auto& op : plan->ops) {
    if (const auto* yield = std::get_if<nuxo::core::Op::YieldSelect>(&op.kind)) return yield->select_sql;
  }
  return {};
}

struct Fixture {
  std::filesystem::path dir;
  nuxo_db* db = nullptr;
  nuxo_db* cypher = nullptr;  // with the default front end
  std::string cypher_select;
  std::string unwind_select;
  sqlite3* raw = nullptr;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuxo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    const std::string file = (dir / "stmt.nuxo").string();
    if (nuxo_open(file.c_str(), &db, nullptr) != NUXO_OK) std::abort();
    db->db->set_script_front_end(std::make_shared<LookupFrontEnd>());
    if (!db->db->connection()
             .exec("CREATE TABLE kv(id INTEGER PRIMARY KEY, name TEXT);"
                   "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 10000) "
                   "INSERT INTO kv SELECT i, 'name ' || i FROM s;")
             .ok()) {
      std::abort();
    }
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    if (nuxo_open(file.c_str(), &cypher, nullptr) != NUXO_OK) std::abort();
    cypher_select = final_select(cypher, kCypher);
    unwind_select = final_select(cypher, kUnwind);
  }
  ~Fixture() {
    sqlite3_close(raw);
    nuxo_close(cypher);
    nuxo_close(db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

bool read_one(nuxo_table* table) {
  nuxo_rows* rows = nullptr;
  NuxoResultCell cells[2];
  uint64_t n = 0;
  bool ok = nuxo_table_rows_open(table, &rows, nullptr) == NUXO_OK && nuxo_rows_next(rows, cells, 2, &n, nullptr) == 1 &&
            cells[0].int_value == 4242 && cells[1].len == 9;
  nuxo_rows_close(rows);
  nuxo_table_close(table);
  return ok;
}

bool exec_one_once(nuxo_db* db) {
  nuxo_table* table = nullptr;
  if (nuxo_exec_one(db, kScript, &table, nullptr) != NUXO_OK) return false;
  return read_one(table);
}

bool stream_once(nuxo_db* db) {
  nuxo_stream* stream = nullptr;
  nuxo_table* table = nullptr;
  int32_t has = 0;
  bool ok = nuxo_exec_start(db, kScript, &stream, nullptr) == NUXO_OK &&
            nuxo_stream_next_table(stream, &table, &has, nullptr) == NUXO_OK && has == 1 && read_one(table);
  ok = ok && nuxo_stream_next_table(stream, &table, &has, nullptr) == NUXO_OK && has == 0;
  nuxo_exec_close(stream);
  return ok;
}

bool sqlite_once(sqlite3* db, const char* select = kSelect) {
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_prepare_v2(db, select, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
            sqlite3_column_int64(stmt, 0) == 4242 && sqlite3_column_bytes(stmt, 1) == 9;
  sqlite3_finalize(stmt);
  return ok;
}

void statement_exec_one(benchmark::State& state) {
  nuxo_db* db = fixture().db;
  for (auto _ : state) {
    if (!exec_one_once(db)) state.SkipWithError("lookup failed");
  }
}
BENCHMARK(statement_exec_one);

void statement_stream(benchmark::State& state) {
  nuxo_db* db = fixture().db;
  for (auto _ : state) {
    if (!stream_once(db)) state.SkipWithError("lookup failed");
  }
}
BENCHMARK(statement_stream);

void sqlite_point_lookup(benchmark::State& state) {
  sqlite3* raw = fixture().raw;
  for (auto _ : state) {
    if (!sqlite_once(raw)) state.SkipWithError("lookup failed");
  }
}
BENCHMARK(sqlite_point_lookup);

bool cypher_once(nuxo_db* db) {
  nuxo_table* table = nullptr;
  if (nuxo_exec_one(db, kCypher, &table, nullptr) != NUXO_OK) return false;
  return read_one(table);
}

// Runs both sides alternately and reports their mean times and ratio.
template <class Ours, class Theirs>
void versus(benchmark::State& state, Ours ours_once, Theirs theirs_once) {
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool a = ours_once();
    auto t1 = Clock::now();
    bool b = theirs_once();
    auto t2 = Clock::now();
    if (!a || !b) state.SkipWithError("lookup failed");
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  nuxo::bench::ratio_counters(state, ours, theirs);
}

void statement_vs_sqlite(benchmark::State& state) {
  Fixture& f = fixture();
  versus(state, [&] { return exec_one_once(f.db); }, [&] { return sqlite_once(f.raw); });
}
BENCHMARK(statement_vs_sqlite);

void cypher_vs_sqlite(benchmark::State& state) {
  Fixture& f = fixture();
  if (f.cypher_select.empty()) {
    state.SkipWithError("the script plans no SELECT");
    return;
  }
  versus(state, [&] { return cypher_once(f.cypher); }, [&] { return sqlite_once(f.raw, f.cypher_select.c_str()); });
}
BENCHMARK(cypher_vs_sqlite);

// Every row of the UNWIND script through the C API, summed and checked.
bool cypher_unwind_once(nuxo_db* db) {
  nuxo_table* table = nullptr;
  if (nuxo_exec_one(db, kUnwind, &table, nullptr) != NUXO_OK) return false;
  nuxo_rows* rows = nullptr;
  NuxoResultCell cells[256];
  std::uint64_t n_rows = 0;
  std::uint64_t n_cells = 0;
  std::int64_t sum = 0;
  int rc = nuxo_table_rows_open(table, &rows, nullptr) == NUXO_OK ? 1 : -1;
  while (rc == 1 && (rc = nuxo_rows_next_batch(rows, cells, 256, 256, &n_rows, &n_cells, nullptr)) == 1) {
    for (std::uint64_t i = 0; i < n_cells; ++i) sum += cells[i].int_value;
  }
  nuxo_rows_close(rows);
  nuxo_table_close(table);
  return rc == 0 && sum == kUnwindSum;
}

bool sqlite_unwind_once(sqlite3* db, const std::string& select) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, select.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  std::int64_t sum = 0;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) sum += sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE && sum == kUnwindSum;
}

void cypher_unwind_vs_sqlite(benchmark::State& state) {
  Fixture& f = fixture();
  if (f.unwind_select.empty()) {
    state.SkipWithError("the script plans no SELECT");
    return;
  }
  versus(state, [&] { return cypher_unwind_once(f.cypher); }, [&] { return sqlite_unwind_once(f.raw, f.unwind_select); });
}
BENCHMARK(cypher_unwind_vs_sqlite);

}  // namespace
