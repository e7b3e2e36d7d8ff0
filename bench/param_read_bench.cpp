// Parameterised reads through the C API on the person graph (see
// person_graph.h): one cached script text per question with its own value
// of $id or $src each time, against hand-written SQL prepared with ?1 bound
// every time (interleaved; the counter "ratio" is ours / theirs):
//
//   param_lookup_by_name   1,000 MATCH (n:Person {name: $src}) RETURN n.id
//   param_lookup_by_id     1,000 MATCH (n:Person {id: $id}) RETURN n.name
//   param_one_hop_count    1,000 MATCH (a:Person {id: $id})-[:KNOWS]->(b)
//                              RETURN count(*)
//
// Arg 0 runs with the parameterised plan cache; arg 1 without it, every
// question planned with its value (what a new parameter kind costs); arg 2
// as arg 0 against the hand-written SQL prepared once, reset and bound; arg 3
// as arg 2 with the catalog watch off (catalog_stamp.h), the whole catalog
// stamp read on every run as before the watch, and so without the kept read
// (kept_read.h): every run planned and checked in a transaction.

#include <benchmark/benchmark.h>

#include <string>

#include "core/backends/default/runtime/catalog_stamp.h"
#include "core/backends/default/runtime/param_plan_cache.h"
#include "param_questions.h"

namespace {

using namespace nuxo;
using namespace nuxo::bench::param_questions;

void kept_plans(bool on) { core::set_param_plan_cache_enabled(on); }

void param_batch(benchmark::State& state, const char* cypher, const std::string& handwritten, bool sum) {
  const std::uint64_t hits = core::param_plan_cache_hits();
  const bool unwatched = state.range(0) == 3;
  if (unwatched) core::set_catalog_watch_enabled(false);
  question_batch(state, Batch{cypher, handwritten, anchors(1000, 97), sum, kept_plans, 0, {}});
  if (unwatched) {
    core::set_catalog_watch_enabled(true);
    state.SetLabel("as compiled, SQL prepared once, catalog watch off");
  }
  state.counters["kept_plan_hits"] = static_cast<double>(core::param_plan_cache_hits() - hits);
}

void param_lookup_by_name(benchmark::State& state) {
  param_batch(state, "MATCH (n:Person {name: $src}) RETURN n.id",
              "SELECT i.value FROM node_property np INDEXED BY idx_np_key_txt12 JOIN node n ON n.id = np.node_id AND "
              "n.label_group_id = {G} JOIN node_property i ON i.node_id = np.node_id AND i.key_id = {KID} WHERE "
              "np.key_id = {KNAME} AND typeof(np.value) = 'text' AND substr(np.value, 1, 12) = substr('p' || ?1, 1, 12) "
              "AND np.value = 'p' || ?1",
              false);
}
BENCHMARK(param_lookup_by_name)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

void param_lookup_by_id(benchmark::State& state) {
  param_batch(state, "MATCH (n:Person {id: $id}) RETURN n.name",
              "SELECT nm.value FROM node_property np INDEXED BY idx_np_key_num JOIN node n ON n.id = np.node_id AND "
              "n.label_group_id = {G} JOIN node_property nm ON nm.node_id = np.node_id AND nm.key_id = {KNAME} WHERE "
              "np.key_id = {KID} AND typeof(np.value) IN ('integer','real') AND np.value = ?1",
              false);
}
BENCHMARK(param_lookup_by_id)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

void param_one_hop_count(benchmark::State& state) {
  param_batch(state, "MATCH (a:Person {id: $id})-[:KNOWS]->(b) RETURN count(*) AS c",
              "SELECT count(*) FROM node_property np INDEXED BY idx_np_key_num JOIN node a ON a.id = np.node_id AND "
              "a.label_group_id = {G} JOIN edge e INDEXED BY idx_edge_from_type_to_id ON e.from_node = a.id AND "
              "e.type_id = {T} WHERE np.key_id = {KID} AND typeof(np.value) IN ('integer','real') AND np.value = ?1",
              true);
}
BENCHMARK(param_one_hop_count)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
