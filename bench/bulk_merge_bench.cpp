// MERGE over row-batch parameters with ON CREATE / ON MATCH SET on a file
// database, half of the rows' keys stored already, against hand-written SQL
// that finds each key through the same index, makes the missing nodes with
// their properties and keeps the same statistics.
//
//   merge_on_create_vs_sqlite/N  UNWIND $rows AS r MERGE (a:Acc {id: r.id})
//                                ON CREATE SET a.name = r.name, N rows
//   merge_on_match_vs_sqlite/N   the same with ON MATCH SET a.seen = r.name
//   merge_plain_vs_sqlite/N      the same without ON CREATE / ON MATCH SET
//   set_map_vs_sqlite/N          UNWIND $rows AS r MATCH (a:Acc {id: r.id})
//                                SET a += {name: r.name, seen: r.name} over N
//                                stored nodes (every id stored)
//
// Counters: both sides' nanoseconds per run, the ratio, rows per second.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "capi/handles.h"
#include "nuxo.h"
#include "person_graph.h"
#include "run_helpers.h"

namespace {

using Clock = std::chrono::steady_clock;
using nuxo::bench::person_graph::exec;
using nuxo::bench::person_graph::scalar;

constexpr const char* kMergeOnCreate = "UNWIND $rows AS r MERGE (a:Acc {id: r.id}) ON CREATE SET a.name = r.name";
constexpr const char* kMergeOnMatch = "UNWIND $rows AS r MERGE (a:Acc {id: r.id}) ON MATCH SET a.seen = r.name";
constexpr const char* kMergePlain = "UNWIND $rows AS r MERGE (a:Acc {id: r.id})";

// What the hand-written side sets besides the key.
enum class HandSets { OnCreate, OnMatch, Nothing };

NuxoTextView bmb_tv(const char* s) { return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)}; }

// Rows of ids first, first + step, ... (count of them), named "n<id>".
nuxo_query_params* acc_rows(int first, int step, int count, std::vector<std::string>& names) {
  names.clear();
  names.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) names.push_back("n" + std::to_string(first + k * step));
  std::vector<NuxoResultCell> cells;
  cells.reserve(static_cast<std::size_t>(count) * 2);
  for (int k = 0; k < count; ++k) {
    const std::string& name = names[static_cast<std::size_t>(k)];
    cells.push_back(NuxoResultCell{NUXO_CELL_INT, first + k * step, 0.0, nullptr, 0});
    cells.push_back(NuxoResultCell{NUXO_CELL_TEXT, 0, 0.0, reinterpret_cast<const uint8_t*>(name.data()), name.size()});
  }
  const NuxoTextView columns[] = {bmb_tv("id"), bmb_tv("name")};
  nuxo_query_params* params = nuxo_query_params_new();
  nuxo_query_params_set_row_map_columns(params, bmb_tv("rows"), static_cast<uint64_t>(count), columns, 2,
                                        cells.data(), nullptr, nullptr);
  return params;
}

// Runs `statement` over `params` and frees them.
bool bmb_run(nuxo_db* db, const char* statement, nuxo_query_params* params) {
  NuxoExecOptions options{0, 0, params};
  const bool ok = nuxo_run_with_options(db, statement, &options, nullptr) == NUXO_OK;
  nuxo_query_params_free(params);
  return ok;
}

// The even ids of 1..n stored as Acc nodes, and the names a hand-written
// load needs ensured.
bool bmb_setup(nuxo_db* db, int n) {
  std::vector<std::string> keep;
  return bmb_run(db, "UNWIND $rows AS r CREATE (:Acc {id: r.id, name: r.name})", acc_rows(2, 2, n / 2, keep)) &&
         nuxo_run(db, "CREATE (a:Acc {id: -1, name: '', seen: ''}) DELETE a", nullptr) == NUXO_OK;
}

// Adds `count` values of `key` (of one storage class) to the statistics of
// the label.
std::string bmb_shape_sql(std::int64_t label, std::int64_t key, const char* storage_class, std::int64_t count) {
  return "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count) VALUES (" +
         std::to_string(label) + ", " + std::to_string(key) + ", '" + storage_class + "', '', " +
         std::to_string(count) +
         ") ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE SET present_count = present_count + "
         "excluded.present_count;";
}

