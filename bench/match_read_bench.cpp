// The peer workload of MATCH reads, through the C API on a file database of
// 100,000 :Person nodes {id, name, age} and 1,000,000 :KNOWS relationships,
// each question against hand-written SQL of the same question over the same
// file in the same run (interleaved; the counter "ratio" is ours / theirs):
//
//   match_lookup_by_name   1,000 MATCH (n:Person {name: ...}) RETURN n.id
//   match_lookup_by_id     1,000 MATCH (n:Person {id: ...}) RETURN n.name
//   match_one_hop_count    1,000 one-hop counts from a person
//   match_two_hop_distinct   200 distinct two-hop counts from a person
//   match_age_group_by     persons older than 60 grouped by age
//   match_top10_in_degree  the ten persons with the most incoming KNOWS
//   match_top10_in_degree_by_id  the same over any node, by its id property
//
// The lookups and hop counts come in three flavours: /miss gives every query
// its own text (parameters arrive later), so each one misses the compiled-
// script cache; /hit repeats one text, so each one hits it; /miss-stream is
// /miss read through a stream, whose table is read in the transaction it was
// planned in (a one-table run plans in one and reads in another, as a table
// may be read again later); /miss-unshaped is /miss with literal shapes
// (literal_shape.h) switched off, every new text compiled and planned. Hand-written SQL prepares its statement every
// time as well. The group-by and the top ten
// start after one untimed run of each side. The file is built once with SQL
// over the storage tables and kept between runs.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/literal_shape.h"
#include "nuxo.h"
#include "person_graph.h"
#include "run_helpers.h"

