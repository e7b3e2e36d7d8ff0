// Set-wise writes over row-batch parameters that end with RETURN count(...)
// against the same write without the RETURN, on file databases prepared
// alike, both in one run.
//
//   return_count_create_nodes/N  UNWIND $c AS c CREATE (p:Paper {pid: c.s})
//                                RETURN count(p)
//   return_count_create_rels/N   UNWIND $c AS c MATCH (a:Paper {pid: c.s})
//                                MATCH (b:Paper {pid: c.d}) CREATE
//                                (a)-[:CITES]->(b) RETURN count(*)
//   return_count_merge_rels/N    the same with MERGE (a)-[:CITES]->(b)
//   return_nodes_create/N        UNWIND $c AS c CREATE (p:Paper {pid: c.s})
//                                RETURN p
//   return_pids_create/N         the same, RETURN p.pid
//   return_count_merge_nodes/N   UNWIND $c AS c MERGE (p:Paper {pid: c.s})
//                                RETURN count(*), over the N papers stored
//   return_pids_merge_nodes/N    the same, RETURN p.pid
//   return_nodes_merge_nodes/N   the same, RETURN p
//   return_nodes_merge_half/N    the same over the N/2 papers of even pid
//   return_nodes_merge_authors/N the same over the N papers, each stored with
//                                an :Author {name} (another key on other nodes)
//   return_nodes_merge_half_authors/N  the same over the N/2 papers of even
//                                pid and their authors
//   return_pids_create_rels/N    UNWIND $c AS c MATCH (a:Paper {pid: c.s})
//                                MATCH (b:Paper {pid: c.d}) CREATE
//                                (a)-[c:CITES]->(b) RETURN a.pid, b.pid
//   return_rels_merge_rels/N     the same with MERGE, RETURN c
//   plain_twice_create_nodes/N   the node CREATE against itself: the bias of
//                                the order the two run in
//
// N rows over N papers. The "_staged" twins run the RETURN form with
// NUXO_SMALL_WRITE_FAST_PATH=off: the road such statements took before.
// Counters: nuxo_ns the RETURN form, sqlite_ns the write without it, ratio.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "nuxo.h"
#include "run_helpers.h"

namespace {

using Clock = std::chrono::steady_clock;

NuxoTextView srb_tv(const char* s) { return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)}; }

// N rows c = {s, d}: the source paper i and its target (7i + 3) mod N.
nuxo_query_params* cite_rows(int n) {
  std::vector<NuxoResultCell> cells;
  cells.reserve(static_cast<std::size_t>(n) * 2);
  for (int i = 0; i < n; ++i) {
    cells.push_back(NuxoResultCell{NUXO_CELL_INT, i, 0.0, nullptr, 0});
    cells.push_back(NuxoResultCell{NUXO_CELL_INT, (7LL * i + 3) % n, 0.0, nullptr, 0});
  }
  const NuxoTextView columns[] = {srb_tv("s"), srb_tv("d")};
  nuxo_query_params* params = nuxo_query_params_new();
  nuxo_query_params_set_row_map_columns(params, srb_tv("c"), static_cast<uint64_t>(n), columns, 2, cells.data(),
                                        nullptr, nullptr);
  return params;
}

// Runs the statement over the rows; a RETURN's table is read to its end.
bool srb_run(nuxo_db* db, const std::string& statement, int n) {
  nuxo_query_params* params = cite_rows(n);
  NuxoExecOptions options{0, 0, params};
  nuxo_table* table = nullptr;
  const bool ok = statement.find(" RETURN ") == std::string::npos
                      ? nuxo_run_with_options(db, statement.c_str(), &options, nullptr) == NUXO_OK
                      : nuxo_exec_one_with_options(db, statement.c_str(), &options, &table, nullptr) == NUXO_OK;
  if (table != nullptr) nuxo_table_close(table);
  nuxo_query_params_free(params);
  return ok;
}

constexpr const char* kLoadPapers = "UNWIND $c AS c CREATE (:Paper {pid: c.s})";

// `load`: the statement that stores papers first, or none.
void srb_return_vs_load(benchmark::State& state, const char* write, const char* ret, const char* load,
                        bool staged) {
  const int n = static_cast<int>(state.range(0));
  const bool papers = load != nullptr;
  const std::string plain = write;
  const std::string counted = plain + " " + ret;
  Clock::duration a{}, b{};
  for (auto _ : state) {
    state.PauseTiming();
    nuxo::bench::ScratchDir dir;
    nuxo_db* with = nullptr;
    nuxo_db* without = nullptr;
    nuxo_open(dir.file("with.db").c_str(), &with, nullptr);
    nuxo_open(dir.file("without.db").c_str(), &without, nullptr);
    const bool ready = !papers || (srb_run(with, load, n) && srb_run(without, load, n));
    if (staged) setenv("NUXO_SMALL_WRITE_FAST_PATH", "off", 1);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    const bool ok_a = ready && srb_run(with, counted, n);
    const auto t1 = Clock::now();
    state.PauseTiming();
    unsetenv("NUXO_SMALL_WRITE_FAST_PATH");
    state.ResumeTiming();
    const auto t2 = Clock::now();
    const bool ok_b = ready && srb_run(without, plain, n);
    const auto t3 = Clock::now();
    state.PauseTiming();
    if (!ok_a || !ok_b) state.SkipWithError("write failed");
    nuxo_close(with);
    nuxo_close(without);
    state.ResumeTiming();
    a += t1 - t0;
    b += t3 - t2;
  }
  nuxo::bench::ratio_counters(state, a, b);
}

// `papers`: whether the N papers are stored first (the relationship loads).
void srb_return_vs_plain(benchmark::State& state, const char* write, const char* ret, bool papers, bool staged) {
  srb_return_vs_load(state, write, ret, papers ? kLoadPapers : nullptr, staged);
}

