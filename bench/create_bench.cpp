// CREATE through the staged pipeline against hand-written SQL that stores
// the same rows, label group, properties and statistics in the same tables.
//
//   create_bulk_vs_sqlite     UNWIND range(1, 100000) AS i
//                             CREATE (:Person {id: i, name: 'p' + i}) in one
//                             statement, against one transaction of INSERT ...
//                             SELECT statements over a recursive CTE
//   create_single_vs_sqlite   1,000 statements CREATE (:Person {id: k,
//                             name: 'pk'}) one by one, against 1,000
//                             transactions of hand-written INSERTs
//
// Every run starts from a fresh in-memory database on both sides (opened
// outside the timing). Counters: both sides' nanoseconds per run, the ratio
// and nodes per second.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "nuxo.h"
#include "person_inserts.h"
#include "run_helpers.h"

namespace {

using namespace nuxo::bench;

constexpr int kBulkNodes = 100000;
constexpr int kSingleStatements = 1000;

constexpr const char* kBulkScript = "UNWIND range(1, 100000) AS i CREATE (:Person {id: i, name: 'p' + i})";

constexpr const char* kBulkHandwritten =
    "BEGIN IMMEDIATE;\n"
    "CREATE TEMP TABLE IF NOT EXISTS new_nodes(i INTEGER PRIMARY KEY, id INTEGER);\n"
    "DELETE FROM new_nodes;\n"
    "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 100000)\n"
    "INSERT INTO new_nodes(i) SELECT i FROM r;\n"
    "INSERT INTO node(label_group_id)\n"
    "  SELECT (SELECT g.id FROM label_group g WHERE g.labels_json = '[\"Person\"]') FROM new_nodes ORDER BY i;\n"
    "UPDATE new_nodes SET id = last_insert_rowid() - 100000 + i;\n"
    "INSERT INTO node_property(node_id, key_id, value)\n"
    "  SELECT id, (SELECT id FROM key_dict WHERE name = 'id'), i FROM new_nodes;\n"
    "INSERT INTO node_property(node_id, key_id, value)\n"
    "  SELECT id, (SELECT id FROM key_dict WHERE name = 'name'), 'p' || i FROM new_nodes;\n"
    "INSERT INTO graph_shape_node_scope(label_id, owner_count)\n"
    "  SELECT id, 100000 FROM label_type WHERE type = 'Person'\n"
    "  ON CONFLICT(label_id) DO UPDATE SET owner_count = owner_count + excluded.owner_count;\n"
    "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count)\n"
    "  SELECT l.id, k.id, CASE k.name WHEN 'id' THEN 'integer' ELSE 'text' END, '', 100000\n"
    "  FROM label_type l, key_dict k WHERE l.type = 'Person' AND k.name IN ('id', 'name')\n"
    "  ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE SET present_count = present_count + "
    "excluded.present_count;\n"
    "COMMIT;\n";

// Times `ours` and `theirs` on fresh handles each run; `nodes` created per run.
template <class Ours, class Theirs>
void fresh_interleaved(benchmark::State& state, int nodes, Ours ours, Theirs theirs) {
  using Clock = std::chrono::steady_clock;
  Clock::duration a{}, b{};
  for (auto _ : state) {
    state.PauseTiming();
    nuxo_db* mine = nullptr;
    nuxo_db* hand = nullptr;
    nuxo_open(nullptr, &mine, nullptr);
    nuxo_open(nullptr, &hand, nullptr);
    sqlite3* raw = hand->db->connection().get();
    const bool prepared = exec_sql(raw, kDictionary);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    const bool ok_a = ours(mine);
    const auto t1 = Clock::now();
    const bool ok_b = prepared && theirs(raw);
    const auto t2 = Clock::now();
    state.PauseTiming();
    if (!ok_a || !ok_b || node_count(mine) != nodes || node_count(hand) != nodes) state.SkipWithError("wrong result");
    nuxo_close(mine);
    nuxo_close(hand);
    state.ResumeTiming();
    a += t1 - t0;
    b += t2 - t1;
  }
  nuxo::bench::ratio_counters(state, a, b);
  state.counters["nuxo_nodes_per_s"] = nodes / (state.counters["nuxo_ns"] * 1e-9);
  state.counters["sqlite_nodes_per_s"] = nodes / (state.counters["sqlite_ns"] * 1e-9);
}

void create_bulk_vs_sqlite(benchmark::State& state) {
  fresh_interleaved(
      state, kBulkNodes, [](nuxo_db* db) { return nuxo_run(db, kBulkScript, nullptr) == NUXO_OK; },
      [](sqlite3* raw) { return exec_sql(raw, kBulkHandwritten); });
}
BENCHMARK(create_bulk_vs_sqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

void create_single_vs_sqlite(benchmark::State& state) {
  std::vector<std::string> scripts;
  std::vector<std::string> handwritten;
  for (int k = 1; k <= kSingleStatements; ++k) {
    scripts.push_back("CREATE (:Person {id: " + std::to_string(k) + ", name: 'p" + std::to_string(k) + "'})");
    handwritten.push_back(single_handwritten(k));
  }
  fresh_interleaved(
      state, kSingleStatements,
      [&](nuxo_db* db) {
        for (const std::string& s : scripts) {
          if (nuxo_run(db, s.c_str(), nullptr) != NUXO_OK) return false;
        }
        return true;
      },
      [&](sqlite3* raw) {
        for (const std::string& s : handwritten) {
          if (!exec_sql(raw, s)) return false;
        }
        return true;
      });
}
BENCHMARK(create_single_vs_sqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