namespace {

using namespace nuxo;
using nuxo::bench::interleaved;
using nuxo::bench::warm_interleaved;
using nuxo::bench::run_script;
using nuxo::bench::run_sqlite;
using nuxo::bench::stream_script;
using namespace nuxo::bench::person_graph;

// `count` questions, the i-th with argument {X} = i * step + 1 (the same
// argument every time when `same_text`), each expected to return `rows`.
void question_batch(benchmark::State& state, const char* cypher, const char* handwritten, int count, std::int64_t step,
                    std::uint64_t rows) {
  Fixture& f = fixture();
  const bool same_text = state.range(0) == 1;
  const bool streamed = state.range(0) == 2;
  const bool unshaped = state.range(0) == 3;
  core::set_literal_shapes_enabled(!unshaped);
  std::vector<std::string> ours;
  std::vector<std::string> theirs;
  for (int i = 0; i < count; ++i) {
    const std::string x = std::to_string(same_text ? 1 : (i * step) % kPersons + 1);
    ours.push_back(substituted(cypher, "{X}", x));
    theirs.push_back(with_ids(substituted(handwritten, "{X}", x), f.ids));
  }
  interleaved(
      state,
      [&] {
        for (const auto& q : ours) {
          if ((streamed ? stream_script(f.db, q.c_str()) : run_script(f.db, q.c_str())) != rows) return false;
        }
        return true;
      },
      [&] {
        for (const auto& q : theirs) {
          if (run_sqlite(f.raw, q.c_str()) != rows) return false;
        }
        return true;
      });
  core::set_literal_shapes_enabled(true);
  state.SetLabel(same_text ? "hit" : streamed ? "miss-stream" : unshaped ? "miss-unshaped" : "miss");
}

void match_lookup_by_name(benchmark::State& state) {
  question_batch(state, "MATCH (n:Person {name: 'p{X}'}) RETURN n.id",
                 "SELECT i.value FROM node_property np INDEXED BY idx_np_key_txt12 JOIN node n ON n.id = np.node_id AND "
                 "n.label_group_id = {G} JOIN node_property i ON i.node_id = np.node_id AND i.key_id = {KID} WHERE "
                 "np.key_id = {KNAME} AND typeof(np.value) = 'text' AND substr(np.value, 1, 12) = 'p{X}' AND np.value = "
                 "'p{X}'",
                 1000, 97, 1);
}
BENCHMARK(match_lookup_by_name)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

void match_lookup_by_id(benchmark::State& state) {
  question_batch(state, "MATCH (n:Person {id: {X}}) RETURN n.name",
                 "SELECT nm.value FROM node_property np INDEXED BY idx_np_key_num JOIN node n ON n.id = np.node_id AND "
                 "n.label_group_id = {G} JOIN node_property nm ON nm.node_id = np.node_id AND nm.key_id = {KNAME} WHERE "
                 "np.key_id = {KID} AND typeof(np.value) IN ('integer','real') AND np.value = {X}",
                 1000, 97, 1);
}
BENCHMARK(match_lookup_by_id)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

void match_one_hop_count(benchmark::State& state) {
  question_batch(state, "MATCH (a:Person {id: {X}})-[:KNOWS]->(b) RETURN count(*) AS c",
                 "SELECT count(*) FROM node_property np INDEXED BY idx_np_key_num JOIN node a ON a.id = np.node_id AND "
                 "a.label_group_id = {G} JOIN edge e INDEXED BY idx_edge_from_type_to_id ON e.from_node = a.id AND "
                 "e.type_id = {T} WHERE np.key_id = {KID} AND typeof(np.value) IN ('integer','real') AND np.value = {X}",
                 1000, 97, 1);
}
BENCHMARK(match_one_hop_count)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

void match_two_hop_distinct(benchmark::State& state) {
  question_batch(state, "MATCH (a:Person {id: {X}})-[:KNOWS]->()-[:KNOWS]->(c) RETURN count(DISTINCT c) AS c",
                 "SELECT count(DISTINCT e2.to_node) FROM node_property np INDEXED BY idx_np_key_num JOIN node a ON a.id = "
                 "np.node_id AND a.label_group_id = {G} JOIN edge e1 INDEXED BY idx_edge_from_type_to_id ON e1.from_node "
                 "= a.id AND e1.type_id = {T} JOIN edge e2 INDEXED BY idx_edge_from_type_to_id ON e2.from_node = "
                 "e1.to_node AND e2.type_id = {T} AND e2.id <> e1.id WHERE np.key_id = {KID} AND typeof(np.value) IN "
                 "('integer','real') AND np.value = {X}",
                 200, 487, 1);
}
BENCHMARK(match_two_hop_distinct)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

void match_age_group_by(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string sql = with_ids(kAgeGroupBySql, f.ids);
  warm_interleaved(
      state, [&] { return run_script(f.db, kAgeGroupByCypher) == kAgeGroupByRows; },
      [&] { return run_sqlite(f.raw, sql.c_str()) == kAgeGroupByRows; });
}
BENCHMARK(match_age_group_by)->Unit(benchmark::kMillisecond)->Iterations(5);

void match_top10_in_degree(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string sql = with_ids(
      "SELECT p.value, count(*) AS d FROM edge e JOIN node a ON a.id = e.from_node AND a.label_group_id = {G} JOIN node "
      "b ON b.id = e.to_node AND b.label_group_id = {G} LEFT JOIN node_property p ON p.node_id = b.id AND p.key_id = "
      "{KID} WHERE e.type_id = {T} GROUP BY b.id ORDER BY d DESC LIMIT 10",
      f.ids);
  warm_interleaved(
      state,
      [&] {
        return run_script(f.db,
                          "MATCH (:Person)-[:KNOWS]->(b:Person) RETURN b.id AS id, count(*) AS d ORDER BY d DESC LIMIT "
                          "10") == 10;
      },
      [&] { return run_sqlite(f.raw, sql.c_str()) == 10; });
}
BENCHMARK(match_top10_in_degree)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same top ten without labels, keyed by the id property; the hand-written
// side counts per target node (the ids being unique) and reads the id after.
void match_top10_in_degree_by_id(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string sql = with_ids(
      "SELECT p.value, g.c FROM (SELECT e.to_node AS n, count(*) AS c FROM edge e WHERE e.type_id = {T} GROUP BY "
      "e.to_node) AS g LEFT JOIN node_property p ON p.node_id = g.n AND p.key_id = {KID} ORDER BY g.c DESC LIMIT 10",
      f.ids);
  warm_interleaved(
      state,
      [&] {
        return run_script(f.db, "MATCH (a)<-[:KNOWS]-() RETURN a.id, count(*) AS c ORDER BY c DESC LIMIT 10") == 10;
      },
      [&] { return run_sqlite(f.raw, sql.c_str()) == 10; });
}
BENCHMARK(match_top10_in_degree_by_id)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
