// The staged pipeline: a statement that fills a binds table per block.
//
//   staged_unwind_with_vs_sqlite   UNWIND range(1, 100000) AS x WITH x * 2 AS y
//                                  RETURN y through the C API, all rows read
//                                  through the row-batch cursor, against a
//                                  hand-written recursive CTE giving the same
//                                  rows read with sqlite3_step; interleaved,
//                                  with the ratio
//   staged_unwind_with_parts       where the time goes: planning, the binds
//                                  tables' statements, and the final SELECT
//                                  stepped to its end
//
// The script goes through the handle's own front end: compiled once (the
// script cache keeps it), then bound, planned and emitted on every run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "capi/handles.h"
#include "core/engine/analysed_builders.h"
#include "core/engine/ir/read_lowering/read_lowering.h"
#include "nuxo.h"
#include "run_helpers.h"

namespace {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::core::testing;
using nuxo::bench::interleaved;
using nuxo::bench::run_script;
using nuxo::bench::run_sqlite;

constexpr std::int64_t kRows = 100000;
constexpr const char* kScript = "UNWIND range(1, 100000) AS x WITH x * 2 AS y RETURN y";
constexpr const char* kHandwritten =
    "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 100000) SELECT x * 2 AS y FROM r";

std::vector<Clause> clauses() {
  return {unwind(call("range", {lit(std::int64_t{1}), lit(kRows)}), "x"),
          Clause{with_({as(mul(var("x"), lit(std::int64_t{2})), "y")})}, Clause{return_({as(var("y"), "y")})}};
}

struct Fixture {
  Fixture() {
    nuxo_open(nullptr, &db, nullptr);
    sqlite3_open(":memory:", &raw);
  }
  ~Fixture() {
    nuxo_close(db);
    sqlite3_close(raw);
  }
  nuxo_db* db = nullptr;
  sqlite3* raw = nullptr;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void staged_unwind_with_vs_sqlite(benchmark::State& state) {
  Fixture& f = fixture();
  interleaved(
      state, [&] { return run_script(f.db, kScript) == kRows; }, [&] { return run_sqlite(f.raw, kHandwritten) == kRows; });
}
BENCHMARK(staged_unwind_with_vs_sqlite)->Unit(benchmark::kMillisecond);

void staged_unwind_with_parts(benchmark::State& state) {
  Fixture& f = fixture();
  Database& db = *f.db->db;
  sqlite3* conn = db.connection().get();
  const std::vector<Clause> statement = clauses();
  using Clock = std::chrono::steady_clock;
  Clock::duration plan_time{}, binds_time{}, select_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto plan = lower_return_only_ir(db, statement);
    const auto t1 = Clock::now();
    if (!plan) {
      state.SkipWithError("planning failed");
      break;
    }
    std::string select;
    for (const Op& op : plan->ops) {
      if (const auto* exec = std::get_if<Op::Exec>(&op.kind)) {
        if (sqlite3_exec(conn, exec->sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("exec");
      }
      if (const auto* yield = std::get_if<Op::YieldSelect>(&op.kind)) select = yield->select_sql;
    }
    const auto t2 = Clock::now();
    if (run_sqlite(conn, select.c_str()) != kRows) state.SkipWithError("wrong result");
    const auto t3 = Clock::now();
    plan_time += t1 - t0;
    binds_time += t2 - t1;
    select_time += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  const auto ms = [&](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
  state.counters["plan_ms"] = ms(plan_time);
  state.counters["binds_ms"] = ms(binds_time);
  state.counters["select_ms"] = ms(select_time);
}
BENCHMARK(staged_unwind_with_parts)->Unit(benchmark::kMillisecond);

}  // namespace
