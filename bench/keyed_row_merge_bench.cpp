// Writes over host rows whose nodes are keyed by row fields, beside the
// cheapest spelling of the same work, on an in-memory database of `nodes`
// :Paper nodes with an index on pid. Row k names paper (13k mod nodes) + 1 as
// s and (7k + 1 mod nodes) + 1 as d, so every key is stored and each run
// after the first writes nothing new.
//
//   keyed_merge/<shape>/<rows>/<nodes>
//     match_merge      UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d})
//     where_merge      ... MATCH (a:Paper) WHERE a.pid = c.s MERGE (b:Paper {pid: c.d})
//     merge_merge      ... MERGE (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d})
//     match_merge_rel  ... MATCH (a ...) MERGE (b ...) MERGE (a)-[:CITES]->(b)
//     merge_merge_rel  ... MERGE (a ...) MERGE (b ...) MERGE (a)-[:CITES]->(b)
//   against UNWIND $c AS c MERGE (b:Paper {pid: c.d}) (one MERGE per row),
//   run as one statement, or two of them for the shapes of two MERGEs.
//
//   keyed_merge_set/<shape>/<rows>/<nodes>  the shapes that write properties,
//   each against the single node MERGEs that do the same writes:
//     match_merge_on    MATCH (a ...) MERGE (b ...) ON CREATE SET b.x = c.s ON MATCH SET b.y = c.s
//     match_merge_set   MATCH (a ...) MERGE (b ...) SET b.y = c.s
//     merge_merge_on    MERGE (a ...) ON MATCH SET a.y = c.d MERGE (b ...) ON MATCH SET b.y = c.s
//     match_merge_rel_set  MATCH (a ...) MERGE (b ...) MERGE (a)-[r:CITES]->(b) SET r.w = c.s
//     match_merge_rel_set_both  the same, against the node MERGE followed by
//                       MATCH (a ...), (b ...) MERGE (a)-[r:CITES]->(b) SET r.w = c.s
//     three_match       MATCH (a ...) MATCH (b ...) MATCH (e {pid: c.s}) MERGE (a)-[:CITES]->(b)
//     match_rel_merge_on  MATCH (a ...), (b ...) MERGE (a)-[r:CITES]->(b)
//                       ON CREATE SET r.w = c.s, r.n = 1 ON MATCH SET r.n = r.n + 1
//     match_merge_rel_on  MATCH (a ...) MERGE (b ...) MERGE (a)-[r:CITES]->(b) ON CREATE .. ON MATCH ..
//     merge_merge_rel_on  MERGE (a ...) MERGE (b ...) MERGE (a)-[r:CITES]->(b) ON CREATE .. ON MATCH ..
//                       each against its node MERGEs and the relationship MERGE
//                       between the MATCHed nodes with SET r.n = c.s (the same
//                       relationships and one written property each)
//
//   keyed_merge_empty[_staged]/<rows>  two node MERGEs per row into an empty graph
//     against the two single MERGE statements, each run on a fresh database.
//   keyed_merge_staged/<shape>/<rows>/<nodes>  match_merge and merge_merge
//     run on the staged road (what they took before a set-wise plan did);
//   keyed_merge_set_staged/<shape>/<rows>/3000 the same for the three *_rel_on.
//
// Counters: both sides' nanoseconds per run and their ratio.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <cstdint>
#include <string>

#include "nuxo.h"
#include "run_helpers.h"

