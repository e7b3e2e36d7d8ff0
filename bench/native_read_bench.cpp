// The reads the native planners answer, through the C API on the person graph
// (see person_graph.h), each against hand-written SQL of the same question on
// the same file in the same run (see param_questions.h; the counter "ratio"
// is ours / theirs). Arg 0 runs with the native planners on, arg 1 with them
// off (the general or staged road); the label names the planner that
// answered the first question.
//
//   endpoints_1_3    200 MATCH (a:Person {id: $id})-[:KNOWS*1..3]->(b)
//                        RETURN DISTINCT b.name
//   endpoints_labelled_1_3
//                    200 MATCH (a:Person {id: $id})-[:KNOWS*1..3]->(b:Person)
//                        RETURN DISTINCT b.name
//   path_values      200 MATCH p = (a:Person {id: $id})-[:KNOWS*1..3]->(b)
//                        RETURN p LIMIT 10
//   path_values_labelled
//                    200 MATCH p = (a:Person {id: $id})-[:KNOWS*1..3]->(b:Person)
//                        RETURN p LIMIT 10
//   optional_hop     1,000 MATCH (a:Person {id: $id})
//                        OPTIONAL MATCH (a)-[:KNOWS]->(b) RETURN a.name, b.name
//   literal_count    1,000 MATCH (a:Person)-[r:KNOWS]->(b:Person)
//                        WHERE a.name IN [$src] AND b.name IN [$dst]
//                        RETURN count(*) AS c
//
// The walks are written WITH RECURSIVE. The hand-written path rows carry the
// relationship ids of the path and the end node's properties as JSON, a
// lighter value than the path value the Cypher read returns.

#include <benchmark/benchmark.h>

#include <string>

#include "core/backends/default/runtime/native_read_selection.h"
#include "param_questions.h"