// Rows 1..n: each id found through the number index; a missing one gets a
// node with its id (and its name, ON CREATE), a found one its seen property
// (ON MATCH). One transaction, statistics once at its end.
bool hand_merge(sqlite3* raw, int n, HandSets sets) {
  const bool on_match = sets == HandSets::OnMatch;
  const bool on_create = sets == HandSets::OnCreate;
  const std::int64_t group = scalar(raw, "SELECT id FROM label_group WHERE labels_json = '[\"Acc\"]'");
  const std::int64_t label = scalar(raw, "SELECT id FROM label_type WHERE type = 'Acc'");
  const std::int64_t id_key = scalar(raw, "SELECT id FROM key_dict WHERE name = 'id'");
  const std::int64_t name_key = scalar(raw, "SELECT id FROM key_dict WHERE name = 'name'");
  const std::int64_t seen_key = scalar(raw, "SELECT id FROM key_dict WHERE name = 'seen'");
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* node = nullptr;
  sqlite3_stmt* prop = nullptr;
  sqlite3_prepare_v2(raw,
                     "SELECT np.node_id FROM node_property AS np INDEXED BY idx_np_key_num\n"
                     "JOIN node AS n ON n.id = np.node_id\n"
                     "WHERE np.key_id = ?2 AND typeof(np.value) IN ('integer', 'real') AND np.value = ?1\n"
                     "  AND n.label_group_id = ?3",
                     -1, &find, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO node(label_group_id) VALUES (?1)", -1, &node, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT INTO node_property(node_id, key_id, value) VALUES (?1, ?2, ?3)\n"
                     "ON CONFLICT(node_id, key_id) DO UPDATE SET value = excluded.value",
                     -1, &prop, nullptr);
  bool ok = exec(raw, "BEGIN IMMEDIATE");
  std::int64_t created = 0, matched = 0;
  std::vector<std::int64_t> found;
  for (int i = 1; ok && i <= n; ++i) {
    const std::string name = "n" + std::to_string(i);
    sqlite3_bind_int64(find, 1, i);
    sqlite3_bind_int64(find, 2, id_key);
    sqlite3_bind_int64(find, 3, group);
    found.clear();
    while (sqlite3_step(find) == SQLITE_ROW) found.push_back(sqlite3_column_int64(find, 0));
    sqlite3_reset(find);
    const auto put = [&](std::int64_t id, std::int64_t key, bool text) {
      sqlite3_bind_int64(prop, 1, id);
      sqlite3_bind_int64(prop, 2, key);
      if (text) {
        sqlite3_bind_text(prop, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(prop, 3, i);
      }
      ok = ok && sqlite3_step(prop) == SQLITE_DONE;
      sqlite3_reset(prop);
    };
    if (found.empty()) {
      sqlite3_bind_int64(node, 1, group);
      ok = sqlite3_step(node) == SQLITE_DONE;
      sqlite3_reset(node);
      const std::int64_t id = sqlite3_last_insert_rowid(raw);
      put(id, id_key, false);
      if (on_create) put(id, name_key, true);
      ++created;
    } else if (on_match) {
      for (const std::int64_t id : found) put(id, seen_key, true);
      matched += static_cast<std::int64_t>(found.size());
    }
  }
  ok = ok &&
       exec(raw, "INSERT INTO graph_shape_node_scope(label_id, owner_count) VALUES (" + std::to_string(label) +
                         ", " + std::to_string(created) +
                         ") ON CONFLICT(label_id) DO UPDATE SET owner_count = owner_count + excluded.owner_count;" +
                         bmb_shape_sql(label, id_key, "integer", created) +
                         (on_match    ? bmb_shape_sql(label, seen_key, "text", matched)
                          : on_create ? bmb_shape_sql(label, name_key, "text", created)
                                      : std::string())) &&
       exec(raw, "COMMIT");
  sqlite3_finalize(find);
  sqlite3_finalize(node);
  sqlite3_finalize(prop);
  return ok;
}

// One statement over n host rows against hand SQL doing the same on its own
// database; both set up by `setup` and both must store the same values.
template <class Setup, class Hand>
void bmb_vs_sqlite(benchmark::State& state, Setup setup, const char* statement, Hand hand) {
  const int n = static_cast<int>(state.range(0));
  Clock::duration a{}, b{};
  for (auto _ : state) {
    state.PauseTiming();
    nuxo::bench::ScratchDir dir;
    nuxo_db* mine = nullptr;
    nuxo_db* hand_db = nullptr;
    nuxo_open(dir.file("mine.db").c_str(), &mine, nullptr);
    nuxo_open(dir.file("hand.db").c_str(), &hand_db, nullptr);
    const bool ready = setup(mine, n) && setup(hand_db, n);
    std::vector<std::string> keep;
    nuxo_query_params* params = acc_rows(1, 1, n, keep);
    sqlite3* raw = hand_db->db->connection().get();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    const bool ok_a = ready && bmb_run(mine, statement, params);
    const auto t1 = Clock::now();
    const bool ok_b = ready && hand(raw, n);
    const auto t2 = Clock::now();
    state.PauseTiming();
    // Both sides stored the same values.
    const std::string stored = "SELECT count(*) * 1000003 + total(length(value)) FROM node_property";
    if (!ok_a || !ok_b || scalar(mine->db->connection().get(), stored) != scalar(raw, stored)) {
      state.SkipWithError("wrong result");
    }
    nuxo_close(mine);
    nuxo_close(hand_db);
    state.ResumeTiming();
    a += t1 - t0;
    b += t2 - t1;
  }
  nuxo::bench::ratio_counters(state, a, b);
}

void bmb_merge_vs_sqlite(benchmark::State& state, const char* statement, HandSets sets) {
  bmb_vs_sqlite(state, bmb_setup, statement, [sets](sqlite3* raw, int n) { return hand_merge(raw, n, sets); });
  const int n = static_cast<int>(state.range(0));
  state.counters["nuxo_rows_per_s"] = n / (state.counters["nuxo_ns"] * 1e-9);
  state.counters["sqlite_rows_per_s"] = n / (state.counters["sqlite_ns"] * 1e-9);
}

void merge_on_create_vs_sqlite(benchmark::State& state) {
  bmb_merge_vs_sqlite(state, kMergeOnCreate, HandSets::OnCreate);
}
BENCHMARK(merge_on_create_vs_sqlite)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

void merge_on_match_vs_sqlite(benchmark::State& state) { bmb_merge_vs_sqlite(state, kMergeOnMatch, HandSets::OnMatch); }
BENCHMARK(merge_on_match_vs_sqlite)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

void merge_plain_vs_sqlite(benchmark::State& state) { bmb_merge_vs_sqlite(state, kMergePlain, HandSets::Nothing); }
BENCHMARK(merge_plain_vs_sqlite)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every id of 1..n stored with its name; `seen` ensured.
bool bmb_setup_all(nuxo_db* db, int n) {
  std::vector<std::string> keep;
  return bmb_run(db, "UNWIND $rows AS r CREATE (:Acc {id: r.id, name: r.name})", acc_rows(1, 1, n, keep)) &&
         nuxo_run(db, "CREATE (a:Acc {id: -1, name: '', seen: ''}) DELETE a", nullptr) == NUXO_OK;
}

// Rows 1..n: each node found through the number index, its name and seen
// upserted; the statistics gain n text values of seen.
bool hand_set_map(sqlite3* raw, int n) {
  const std::int64_t group = scalar(raw, "SELECT id FROM label_group WHERE labels_json = '[\"Acc\"]'");
  const std::int64_t label = scalar(raw, "SELECT id FROM label_type WHERE type = 'Acc'");
  const std::int64_t id_key = scalar(raw, "SELECT id FROM key_dict WHERE name = 'id'");
  const std::int64_t name_key = scalar(raw, "SELECT id FROM key_dict WHERE name = 'name'");
  const std::int64_t seen_key = scalar(raw, "SELECT id FROM key_dict WHERE name = 'seen'");
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* prop = nullptr;
  sqlite3_prepare_v2(raw,
                     "SELECT np.node_id FROM node_property AS np INDEXED BY idx_np_key_num\n"
                     "JOIN node AS n ON n.id = np.node_id\n"
                     "WHERE np.key_id = ?2 AND typeof(np.value) IN ('integer', 'real') AND np.value = ?1\n"
                     "  AND n.label_group_id = ?3",
                     -1, &find, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT INTO node_property(node_id, key_id, value) VALUES (?1, ?2, ?3)\n"
                     "ON CONFLICT(node_id, key_id) DO UPDATE SET value = excluded.value",
                     -1, &prop, nullptr);
  bool ok = exec(raw, "BEGIN IMMEDIATE");
  std::vector<std::int64_t> found;
  for (int i = 1; ok && i <= n; ++i) {
    const std::string name = "n" + std::to_string(i);
    sqlite3_bind_int64(find, 1, i);
    sqlite3_bind_int64(find, 2, id_key);
    sqlite3_bind_int64(find, 3, group);
    found.clear();
    while (sqlite3_step(find) == SQLITE_ROW) found.push_back(sqlite3_column_int64(find, 0));
    sqlite3_reset(find);
    for (const std::int64_t id : found) {
      for (const std::int64_t key : {name_key, seen_key}) {
        sqlite3_bind_int64(prop, 1, id);
        sqlite3_bind_int64(prop, 2, key);
        sqlite3_bind_text(prop, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        ok = ok && sqlite3_step(prop) == SQLITE_DONE;
        sqlite3_reset(prop);
      }
    }
  }
  ok = ok && exec(raw, bmb_shape_sql(label, seen_key, "text", n)) && exec(raw, "COMMIT");
  sqlite3_finalize(find);
  sqlite3_finalize(prop);
  return ok;
}

void set_map_vs_sqlite(benchmark::State& state) {
  bmb_vs_sqlite(state, bmb_setup_all,
                "UNWIND $rows AS r MATCH (a:Acc {id: r.id}) SET a += {name: r.name, seen: r.name}", hand_set_map);
}
BENCHMARK(set_map_vs_sqlite)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
