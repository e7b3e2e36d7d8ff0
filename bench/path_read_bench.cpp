// Walks and pattern predicates through the C API on the person graph (see
// person_graph.h), each against hand-written SQL of the same question over
// the same file in the same run (interleaved; the counter "ratio" is ours /
// theirs):
//
//   reach_1_2        200 MATCH (a:Person {id: $id})-[:KNOWS*1..2]->(b)
//                        RETURN count(DISTINCT b), one anchor each
//   reach_1_3        the same with *1..3
//   pattern_filter   1,000 MATCH (n:Person {id: $id})
//                        WHERE (n)-[:KNOWS]->(:Person {age: 30}) RETURN n.name
//
// Every question runs one cached script text with its own parameter value;
// the hand-written side prepares its statement with the value bound every
// time, walks with WITH RECURSIVE and fixes its join order where SQLite's
// own choice is slower (CROSS JOIN). Arg 0 runs the read as compiled; arg 1
// switches the special read forms off, for the general form's figure: that
// form walks every relationship of the graph before it meets the anchor, so
// it runs one question, once.

#include <benchmark/benchmark.h>

#include <string>

#include "core/backends/default/sql/read_segment_emitter.h"
#include "param_questions.h"

namespace {

using namespace nuxo;
using namespace nuxo::bench::param_questions;

void special_forms(bool on) { core::set_special_read_forms_enabled(on); }

// Every question as compiled; with the special forms off, the first only.
void question_batch(benchmark::State& state, const char* cypher, const std::string& handwritten,
                    const std::vector<std::int64_t>& ids, bool sum) {
  nuxo::bench::param_questions::question_batch(state, Batch{cypher, handwritten, ids, sum, special_forms, 1, {}});
}

// Distinct persons reached in 1 to `max` hops from the anchor.
std::string reach_sql(int max) {
  return "WITH RECURSIVE walk(node, depth) AS (\n"
         "  SELECT np.node_id, 0 FROM node_property np INDEXED BY idx_np_key_num JOIN node a ON a.id = np.node_id AND "
         "a.label_group_id = {G} WHERE np.key_id = {KID} AND typeof(np.value) IN ('integer','real') AND np.value = ?1\n"
         "  UNION\n"
         "  SELECT e.to_node, w.depth + 1 FROM walk w JOIN edge e INDEXED BY idx_edge_from_type_to_id ON e.from_node = "
         "w.node AND e.type_id = {T} WHERE w.depth < " +
         std::to_string(max) +
         "\n)\n"
         "SELECT count(DISTINCT node) FROM walk WHERE depth >= 1";
}

void reach_1_2(benchmark::State& state) {
  question_batch(state, "MATCH (a:Person {id: $id})-[:KNOWS*1..2]->(b) RETURN count(DISTINCT b) AS c", reach_sql(2),
                 anchors(200, 487), true);
}
BENCHMARK(reach_1_2)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(reach_1_2)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void reach_1_3(benchmark::State& state) {
  question_batch(state, "MATCH (a:Person {id: $id})-[:KNOWS*1..3]->(b) RETURN count(DISTINCT b) AS c", reach_sql(3),
                 anchors(200, 487), true);
}
// The general form of *1..3 would write out all 111,000,000 walks of one to
// three hops in the graph for each question: not run.
BENCHMARK(reach_1_3)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void pattern_filter(benchmark::State& state) {
  question_batch(state, "MATCH (n:Person {id: $id}) WHERE (n)-[:KNOWS]->(:Person {age: 30}) RETURN n.name",
                 "SELECT nm.value FROM node_property np INDEXED BY idx_np_key_num JOIN node n ON n.id = np.node_id AND "
                 "n.label_group_id = {G} JOIN node_property nm ON nm.node_id = n.id AND nm.key_id = {KNAME} WHERE "
                 "np.key_id = {KID} AND typeof(np.value) IN ('integer','real') AND np.value = ?1 AND EXISTS (SELECT 1 "
                 "FROM edge e INDEXED BY idx_edge_from_type_to_id CROSS JOIN node m ON m.id = e.to_node AND m.label_group_id "
                 "= {G} CROSS JOIN node_property ag ON ag.node_id = m.id AND ag.key_id = {KAGE} WHERE e.from_node = n.id AND "
                 "e.type_id = {T} AND typeof(ag.value) IN ('integer','real') AND ag.value = 30)",
                 anchors(1000, 97), false);
}
BENCHMARK(pattern_filter)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
