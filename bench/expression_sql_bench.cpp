// Expression SQL, RETURN without MATCH and the UNWIND list read.
//
//   constant_query_vs_sqlite   RETURN 1 AS x through the C API (cached script,
//                              planned and emitted on every run, one row read)
//                              against sqlite3_prepare_v2 / step / finalize of
//                              its SQL; both sides interleaved, with the ratio
//   unwind_range_vs_sqlite     UNWIND range(1, 10000) AS x RETURN x through
//                              the C API, all rows read in batches, against a
//                              hand-written recursive CTE giving the same rows
//   expression_table           the expression table: each expression emitted
//                              and run on SQLite; items/s is expressions per
//                              second
//   emitted_vs_handwritten     the emitted SQL of the table against
//                              hand-written SQL computing the same values,
//                              both prepared and stepped, interleaved
//   emitted_case/N             the same for case N alone, with the size of
//                              its emitted SQL (prepare time follows size)
//   unwind_range_plan_only     the planning of the UNWIND read alone
//   unwind_range_sql_only      its SQL alone, prepared and stepped
//
// Scripts go through the handle's own front end: compiled once (the script
// cache keeps them), then bound, planned and emitted on every run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "core/backends/default/sql/return_only_sql.h"
#include "core/backends/default/value/sql_functions.h"
#include "core/engine/ir/read_lowering/read_lowering.h"
#include "core/engine/script_compilation.h"
#include "nuxo.h"
#include "run_helpers.h"

namespace {

using namespace nuxo;
using namespace nuxo::core;
using E = IRExprT;
using namespace ql::analyzer;
using nuxo::bench::interleaved;
using nuxo::bench::run_script;
using nuxo::bench::run_sqlite;

constexpr const char* kConstantScript = "RETURN 1 AS x";
constexpr const char* kUnwindScript = "UNWIND range(1, 10000) AS x RETURN x";
constexpr const char* kConstantSql = "SELECT\n  1 AS \"x\"\n";
constexpr const char* kRecursiveCte =
    "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 10000) SELECT x FROM r";

struct Fixture {
  nuxo_db* db = nullptr;
  sqlite3* raw = nullptr;