constexpr const char* kCreateNodes = "UNWIND $c AS c CREATE (p:Paper {pid: c.s})";
constexpr const char* kCreateRels =
    "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MATCH (b:Paper {pid: c.d}) CREATE (a)-[:CITES]->(b)";
constexpr const char* kMergeRels =
    "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MATCH (b:Paper {pid: c.d}) MERGE (a)-[:CITES]->(b)";

void return_count_create_nodes(benchmark::State& state) {
  srb_return_vs_plain(state, kCreateNodes, "RETURN count(p)", false, false);
}
void return_count_create_rels(benchmark::State& state) {
  srb_return_vs_plain(state, kCreateRels, "RETURN count(*)", true, false);
}
void return_count_merge_rels(benchmark::State& state) {
  srb_return_vs_plain(state, kMergeRels, "RETURN count(*)", true, false);
}
constexpr const char* kMergeNodes = "UNWIND $c AS c MERGE (p:Paper {pid: c.s})";

void return_nodes_create(benchmark::State& state) { srb_return_vs_plain(state, kCreateNodes, "RETURN p", false, false); }
void return_pids_create(benchmark::State& state) {
  srb_return_vs_plain(state, kCreateNodes, "RETURN p.pid", false, false);
}
void return_count_merge_nodes(benchmark::State& state) {
  srb_return_vs_plain(state, kMergeNodes, "RETURN count(*)", true, false);
}
void return_pids_merge_nodes(benchmark::State& state) {
  srb_return_vs_plain(state, kMergeNodes, "RETURN p.pid", true, false);
}
void return_nodes_merge_nodes(benchmark::State& state) {
  srb_return_vs_plain(state, kMergeNodes, "RETURN p", true, false);
}
void return_nodes_merge_half(benchmark::State& state) {
  srb_return_vs_load(state, kMergeNodes, "RETURN p",
                     "UNWIND $c AS c WITH c WHERE c.s % 2 = 0 CREATE (:Paper {pid: c.s})", false);
}
void return_nodes_merge_authors(benchmark::State& state) {
  srb_return_vs_load(state, kMergeNodes, "RETURN p",
                     "UNWIND $c AS c CREATE (:Paper {pid: c.s}), (:Author {name: 'author ' + toString(c.s)})", false);
}
void return_nodes_merge_half_authors(benchmark::State& state) {
  srb_return_vs_load(state, kMergeNodes, "RETURN p",
                     "UNWIND $c AS c WITH c WHERE c.s % 2 = 0 CREATE (:Paper {pid: c.s}), "
                     "(:Author {name: 'author ' + toString(c.s)})",
                     false);
}
constexpr const char* kCreateNamedRels =
    "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MATCH (b:Paper {pid: c.d}) CREATE (a)-[r:CITES]->(b)";
constexpr const char* kMergeNamedRels =
    "UNWIND $c AS c MATCH (a:Paper {pid: c.s}) MATCH (b:Paper {pid: c.d}) MERGE (a)-[r:CITES]->(b)";

void return_pids_create_rels(benchmark::State& state) {
  srb_return_vs_plain(state, kCreateNamedRels, "RETURN a.pid, b.pid", true, false);
}
void return_rels_merge_rels(benchmark::State& state) {
  srb_return_vs_plain(state, kMergeNamedRels, "RETURN r", true, false);
}
void return_pids_create_rels_staged(benchmark::State& state) {
  srb_return_vs_plain(state, kCreateNamedRels, "RETURN a.pid, b.pid", true, true);
}
void return_rels_merge_rels_staged(benchmark::State& state) {
  srb_return_vs_plain(state, kMergeNamedRels, "RETURN r", true, true);
}
void plain_twice_create_nodes(benchmark::State& state) {
  srb_return_vs_plain(state, kCreateNodes, "", false, false);
}
void return_nodes_create_staged(benchmark::State& state) {
  srb_return_vs_plain(state, kCreateNodes, "RETURN p", false, true);
}
void return_pids_create_staged(benchmark::State& state) {
  srb_return_vs_plain(state, kCreateNodes, "RETURN p.pid", false, true);
}
void return_count_merge_nodes_staged(benchmark::State& state) {
  srb_return_vs_plain(state, kMergeNodes, "RETURN count(*)", true, true);
}
void return_pids_merge_nodes_staged(benchmark::State& state) {
  srb_return_vs_plain(state, kMergeNodes, "RETURN p.pid", true, true);
}
void return_count_create_nodes_staged(benchmark::State& state) {
  srb_return_vs_plain(state, kCreateNodes, "RETURN count(p)", false, true);
}
void return_count_create_rels_staged(benchmark::State& state) {
  srb_return_vs_plain(state, kCreateRels, "RETURN count(*)", true, true);
}
void return_count_merge_rels_staged(benchmark::State& state) {
  srb_return_vs_plain(state, kMergeRels, "RETURN count(*)", true, true);
}

BENCHMARK(return_count_create_nodes)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_count_create_rels)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_count_merge_rels)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_pids_create_rels)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_rels_merge_rels)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_pids_create_rels_staged)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(return_rels_merge_rels_staged)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(plain_twice_create_nodes)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_nodes_create)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_pids_create)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_count_merge_nodes)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_pids_merge_nodes)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_nodes_merge_nodes)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_nodes_merge_half)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_nodes_merge_authors)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_nodes_merge_half_authors)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(return_nodes_create_staged)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(return_pids_create_staged)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(return_count_merge_nodes_staged)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(return_pids_merge_nodes_staged)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(return_count_create_nodes_staged)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(return_count_create_rels_staged)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(return_count_merge_rels_staged)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