namespace {

using namespace nuxo;
using namespace nuxo::bench::param_questions;

void planners(bool on) { core::set_native_read_planners_enabled(on); }
std::string planner_name() {
  const std::string_view name = core::last_native_read_planner();
  return name.empty() ? std::string("(no native planner)") : std::string(name);
}

// The anchor's walk of one to three hops along KNOWS (UNION ALL: every walk;
// `path` is the relationship ids).
const char* const kWalk =
    "WITH RECURSIVE walk(node, depth, path) AS (\n"
    "  SELECT np.node_id, 0, '' FROM node_property np INDEXED BY idx_np_key_num JOIN node a ON a.id = np.node_id AND "
    "a.label_group_id = {G} WHERE np.key_id = {KID} AND typeof(np.value) IN ('integer','real') AND np.value = ?1\n"
    "  UNION ALL\n"
    "  SELECT e.to_node, w.depth + 1, w.path || ',' || e.id FROM walk w JOIN edge e INDEXED BY "
    "idx_edge_from_type_to_id ON e.from_node = w.node AND e.type_id = {T} WHERE w.depth < 3\n"
    ")\n";

void endpoints_1_3(benchmark::State& state) {
  question_batch(state, Batch{"MATCH (a:Person {id: $id})-[:KNOWS*1..3]->(b) RETURN DISTINCT b.name",
                              std::string(kWalk) +
                                  "SELECT DISTINCT nm.value FROM walk JOIN node_property nm ON nm.node_id = walk.node "
                                  "AND nm.key_id = {KNAME} WHERE walk.depth >= 1",
                              anchors(200, 487), false, planners, 0, planner_name});
}
BENCHMARK(endpoints_1_3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The end label is tested on the nodes the walk reaches, not on every
// :Person of the graph: the hand-written SQL reads each reached node by its
// id (CROSS JOIN keeps SQLite from starting at the label index).
void endpoints_labelled_1_3(benchmark::State& state) {
  question_batch(state, Batch{"MATCH (a:Person {id: $id})-[:KNOWS*1..3]->(b:Person) RETURN DISTINCT b.name",
                              std::string(kWalk) +
                                  "SELECT DISTINCT nm.value FROM walk CROSS JOIN node b ON b.id = walk.node "
                                  "AND b.label_group_id = {G} JOIN node_property nm ON nm.node_id = walk.node "
                                  "AND nm.key_id = {KNAME} WHERE walk.depth >= 1",
                              anchors(200, 487), false, planners, 0, planner_name});
}
BENCHMARK(endpoints_labelled_1_3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void path_values(benchmark::State& state) {
  question_batch(state, Batch{"MATCH p = (a:Person {id: $id})-[:KNOWS*1..3]->(b) RETURN p LIMIT 10",
                              std::string(kWalk) +
                                  "SELECT walk.path, (SELECT json_group_object(k.name, np.value) FROM node_property "
                                  "np JOIN key_dict k ON k.id = np.key_id WHERE np.node_id = walk.node) FROM walk "
                                  "WHERE walk.depth >= 1 LIMIT 10",
                              anchors(200, 487), false, planners, 0, planner_name});
}
BENCHMARK(path_values)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void path_values_labelled(benchmark::State& state) {
  question_batch(state, Batch{"MATCH p = (a:Person {id: $id})-[:KNOWS*1..3]->(b:Person) RETURN p LIMIT 10",
                              std::string(kWalk) +
                                  "SELECT walk.path, (SELECT json_group_object(k.name, np.value) FROM node_property "
                                  "np JOIN key_dict k ON k.id = np.key_id WHERE np.node_id = walk.node) FROM walk "
                                  "CROSS JOIN node b ON b.id = walk.node AND b.label_group_id = {G} "
                                  "WHERE walk.depth >= 1 "
                                  "LIMIT 10",
                              anchors(200, 487), false, planners, 0, planner_name});
}
BENCHMARK(path_values_labelled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void optional_hop(benchmark::State& state) {
  question_batch(
      state,
      Batch{"MATCH (a:Person {id: $id}) OPTIONAL MATCH (a)-[:KNOWS]->(b) RETURN a.name, b.name",
            "SELECT an.value, bn.value FROM node_property np INDEXED BY idx_np_key_num JOIN node a ON a.id = "
            "np.node_id AND a.label_group_id = {G} JOIN node_property an ON an.node_id = a.id AND an.key_id = {KNAME} "
            "LEFT JOIN edge e INDEXED BY idx_edge_from_type_to_id ON e.from_node = a.id AND e.type_id = {T} LEFT JOIN "
            "node_property bn ON bn.node_id = e.to_node AND bn.key_id = {KNAME} WHERE np.key_id = {KID} AND "
            "typeof(np.value) IN ('integer','real') AND np.value = ?1",
            anchors(1000, 97), false, planners, 0, planner_name});
}
BENCHMARK(optional_hop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void literal_count(benchmark::State& state) {
  const std::string persons = std::to_string(kPersons);
  question_batch(
      state,
      Batch{"MATCH (a:Person)-[r:KNOWS]->(b:Person) WHERE a.name IN [$src] AND b.name IN [$dst] RETURN count(*) AS c",
            "WITH names(src, dst) AS (SELECT 'p' || ?1, 'p' || ((?1 - 1) * 7919 % " + persons +
                " + 1))\n"
                "SELECT count(*) FROM names CROSS JOIN node_property sa INDEXED BY idx_np_key_txt12 CROSS JOIN node a "
                "ON a.id = sa.node_id AND a.label_group_id = {G} CROSS JOIN edge e INDEXED BY "
                "idx_edge_from_type_to_id ON e.from_node = a.id AND e.type_id = {T} CROSS JOIN node b ON b.id = "
                "e.to_node AND b.label_group_id = {G} CROSS JOIN node_property sb ON sb.node_id = b.id AND sb.key_id "
                "= {KNAME} AND sb.value = names.dst WHERE sa.key_id = {KNAME} AND typeof(sa.value) = 'text' AND "
                "substr(sa.value, 1, 12) = substr(names.src, 1, 12) AND sa.value = names.src",
            anchors(1000, 97), true, planners, 0, planner_name});
}
BENCHMARK(literal_count)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