  Fixture() {
    if (nuxo_open(":memory:", &db, nullptr) != NUXO_OK) std::abort();
    if (sqlite3_open(":memory:", &raw) != SQLITE_OK) std::abort();
    if (!register_sql_functions(raw).ok()) std::abort();
  }
  ~Fixture() {
    sqlite3_close(raw);
    nuxo_close(db);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void constant_query_vs_sqlite(benchmark::State& state) {
  Fixture& f = fixture();
  interleaved(
      state, [&] { return run_script(f.db, kConstantScript) == 1; }, [&] { return run_sqlite(f.raw, kConstantSql) == 1; });
}
BENCHMARK(constant_query_vs_sqlite);

void unwind_range_vs_sqlite(benchmark::State& state) {
  Fixture& f = fixture();
  interleaved(
      state, [&] { return run_script(f.db, kUnwindScript) == 10000; },
      [&] { return run_sqlite(f.raw, kRecursiveCte) == 10000; });
}
BENCHMARK(unwind_range_vs_sqlite);

E c(std::int64_t v) { return E(E::Const{IntV{v}}); }
E s(std::string v) { return E(E::Const{StringV{std::move(v)}}); }
E b(IRBinOp op, E l, E r) { return E(E::Binary{op, std::move(l), std::move(r)}); }
E ints(std::vector<std::int64_t> v) { return E(E::Const{IntListV{std::move(v)}}); }

// Pairs of an expression of the table and hand-written SQL of its value.
struct TableCase {
  E expr;
  std::string handwritten;
};

std::vector<TableCase> expression_table() {
  std::vector<TableCase> cases;
  cases.push_back({b(IRBinOp::Add, c(1), E(E::Const{FloatV{2.5}})), "1 + 2.5"});
  cases.push_back({b(IRBinOp::Div, c(7), c(2)), "7 / 2"});
  cases.push_back({b(IRBinOp::Mod, c(-7), c(3)), "-7 % 3"});
  cases.push_back({b(IRBinOp::Add, s("a"), s("b")), "'a' || 'b'"});
  cases.push_back({b(IRBinOp::Lt, c(1), c(2)), "1 < 2"});
  cases.push_back({b(IRBinOp::In, c(2), ints({1, 2})), "2 IN (1, 2)"});
  cases.push_back({b(IRBinOp::StartsWith, s("abc"), s("a")), "substr('abc', 1, 1) = 'a'"});
  cases.push_back({E(E::Size{ints({1, 2, 3})}), "json_array_length('[1,2,3]')"});
  cases.push_back({E(E::ListAccess{ints({1, 2, 3}), c(-1)}), "json_extract('[1,2,3]', '$[#-1]')"});
  cases.push_back(
      {E(E::ListComprehension{"x", ints({1, 2, 3}), E(b(IRBinOp::Gt, E(E::Var{"x"}), c(1))),
                              E(b(IRBinOp::Mul, E(E::Var{"x"}), c(10)))}),
       "(SELECT json_group_array(value * 10) FROM json_each('[1,2,3]') WHERE value > 1)"});
  cases.push_back({E(E::Range{c(1), c(10), c(2)}),
                   "(WITH RECURSIVE r(v) AS (SELECT 1 UNION ALL SELECT v + 2 FROM r WHERE v + 2 <= 10) SELECT "
                   "json_group_array(v) FROM r)"});
  cases.push_back({E(E::Split{s("a,b,c"), s(",")}), "json_array('a', 'b', 'c')"});
  cases.push_back({E(E::Case{E(c(2)), {{c(1), s("a")}, {c(2), s("b")}}, s("c")}),
                   "CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END"});
  cases.push_back({E(E::ToString{E(E::Const{FloatV{3.0}})}), "'3.0'"});
  cases.push_back({E(E::Head{ints({})}), "json_extract('[]', '$[0]')"});
  return cases;
}

// Expression SQL may read the storage tables (x[k] looks entities up): it
// runs on the database's own connection.
sqlite3* storage_connection() { return fixture().db->db->connection().get(); }

void expression_table(benchmark::State& state) {
  sqlite3* raw = storage_connection();
  const auto cases = expression_table();
  for (auto _ : state) {
    for (const auto& tc : cases) {
      auto sql = return_only_scalar_sql(tc.expr);
      if (!sql || run_sqlite(raw, ("SELECT " + *sql).c_str()) != 1) {
        state.SkipWithError(("expression failed: " + (sql ? *sql : sql.error().message)).c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases.size()));
}
BENCHMARK(expression_table);

void emitted_vs_handwritten(benchmark::State& state) {
  sqlite3* raw = storage_connection();
  std::vector<std::string> emitted;
  std::vector<std::string> handwritten;
  for (const auto& tc : expression_table()) {
    emitted.push_back("SELECT " + *return_only_scalar_sql(tc.expr));
    handwritten.push_back("SELECT " + tc.handwritten);
  }
  interleaved(
      state,
      [&] {
        for (const auto& sql : emitted) {
          if (run_sqlite(raw, sql.c_str()) != 1) return false;
        }
        return true;
      },
      [&] {
        for (const auto& sql : handwritten) {
          if (run_sqlite(raw, sql.c_str()) != 1) return false;
        }
        return true;
      });
}
BENCHMARK(emitted_vs_handwritten);

}  // namespace

namespace {
void emitted_case(benchmark::State& state) {
  sqlite3* raw = storage_connection();
  const auto cases = expression_table();
  const auto& tc = cases[static_cast<std::size_t>(state.range(0))];
  const std::string emitted = "SELECT " + *return_only_scalar_sql(tc.expr);
  const std::string hand = "SELECT " + tc.handwritten;
  interleaved(state, [&] { return run_sqlite(raw, emitted.c_str()) == 1; }, [&] { return run_sqlite(raw, hand.c_str()) == 1; });
  state.counters["bytes"] = static_cast<double>(emitted.size());
}
BENCHMARK(emitted_case)->DenseRange(0, 14);
}  // namespace

namespace {
// The compiled clauses of the UNWIND script, as the script cache keeps them.
std::vector<Clause> unwind_clauses() {
  auto compiled = compile_script(kUnwindScript);
  if (!compiled) std::abort();
  return std::get<Query>(compiled->front().node).clauses;
}

void unwind_range_plan_only(benchmark::State& state) {
  Database& db = *fixture().db->db;
  const std::vector<Clause> clauses = unwind_clauses();
  for (auto _ : state) {
    auto plan = lower_return_only_ir(db, clauses);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(unwind_range_plan_only);

void unwind_range_sql_only(benchmark::State& state) {
  Database& db = *fixture().db->db;
  const std::vector<Clause> clauses = unwind_clauses();
  const std::string sql = std::get<Op::YieldSelect>(lower_return_only_ir(db, clauses)->ops[1].kind).select_sql;
  for (auto _ : state) {
    if (run_sqlite(storage_connection(), sql.c_str()) != 10000) state.SkipWithError("rows");
  }
}
BENCHMARK(unwind_range_sql_only);
}  // namespace
