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
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/sql/read_segment_emitter.h"
#include "nuxo.h"
#include "person_graph.h"
#include "run_helpers.h"

namespace {

using namespace nuxo;
using nuxo::bench::interleaved;
using nuxo::bench::run_script;
using namespace nuxo::bench::person_graph;

// The first column of every row of `script`, added up (-1 on failure).
std::int64_t script_sum(nuxo_db* db, const char* script, const NuxoExecOptions* options) {
  nuxo_table* table = nullptr;
  if (nuxo_exec_one_with_options(db, script, options, &table, nullptr) != NUXO_OK) return -1;
  nuxo_rows* rows = nullptr;
  std::int64_t sum = 0;
  if (nuxo_table_rows_open(table, &rows, nullptr) == NUXO_OK) {
    NuxoResultCell cells[8];
    std::uint64_t n = 0;
    while (nuxo_rows_next(rows, cells, 8, &n, nullptr) == 1) sum += cells[0].int_value;
  } else {
    sum = -1;
  }
  nuxo_rows_close(rows);
  nuxo_table_close(table);
  return sum;
}

// The rows of `sql` with ?1 bound to `id`, prepared for this run; with `sum`,
// the first column's values added up in place of the count.
std::int64_t sqlite_run(sqlite3* db, const std::string& sql, std::int64_t id, bool sum) {
  sqlite3_stmt* stmt = nullptr;
  std::int64_t total = 0;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return -1;
  sqlite3_bind_int64(stmt, 1, id);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const std::int64_t v = sqlite3_column_int64(stmt, 0);
    benchmark::DoNotOptimize(v);
    total += sum ? v : 1;
  }
  sqlite3_finalize(stmt);
  return total;
}

// The anchor ids of `count` questions, spread over the persons.
std::vector<std::int64_t> anchors(int count, std::int64_t step) {
  std::vector<std::int64_t> out;
  for (int i = 0; i < count; ++i) out.push_back((i * step) % kPersons + 1);
  return out;
}

struct Params {
  Params() { params = nuxo_query_params_new(); }
  ~Params() { nuxo_query_params_free(params); }
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;
  const NuxoExecOptions* with_id(std::int64_t id) {
    const std::string name = "id";
    nuxo_query_params_set_i64(params, NuxoTextView{reinterpret_cast<const uint8_t*>(name.data()), name.size()}, id,
                              nullptr);
    options.params = params;
    return &options;
  }
  nuxo_query_params* params = nullptr;
  NuxoExecOptions options{};
};

// Runs `cypher` and `handwritten` once per anchor on both sides; `sum` adds
// up the first column (a count), else the rows are counted. Both sides must
// agree on every anchor before the timing starts.
void question_batch(benchmark::State& state, const char* cypher, const std::string& handwritten,
                    const std::vector<std::int64_t>& all_ids, bool sum) {
  Fixture& f = fixture();
  const std::string theirs = with_ids(handwritten, f.ids);
  const bool general = state.range(0) == 1;
  core::set_special_read_forms_enabled(!general);
  const std::vector<std::int64_t> ids = general ? std::vector<std::int64_t>{all_ids.front()} : all_ids;
  Params p;
  auto ours_of = [&](std::int64_t id) {
    return sum ? script_sum(f.db, cypher, p.with_id(id))
               : static_cast<std::int64_t>(run_script(f.db, cypher, p.with_id(id)));
  };
  std::vector<std::int64_t> expected;
  for (std::int64_t id : ids) {
    expected.push_back(sqlite_run(f.raw, theirs, id, sum));
    if (ours_of(id) != expected.back()) {
      state.SkipWithError("the two sides disagree");
      core::set_special_read_forms_enabled(true);
      return;
    }
  }
  interleaved(
      state,
      [&] {
        bool ok = true;
        for (std::size_t i = 0; i < ids.size(); ++i) ok = ours_of(ids[i]) == expected[i] && ok;
        return ok;
      },
      [&] {
        bool ok = true;
        for (std::size_t i = 0; i < ids.size(); ++i) ok = sqlite_run(f.raw, theirs, ids[i], sum) == expected[i] && ok;
        return ok;
      });
  core::set_special_read_forms_enabled(true);
  state.SetLabel(general ? "general form" : "as compiled");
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