namespace {

using Clock = std::chrono::steady_clock;

NuxoTextView km_tv(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string km_rows(int rows, int nodes) {
  std::string maps = "[";
  for (int k = 0; k < rows; ++k) {
    maps += std::string(k > 0 ? ", " : "") + "{\"s\": " + std::to_string((13 * k) % nodes + 1) +
            ", \"d\": " + std::to_string((7 * k + 1) % nodes + 1) + "}";
  }
  return maps + "]";
}

bool km_run(nuxo_db* db, const char* statement, const std::string& rows) {
  nuxo_query_params* params = nuxo_query_params_new();
  nuxo_query_params_set_json(params, km_tv("c"), km_tv(rows), nullptr);
  NuxoExecOptions options{0, 0, params};
  const bool ok = nuxo_run_with_options(db, statement, &options, nullptr) == NUXO_OK;
  nuxo_query_params_free(params);
  return ok;
}

nuxo_db* km_graph(int nodes) {
  nuxo_db* db = nullptr;
  if (nuxo_open(nullptr, &db, nullptr) != NUXO_OK) return nullptr;
  nuxo_run(db, "CREATE INDEX FOR (p:Paper) ON (p.pid)", nullptr);
  if (nodes > 0) {
    nuxo_run(db, ("UNWIND range(1, " + std::to_string(nodes) + ") AS i CREATE (:Paper {pid: i})").c_str(), nullptr);
  }
  return db;
}

constexpr const char* kOneMerge = "UNWIND $c AS c MERGE (b:Paper {pid: c.d})";
constexpr const char* kOneMergeSource = "UNWIND $c AS c MERGE (a:Paper {pid: c.s})";

// Runs `statement` on the staged road, as a statement no set-wise plan takes.
bool km_run_staged(nuxo_db* db, const char* statement, const std::string& rows) {
  setenv("NUXO_SMALL_WRITE_FAST_PATH", "off", 1);
  const bool ok = km_run(db, statement, rows);
  unsetenv("NUXO_SMALL_WRITE_FAST_PATH");
  return ok;
}

// `baseline`: the statements of the cheapest spelling, run one after another.
void km_bench_against(benchmark::State& state, const char* statement, std::initializer_list<const char*> baseline,
                      bool staged = false) {
  const int rows = static_cast<int>(state.range(0));
  const int nodes = static_cast<int>(state.range(1));
  nuxo_db* db = km_graph(nodes);
  const std::string c = km_rows(rows, nodes);
  const auto base = [&] {
    return std::all_of(baseline.begin(), baseline.end(), [&](const char* one) { return km_run(db, one, c); });
  };
  const auto ours = [&] { return staged ? km_run_staged(db, statement, c) : km_run(db, statement, c); };
  // The staged road's first run is as slow as any: only the sides' caches
  // are warmed.
  if (staged) {
    nuxo::bench::interleaved(state, ours, base);
  } else {
    nuxo::bench::warm_interleaved(state, ours, base);
  }
  nuxo_close(db);
}

void km_bench(benchmark::State& state, const char* statement, bool two_merges, bool staged = false) {
  if (two_merges) {
    km_bench_against(state, statement, {kOneMerge, kOneMergeSource}, staged);
  } else {
    km_bench_against(state, statement, {kOneMerge}, staged);
  }
}

void km_empty_bench(benchmark::State& state, bool staged) {
  const int rows = static_cast<int>(state.range(0));
  const std::string c = km_rows(rows, 1 << 30);
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    nuxo_db* one = km_graph(0);
    nuxo_db* two = km_graph(0);
    const auto t0 = Clock::now();
    const char* both = "UNWIND $c AS c MERGE (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d})";
    const bool ok_a = staged ? km_run_staged(one, both, c) : km_run(one, both, c);
    const auto t1 = Clock::now();
    const bool ok_b = km_run(two, kOneMergeSource, c) && km_run(two, kOneMerge, c);
    const auto t2 = Clock::now();
    nuxo_close(one);
    nuxo_close(two);
    if (!ok_a || !ok_b) state.SkipWithError("wrong result");
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  nuxo::bench::ratio_counters(state, ours, theirs);
}

void km_sizes(benchmark::internal::Benchmark* b) {
  for (int nodes : {3000, 30000, 100000}) {
    for (int rows : {100, 1000, 10000}) b->Args({rows, nodes});
  }
}

#define NUXO_KEYED_MERGE_BENCH(name, statement, two)                                        \
  void BM_keyed_merge_##name(benchmark::State& state) { km_bench(state, statement, two); } \
  BENCHMARK(BM_keyed_merge_##name)->Name("keyed_merge/" #name)->Apply(km_sizes)->Unit(benchmark::kMillisecond)

// The staged road of the shapes no set-wise plan took before, at sizes it
// finishes in.
void km_staged_sizes(benchmark::internal::Benchmark* b) {
  for (int rows : {100, 200, 400}) b->Args({rows, 3000});
  b->Args({100, 30000});
}

#define NUXO_KEYED_MERGE_STAGED_BENCH(name, statement, two)                                               \
  void BM_keyed_merge_staged_##name(benchmark::State& state) { km_bench(state, statement, two, true); } \
  BENCHMARK(BM_keyed_merge_staged_##name)                                                                \
      ->Name("keyed_merge_staged/" #name)                                                                \
      ->Apply(km_staged_sizes)                                                                           \
      ->Iterations(1)                                                                                    \
      ->Unit(benchmark::kMillisecond)

NUXO_KEYED_MERGE_STAGED_BENCH(match_merge, "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d})",
                              false);
NUXO_KEYED_MERGE_STAGED_BENCH(merge_merge, "UNWIND $c AS c MERGE (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d})",
                              true);

NUXO_KEYED_MERGE_BENCH(match_merge, "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d})", false);
NUXO_KEYED_MERGE_BENCH(where_merge, "UNWIND $c AS c MATCH (a:Paper) WHERE a.pid = c.s MERGE (b:Paper {pid: c.d})",
                       false);
NUXO_KEYED_MERGE_BENCH(merge_merge, "UNWIND $c AS c MERGE (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d})", true);
NUXO_KEYED_MERGE_BENCH(match_merge_rel,
                       "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d}) MERGE (a)-[:CITES]->(b)",
                       false);
NUXO_KEYED_MERGE_BENCH(merge_merge_rel,
                       "UNWIND $c AS c MERGE (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d}) MERGE (a)-[:CITES]->(b)",
                       true);

#define NUXO_KEYED_MERGE_SET_BENCH(name, statement, ...)                                                     \
  void BM_keyed_merge_set_##name(benchmark::State& state) { km_bench_against(state, statement, {__VA_ARGS__}); } \
  BENCHMARK(BM_keyed_merge_set_##name)->Name("keyed_merge_set/" #name)->Apply(km_sizes)->Unit(benchmark::kMillisecond)

NUXO_KEYED_MERGE_SET_BENCH(match_merge_on,
                           "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d}) "
                           "ON CREATE SET b.x = c.s ON MATCH SET b.y = c.s",
                           "UNWIND $c AS c MERGE (b:Paper {pid: c.d}) ON CREATE SET b.x = c.s ON MATCH SET b.y = c.s");
NUXO_KEYED_MERGE_SET_BENCH(match_merge_set,
                           "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d}) SET b.y = c.s",
                           "UNWIND $c AS c MERGE (b:Paper {pid: c.d}) SET b.y = c.s");
NUXO_KEYED_MERGE_SET_BENCH(merge_merge_on,
                           "UNWIND $c AS c MERGE (a:Paper {pid: c.s}) ON MATCH SET a.y = c.d "
                           "MERGE (b:Paper {pid: c.d}) ON MATCH SET b.y = c.s",
                           "UNWIND $c AS c MERGE (a:Paper {pid: c.s}) ON MATCH SET a.y = c.d",
                           "UNWIND $c AS c MERGE (b:Paper {pid: c.d}) ON MATCH SET b.y = c.s");
NUXO_KEYED_MERGE_SET_BENCH(match_merge_rel_set,
                           "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d}) "
                           "MERGE (a)-[r:CITES]->(b) SET r.w = c.s",
                           kOneMerge);
// The same statement against the same work spelled cheapest: the node
// MERGE, then the relationship MERGE and SET between the MATCHed nodes.
NUXO_KEYED_MERGE_SET_BENCH(match_merge_rel_set_both,
                           "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d}) "
                           "MERGE (a)-[r:CITES]->(b) SET r.w = c.s",
                           kOneMerge,
                           "UNWIND $c AS c MATCH (a:Paper {pid: c.s}), (b:Paper {pid: c.d}) "
                           "MERGE (a)-[r:CITES]->(b) SET r.w = c.s");
NUXO_KEYED_MERGE_SET_BENCH(three_match,
                           "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MATCH (b:Paper {pid: c.d}) "
                           "MATCH (e:Paper {pid: c.s}) MERGE (a)-[:CITES]->(b)",
                           kOneMerge, kOneMergeSource);

#define KM_REL_ON "MERGE (a)-[r:CITES]->(b) ON CREATE SET r.w = c.s, r.n = 1 ON MATCH SET r.n = r.n + 1"
constexpr const char* kRelMergeSet =
    "UNWIND $c AS c MATCH (a:Paper {pid: c.s}), (b:Paper {pid: c.d}) MERGE (a)-[r:CITES]->(b) SET r.n = c.s";
NUXO_KEYED_MERGE_SET_BENCH(match_rel_merge_on,
                           "UNWIND $c AS c MATCH (a:Paper {pid: c.s}), (b:Paper {pid: c.d}) " KM_REL_ON,
                           kRelMergeSet);
NUXO_KEYED_MERGE_SET_BENCH(match_merge_rel_on,
                           "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d}) " KM_REL_ON,
                           kOneMerge, kRelMergeSet);
NUXO_KEYED_MERGE_SET_BENCH(merge_merge_rel_on,
                           "UNWIND $c AS c MERGE (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d}) " KM_REL_ON,
                           kOneMergeSource, kOneMerge, kRelMergeSet);
// The same on the staged road (what they took before a set-wise plan did).
void km_sizes_3000(benchmark::internal::Benchmark* b) {
  for (int rows : {100, 1000, 10000}) b->Args({rows, 3000});
}
#define NUXO_KEYED_MERGE_SET_STAGED_BENCH(name, statement, ...)                                               \
  void BM_keyed_merge_set_staged_##name(benchmark::State& state) {                                            \
    km_bench_against(state, statement, {__VA_ARGS__}, true);                                                   \
  }                                                                                                          \
  BENCHMARK(BM_keyed_merge_set_staged_##name)                                                                \
      ->Name("keyed_merge_set_staged/" #name)                                                                \
      ->Apply(km_sizes_3000)                                                                                 \
      ->Iterations(3)                                                                                        \
      ->Unit(benchmark::kMillisecond)
NUXO_KEYED_MERGE_SET_STAGED_BENCH(match_rel_merge_on,
                                  "UNWIND $c AS c MATCH (a:Paper {pid: c.s}), (b:Paper {pid: c.d}) " KM_REL_ON,
                                  kRelMergeSet);
NUXO_KEYED_MERGE_SET_STAGED_BENCH(match_merge_rel_on,
                                  "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d}) " KM_REL_ON,
                                  kOneMerge, kRelMergeSet);
NUXO_KEYED_MERGE_SET_STAGED_BENCH(merge_merge_rel_on,
                                  "UNWIND $c AS c MERGE (a:Paper {pid: c.s}) MERGE (b:Paper {pid: c.d}) " KM_REL_ON,
                                  kOneMergeSource, kOneMerge, kRelMergeSet);
#undef KM_REL_ON

void BM_keyed_merge_empty(benchmark::State& state) { km_empty_bench(state, false); }
BENCHMARK(BM_keyed_merge_empty)->Name("keyed_merge_empty")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_keyed_merge_empty_staged(benchmark::State& state) { km_empty_bench(state, true); }
BENCHMARK(BM_keyed_merge_empty_staged)
    ->Name("keyed_merge_empty_staged")
    ->Arg(400)
    ->Arg(800)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
