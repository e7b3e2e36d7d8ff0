// Single-entity writes with parameters, one statement per call through the C
// functions: the small-write fast path against the staged pipeline
// (NUXO_SMALL_WRITE_FAST_PATH=off) and against hand-written SQL, in one run.
//
//   small_create_params   1,000 runs of CREATE (:Person {id: $id, name: $name})
//                         (one cached script, 1,000 parameter sets), against
//                         1,000 transactions of hand-written INSERTs
//   small_merge_params    1,000 runs of MERGE (n:User {id: $id}) SET n.seen = true
//                         on 500 stored users: half the keys new, half stored
//
// Every run starts from fresh in-memory databases (opened outside the timing).
// Counters: nanoseconds per run of each side, nodes (or statements) per
// second, the ratios and the compilations of the cached script.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "core/backends/default/runtime/script_cache.h"
#include "core/backends/default/runtime/small_write_switch.h"
#include "nuxo.h"
#include "person_inserts.h"

namespace {

using namespace nuxo::bench;
using Clock = std::chrono::steady_clock;

constexpr int kStatements = 1000;

NuxoTextView swb_text(const std::string& s) { return NuxoTextView{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Runs `script` once per k in [0, kStatements) with $id = k (and $name = 'pk').
bool swb_run_all(nuxo_db* db, const char* script, bool with_name) {
  nuxo_query_params* params = nuxo_query_params_new();
  const std::string id = "id";
  const std::string name = "name";
  bool ok = true;
  for (int k = 0; k < kStatements && ok; ++k) {
    nuxo_query_params_set_i64(params, swb_text(id), k, nullptr);
    if (with_name) nuxo_query_params_set_text(params, swb_text(name), swb_text("p" + std::to_string(k)), nullptr);
    const NuxoExecOptions options{0, 0, params};
    ok = nuxo_run_with_options(db, script, &options, nullptr) == NUXO_OK;
  }
  nuxo_query_params_free(params);
  return ok;
}

void swb_switch(bool on) {
  if (on) {
    unsetenv(nuxo::core::kSmallWriteFastPathVariable);
  } else {
    setenv(nuxo::core::kSmallWriteFastPathVariable, "off", 1);
  }
}

// Fast path, staged pipeline and (when given) hand-written SQL, each on a
// fresh database prepared by `setup`, interleaved per iteration.
template <class Setup, class Hand>
void swb_three_sides(benchmark::State& state, const char* script, bool with_name, std::int64_t nodes_after,
                     Setup setup, Hand hand) {
  Clock::duration fast{}, staged{}, written{};
  std::uint64_t compilations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    nuxo_db* on = nullptr;
    nuxo_db* off = nullptr;
    nuxo_db* raw_db = nullptr;
    nuxo_open(nullptr, &on, nullptr);
    nuxo_open(nullptr, &off, nullptr);
    nuxo_open(nullptr, &raw_db, nullptr);
    const bool ready = setup(on) && setup(off);
    sqlite3* raw = raw_db->db->connection().get();
    const bool raw_ready = exec_sql(raw, kDictionary);
    state.ResumeTiming();
    swb_switch(true);
    const auto t0 = Clock::now();
    const bool ok_fast = swb_run_all(on, script, with_name);
    const auto t1 = Clock::now();
    swb_switch(false);
    const bool ok_staged = swb_run_all(off, script, with_name);
    const auto t2 = Clock::now();
    swb_switch(true);
    const bool ok_hand = hand(raw);
    const auto t3 = Clock::now();
    state.PauseTiming();
    compilations = on->db->script_cache().compilations();
    if (!ready || !raw_ready || !ok_fast || !ok_staged || !ok_hand || node_count(on) != nodes_after ||
        node_count(off) != nodes_after) {
      state.SkipWithError("wrong result");
    }
    nuxo_close(on);
    nuxo_close(off);
    nuxo_close(raw_db);
    state.ResumeTiming();
    fast += t1 - t0;
    staged += t2 - t1;
    written += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  const auto ns = [&](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / n; };
  state.counters["fast_ns"] = ns(fast);
  state.counters["staged_ns"] = ns(staged);
  state.counters["fast_per_s"] = kStatements / (ns(fast) * 1e-9);
  state.counters["staged_per_s"] = kStatements / (ns(staged) * 1e-9);
  state.counters["staged_over_fast"] = ns(staged) / ns(fast);
  if (written.count() > 0) {
    state.counters["sqlite_ns"] = ns(written);
    state.counters["sqlite_per_s"] = kStatements / (ns(written) * 1e-9);
    state.counters["fast_over_sqlite"] = ns(fast) / ns(written);
  }
  // One compilation per run: the 1,000 parameter sets reuse the cached script.
  state.counters["compilations"] = static_cast<double>(compilations);
  state.counters["cache_hits"] = static_cast<double>(kStatements) - static_cast<double>(compilations);
}

void small_create_params(benchmark::State& state) {
  std::vector<std::string> handwritten;
  for (int k = 0; k < kStatements; ++k) handwritten.push_back(single_handwritten(k));
  swb_three_sides(
      state, "CREATE (:Person {id: $id, name: $name})", true, kStatements, [](nuxo_db*) { return true; },
      [&](sqlite3* raw) {
        for (const std::string& s : handwritten) {
          if (!exec_sql(raw, s)) return false;
        }
        return true;
      });
}
BENCHMARK(small_create_params)->Unit(benchmark::kMillisecond)->Iterations(5);

void small_merge_params(benchmark::State& state) {
  swb_three_sides(
      state, "MERGE (n:User {id: $id}) SET n.seen = true", false, kStatements + kStatements / 2,
      [](nuxo_db* db) {
        return nuxo_run(db, "UNWIND range(500, 1499) AS i CREATE (:User {id: i})", nullptr) == NUXO_OK;
      },
      [](sqlite3*) { return true; });
}
BENCHMARK(small_merge_params)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
