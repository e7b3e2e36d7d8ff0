// How the age group-by of the MATCH reads grows with the graph: persons
// older than 60 grouped by age over files of 10,000, 100,000 and 1,000,000
// :Person nodes {id, name, age} (no relationships; the question reads none),
// against hand-written SQL of the same question over the same file in the
// same run (interleaved after one untimed run of each side; the counter
// "ratio" is ours / theirs). Each file is built once with SQL over the
// storage tables and kept between runs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "person_graph.h"
#include "run_helpers.h"

namespace {

using nuxo::bench::warm_interleaved;
using nuxo::bench::run_script;
using nuxo::bench::run_sqlite;
using namespace nuxo::bench::person_graph;

Fixture& persons_fixture(std::int64_t persons) {
  static std::map<std::int64_t, std::unique_ptr<Fixture>> fixtures;
  auto& f = fixtures[persons];
  if (!f) {
    static std::map<std::int64_t, std::string> paths;
    paths[persons] = "/tmp/nuxo_group_by_scaling_" + std::to_string(persons) + ".nuxo";
    f = std::make_unique<Fixture>(paths[persons].c_str(), persons, 0);
  }
  return *f;
}

void group_by_age_scaling(benchmark::State& state) {
  Fixture& f = persons_fixture(state.range(0));
  const std::string sql = with_ids(kAgeGroupBySql, f.ids);
  warm_interleaved(
      state, [&] { return run_script(f.db, kAgeGroupByCypher) == kAgeGroupByRows; },
      [&] { return run_sqlite(f.raw, sql.c_str()) == kAgeGroupByRows; });
}
BENCHMARK(group_by_age_scaling)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
