// Writes from row-batch parameters on a file database against hand-written
// SQL that stores the same rows, label groups, properties and statistics.
//
//   bound_rows_create_vs_sqlite  UNWIND $rows AS r CREATE (:Person {id: r.id,
//                                name: r.name, age: r.age}), 100,000 rows in
//                                batches of 10,000, against prepared INSERTs
//                                per row and one statistics upsert per batch
//   bound_rows_edges_vs_sqlite   then UNWIND $rows AS r MATCH (a:Person {id:
//                                r.a}), (b:Person {id: r.b}) CREATE
//                                (a)-[:KNOWS]->(b), 1,000,000 rows in batches
//                                of 100,000, against an INSERT ... SELECT per
//                                row through the id index
//   bound_rows_edge_props_vs_sqlite  UNWIND $rows AS r MATCH (a:Person {id:
//                                r.a}), (b:Person {id: r.b}) CREATE
//                                (a)-[:KNOWS {since: r.since}]->(b), 100,000
//                                rows in one batch, against an INSERT ...
//                                SELECT and a property INSERT per row
//   bound_rows_plan_vs_staged    the CREATE over 10,000 rows with the
//                                set-wise plan against the staged road
//                                (NUXO_SMALL_WRITE_FAST_PATH=off)
//
// Counters: both sides' nanoseconds per run, the ratio, rows per second.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "capi/handles.h"
#include "nuxo.h"
#include "run_helpers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ids run from 1 to kPeople, and edge_ends wraps its results to the same range, so changing this
// value moves both together.
constexpr int kPeople = 100000;
// Must divide kPeople evenly, because run_batches and hand_people write full batches only: 100,000
// / 10,000 gives ten. With a remainder, the last batch would run past kPeople and the node count
// check would fail.
constexpr int kPeopleBatch = 10000;
constexpr int kEdges = 1000000;
// Must divide kEdges evenly for the same reason. It also equals kPeople, so one batch covers one
// full cycle of edge_ends.
constexpr int kEdgeBatch = 100000;

constexpr const char* kCreatePeople = "UNWIND $rows AS r CREATE (:Person {id: r.id, name: r.name, age: r.age})";
constexpr const char* kCreateEdges =
    "UNWIND $rows AS r MATCH (a:Person {id: r.a}), (b:Person {id: r.b}) CREATE (a)-[:KNOWS]->(b)";

// The view borrows the characters and leaves out the terminating zero. The callers here pass
// string literals, which outlive any use of the view.
NuxoTextView brb_tv(const char* s) { return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)}; }

// A fresh file database in its own directory, removed by the destructor.
struct BrbFile {
  std::filesystem::path dir;
  nuxo_db* db = nullptr;
  explicit BrbFile(const char* tag) {
    // The tag keeps the databases of one run apart, and the process id keeps apart two runs going
    // on at the same time.
    dir = std::filesystem::temp_directory_path() / ("nuxo_bound_rows_" + std::string(tag) + "_" +
                                                     std::to_string(::getpid()));
    // A directory left by an earlier process with the same id would bring old rows along and spoil
    // the counts, so it is emptied before the database is opened.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    nuxo_open((dir / "graph.db").c_str(), &db, nullptr);
  }
  ~BrbFile() {
    // The database is closed before its directory goes, so that no open file is deleted under it.
    nuxo_close(db);
    std::filesystem::remove_all(dir);
  }
  // The connection still belongs to the Nuxo handle: use it only while this object lives, and do
  // not close it. It lets the hand-written side work on the same tables that Nuxo created.
  sqlite3* raw() const { return db->db->connection().get(); }
};

// Rows [first, first + count) of the people as a row-batch parameter.
nuxo_query_params* people_params(int first, int count, std::vector<std::string>& names) {
  // The cells built below point into these strings, so the vector belongs to the caller and must
  // stay untouched until the parameters are freed.
  names.clear();
  names.reserve(static_cast<std::size_t>(count));
  std::vector<NuxoResultCell> cells;
  cells.reserve(static_cast<std::size_t>(count) * 3);
  // All names are in place before the first pointer is taken. Growing the vector later could move
  // the strings, and short ones keep their characters inside the string object itself.
  for (int i = first; i < first + count; ++i) names.push_back("p" + std::to_string(i));
  for (int k = 0; k < count; ++k) {
    const std::string& name = names[static_cast<std::size_t>(k)];
    // Cells go in row by row, in the order of the columns array: id, name, age. For id 95 that is
    // 95, "p95" and 95 % 90 = 5, the same values hand_people stores.
    cells.push_back(NuxoResultCell{NUXO_CELL_INT, first + k, 0.0, nullptr, 0});
    cells.push_back(NuxoResultCell{NUXO_CELL_TEXT, 0, 0.0, reinterpret_cast<const uint8_t*>(name.data()), name.size()});
    cells.push_back(NuxoResultCell{NUXO_CELL_INT, (first + k) % 90, 0.0, nullptr, 0});
  }
  const NuxoTextView columns[] = {brb_tv("id"), brb_tv("name"), brb_tv("age")};
  nuxo_query_params* params = nuxo_query_params_new();
  nuxo_query_params_set_row_map_columns(params, brb_tv("rows"), static_cast<uint64_t>(count), columns, 3,
                                        cells.data(), nullptr, nullptr);
  return params;
}

// Maps edge number i to a source and a target id in 1..kPeople: i = 0 gives (1, 14), i = 1 gives
// (7920, 4743). Neither multiplier shares a factor with 100,000, so over 100,000 consecutive
// numbers each person is the source once and the target once. After that the pairs repeat, so the
// million edges hold ten parallel edges per pair.
std::pair<int, int> edge_ends(int i) {
  // The product needs 64 bits: 999,999 * 104,729 is about 10^11, far beyond a 32-bit int. The + 1
  // moves the remainder 0..99,999 onto the ids, which start at 1.
  return {static_cast<int>((static_cast<long long>(i) * 7919) % kPeople) + 1,
          static_cast<int>((static_cast<long long>(i) * 104729 + 13) % kPeople) + 1};
}

// Takes edge numbers counted from 0, unlike people_params, whose first is an id counted from 1.
// The cells are integers only, so there are no strings to keep alive.
nuxo_query_params* edge_params(int first, int count) {
  std::vector<NuxoResultCell> cells;
  cells.reserve(static_cast<std::size_t>(count) * 2);
  for (int i = first; i < first + count; ++i) {
    const auto [a, b] = edge_ends(i);
    cells.push_back(NuxoResultCell{NUXO_CELL_INT, a, 0.0, nullptr, 0});
    cells.push_back(NuxoResultCell{NUXO_CELL_INT, b, 0.0, nullptr, 0});
  }
  const NuxoTextView columns[] = {brb_tv("a"), brb_tv("b")};
  nuxo_query_params* params = nuxo_query_params_new();
  nuxo_query_params_set_row_map_columns(params, brb_tv("rows"), static_cast<uint64_t>(count), columns, 2,
                                        cells.data(), nullptr, nullptr);
  return params;
}

// Accepts several statements separated by semicolons, as the statistics updates use it. SQLite
// stops at the first one that fails, and the result is then false.
bool brb_exec(sqlite3* raw, const std::string& sql) {
  return sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs the statement once per batch, with first = 1, 1 + batch, and so on. For 100,000 people in
// batches of 10,000 the last batch starts at 90,001. Building the parameters happens in here too,
// so callers that time this function measure that work along with the statement.
bool run_batches(nuxo_db* db, const char* statement, int total, int batch,
                 nuxo_query_params* (*make)(int, int, std::vector<std::string>&)) {
  // One vector serves all batches. The next make call clears it, which is why the parameters
  // pointing into it are freed at the end of each pass.
  std::vector<std::string> keep;
  for (int first = 1; first <= total; first += batch) {
    nuxo_query_params* params = make(first, batch, keep);
    NuxoExecOptions options{0, 0, params};
    const bool ok = nuxo_run_with_options(db, statement, &options, nullptr) == NUXO_OK;
    // Freed before the result is looked at, so a failed batch does not leak its parameters.
    nuxo_query_params_free(params);
    if (!ok) return false;
  }
  return true;
}

// Gives people_params the signature run_batches expects; first is already an id, so it passes
// through unchanged.
nuxo_query_params* people_batch(int first, int count, std::vector<std::string>& keep) {
  return people_params(first, count, keep);
}
// run_batches counts from 1 and edge_ends from 0, hence first - 1. Without it this side would
// store edges 1..1,000,000 while hand_edges stores 0..999,999.
nuxo_query_params* edge_batch(int first, int count, std::vector<std::string>&) { return edge_params(first - 1, count); }

// The dictionary rows a hand-written load needs, made through Nuxo itself.
bool hand_dictionary(nuxo_db* db) {
  // The node and its self-loop are deleted again in the same statement, so the node and edge
  // counts still start at zero. What stays are the label, key and relationship type names, whose
  // ids the hand-written SQL looks up.
  return nuxo_run(db, "CREATE (p:Person {id: 0, name: '', age: 0})-[:KNOWS]->(p) DETACH DELETE p", nullptr) ==
         NUXO_OK;
}

// Stores the same people as run_batches with kCreatePeople, one node insert and three property
// inserts per person. hand_dictionary must have run on this database first.
bool hand_people(sqlite3* raw) {
  sqlite3_stmt* node = nullptr;
  sqlite3_stmt* prop = nullptr;
  // If the label group did not exist, the SELECT would yield no row and the step would still
  // report SQLITE_DONE. Only the node count taken by the caller would show it.
  sqlite3_prepare_v2(raw,
                     "INSERT INTO node(label_group_id) SELECT g.id FROM label_group g WHERE g.labels_json = "
                     "'[\"Person\"]'",
                     -1, &node, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO node_property(node_id, key_id, value) VALUES (?1, ?2, ?3)", -1, &prop, nullptr);
  // Key ids in the order of key_names; the property loop below relies on that order to choose the
  // value for each k.
  std::int64_t keys[3] = {0, 0, 0};
  const char* key_names[3] = {"id", "name", "age"};
  for (int k = 0; k < 3; ++k) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(raw, "SELECT id FROM key_dict WHERE name = ?1", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, key_names[k], -1, SQLITE_STATIC);
    if (sqlite3_step(q) == SQLITE_ROW) keys[k] = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
  }
  bool ok = true;
  for (int first = 1; ok && first <= kPeople; first += kPeopleBatch) {
    // One transaction per batch, to match the other side, which runs one statement per batch.
    ok = brb_exec(raw, "BEGIN IMMEDIATE");
    for (int i = first; ok && i < first + kPeopleBatch; ++i) {
      ok = sqlite3_step(node) == SQLITE_DONE;
      sqlite3_reset(node);
      // Read right after the node insert, because a later insert on this connection can replace
      // the value.
      const std::int64_t id = sqlite3_last_insert_rowid(raw);
      const std::string name = "p" + std::to_string(i);
      for (int k = 0; ok && k < 3; ++k) {
        sqlite3_bind_int64(prop, 1, id);
        sqlite3_bind_int64(prop, 2, keys[k]);
        if (k == 1) {
          // SQLite has to copy the text: name ends with this pass of the loop, while the binding
          // stays in the statement after sqlite3_reset.
          sqlite3_bind_text(prop, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_int64(prop, 3, k == 0 ? i : i % 90);
        }
        ok = sqlite3_step(prop) == SQLITE_DONE;
        sqlite3_reset(prop);
      }
    }
    const std::string n = std::to_string(kPeopleBatch);
    // Each batch adds its own size to the stored counts, so ten batches bring owner_count to
    // 100,000. The second insert yields three rows, one per key, with storage class text for name
    // and integer for id and age. Both run inside the batch's transaction, so rows and statistics
    // are committed together.
    ok = ok &&
         brb_exec(raw,
                  "INSERT INTO graph_shape_node_scope(label_id, owner_count) SELECT id, " + n +
                      " FROM label_type WHERE type = 'Person' ON CONFLICT(label_id) DO UPDATE SET "
                      "owner_count = owner_count + excluded.owner_count;"
                      "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count) "
                      "SELECT l.id, k.id, CASE k.name WHEN 'name' THEN 'text' ELSE 'integer' END, '', " +
                      n +
                      " FROM label_type l, key_dict k WHERE l.type = 'Person' AND k.name IN ('id', 'name', 'age') "
                      "ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE SET present_count = "
                      "present_count + excluded.present_count;") &&
         brb_exec(raw, "COMMIT");
  }
  sqlite3_finalize(node);
  sqlite3_finalize(prop);
  return ok;
}

// Needs the people stored already, since each edge finds its two ends by their id property. An id
// that is not found inserts no edge yet still steps to SQLITE_DONE, so the caller compares the
// edge count.
bool hand_edges(sqlite3* raw) {
  sqlite3_stmt* edge = nullptr;
  // INDEXED BY makes the prepare fail if that index cannot be used, instead of quietly falling
  // back to a scan. The search goes by key and value without the label, which is enough here
  // because this database holds Person nodes only.
  sqlite3_prepare_v2(raw,
                     "INSERT INTO edge(from_node, to_node, type_id)\n"
                     "SELECT a.node_id, b.node_id, (SELECT id FROM edge_type WHERE type = 'KNOWS')\n"
                     "FROM node_property a INDEXED BY idx_np_key_num, node_property b INDEXED BY idx_np_key_num\n"
                     "WHERE a.key_id = ?3 AND typeof(a.value) IN ('integer', 'real') AND a.value = ?1\n"
                     "  AND b.key_id = ?3 AND typeof(b.value) IN ('integer', 'real') AND b.value = ?2",
                     -1, &edge, nullptr);
  std::int64_t key = 0;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(raw, "SELECT id FROM key_dict WHERE name = 'id'", -1, &q, nullptr);
  if (sqlite3_step(q) == SQLITE_ROW) key = sqlite3_column_int64(q, 0);
  sqlite3_finalize(q);
  bool ok = true;
  // Starts at 0, so that the edge numbers match those edge_batch hands to the other side.
  for (int first = 0; ok && first < kEdges; first += kEdgeBatch) {
    ok = brb_exec(raw, "BEGIN IMMEDIATE");
    for (int i = first; ok && i < first + kEdgeBatch; ++i) {
      const auto [a, b] = edge_ends(i);
      sqlite3_bind_int64(edge, 1, a);
      sqlite3_bind_int64(edge, 2, b);
      sqlite3_bind_int64(edge, 3, key);
      ok = sqlite3_step(edge) == SQLITE_DONE;
      sqlite3_reset(edge);
    }
    // The same label id serves as source and target because both ends are Person nodes. Ten
    // batches of 100,000 add up to an owner_count of 1,000,000.
    ok = ok &&
         brb_exec(raw,
                  "INSERT INTO graph_shape_edge_scope(type_id, source_label_id, target_label_id, owner_count) "
                  "SELECT t.id, l.id, l.id, " +
                      std::to_string(kEdgeBatch) +
                      " FROM edge_type t, label_type l WHERE t.type = 'KNOWS' AND l.type = 'Person' "
                      "ON CONFLICT(type_id, source_label_id, target_label_id) DO UPDATE SET owner_count = "
                      "owner_count + excluded.owner_count;") &&
         brb_exec(raw, "COMMIT");
  }
  sqlite3_finalize(edge);
  return ok;
}

// Returns -1 when the query fails, which can never equal an expected count. The table name is
// pasted into the SQL, as SQLite cannot bind names, so pass fixed names only.
std::int64_t brb_count(sqlite3* raw, const char* table) {
  sqlite3_stmt* stmt = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(raw, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &stmt, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return n;
}

void bound_rows_create_vs_sqlite(benchmark::State& state) {
  // Sums over the iterations: a for Nuxo, b for the hand-written SQL. They are taken from the
  // clock readings t0, t1 and t2 rather than from the benchmark's own timer.
  Clock::duration a{}, b{};
  for (auto _ : state) {
    state.PauseTiming();
    BrbFile mine("create_ours");
    BrbFile hand("create_hand");
    // Done before the clock starts, so the hand-written side is not charged for creating its
    // names, while the Nuxo side creates them during its first batch.
    const bool dict = hand_dictionary(hand.db);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    const bool ok_a = run_batches(mine.db, kCreatePeople, kPeople, kPeopleBatch, &people_batch);
    const auto t1 = Clock::now();
    const bool ok_b = dict && hand_people(hand.raw());
    const auto t2 = Clock::now();
    state.PauseTiming();
    // The counts catch inserts that succeeded without storing a row, which the ok flags cannot
    // show.
    if (!ok_a || !ok_b || brb_count(mine.raw(), "node") != kPeople || brb_count(hand.raw(), "node") != kPeople) {
      state.SkipWithError("wrong result");
    }
    state.ResumeTiming();
    a += t1 - t0;
    b += t2 - t1;
  }
  nuxo::bench::ratio_counters(state, a, b);
  // ratio_counters has to come first, as it supplies the two nanosecond counters read here. With
  // nuxo_ns at 500,000,000 the run took 0.5 s, and 100,000 / 0.5 gives 200,000 nodes per second.
  state.counters["nuxo_nodes_per_s"] = kPeople / (state.counters["nuxo_ns"] * 1e-9);
  state.counters["sqlite_nodes_per_s"] = kPeople / (state.counters["sqlite_ns"] * 1e-9);
}
BENCHMARK(bound_rows_create_vs_sqlite)->Unit(benchmark::kMillisecond)->Iterations(2);

void bound_rows_edges_vs_sqlite(benchmark::State& state) {
  Clock::duration a{}, b{};
  for (auto _ : state) {
    state.PauseTiming();
    BrbFile mine("edges_ours");
    BrbFile hand("edges_hand");
    // Both sides get their 100,000 people before the clock starts, each by its own road. On the
    // hand-written side the names must exist before hand_people looks them up.
    const bool ready = run_batches(mine.db, kCreatePeople, kPeople, kPeopleBatch, &people_batch) &&
                       hand_dictionary(hand.db) && hand_people(hand.raw());
    state.ResumeTiming();
    const auto t0 = Clock::now();
    // If the setup failed, neither side runs, and the check below reports the iteration as an
    // error.
    const bool ok_a = ready && run_batches(mine.db, kCreateEdges, kEdges, kEdgeBatch, &edge_batch);
    const auto t1 = Clock::now();
    const bool ok_b = ready && hand_edges(hand.raw());
    const auto t2 = Clock::now();
    state.PauseTiming();
    if (!ok_a || !ok_b || brb_count(mine.raw(), "edge") != kEdges || brb_count(hand.raw(), "edge") != kEdges) {
      state.SkipWithError("wrong result");
    }
    state.ResumeTiming();
    a += t1 - t0;
    b += t2 - t1;
  }
  nuxo::bench::ratio_counters(state, a, b);
  state.counters["nuxo_rels_per_s"] = kEdges / (state.counters["nuxo_ns"] * 1e-9);
  state.counters["sqlite_rels_per_s"] = kEdges / (state.counters["sqlite_ns"] * 1e-9);
}
BENCHMARK(bound_rows_edges_vs_sqlite)->Unit(benchmark::kMillisecond)->Iterations(1);

// Equal to kPeople, so the edges use exactly one cycle of edge_ends: each person is the source of
// one edge and the target of one, and no pair repeats.
constexpr int kPropEdges = 100000;
constexpr const char* kCreatePropEdges =
    "UNWIND $rows AS r MATCH (a:Person {id: r.a}), (b:Person {id: r.b}) CREATE (a)-[:KNOWS {since: r.since}]->(b)";

// Gives the years 1990 to 2019 in turn: i = 29 gives 2019 and i = 30 starts again at 1990. Both
// sides call it, so they store the same values.
int edge_since(int i) { return 1990 + i % 30; }

// Builds all rows as one batch, with edge numbers from 0 as in hand_prop_edges.
nuxo_query_params* prop_edge_params(int count) {
  std::vector<NuxoResultCell> cells;
  cells.reserve(static_cast<std::size_t>(count) * 3);
  for (int i = 0; i < count; ++i) {
    const auto [a, b] = edge_ends(i);
    cells.push_back(NuxoResultCell{NUXO_CELL_INT, a, 0.0, nullptr, 0});
    cells.push_back(NuxoResultCell{NUXO_CELL_INT, b, 0.0, nullptr, 0});
    cells.push_back(NuxoResultCell{NUXO_CELL_INT, edge_since(i), 0.0, nullptr, 0});
  }
  const NuxoTextView columns[] = {brb_tv("a"), brb_tv("b"), brb_tv("since")};
  nuxo_query_params* params = nuxo_query_params_new();
  nuxo_query_params_set_row_map_columns(params, brb_tv("rows"), static_cast<uint64_t>(count), columns, 3,
                                        cells.data(), nullptr, nullptr);
  return params;
}

// Each row's relationship through the id index and its since property, the
// statistics once at the end.
bool hand_prop_edges(sqlite3* raw) {
  sqlite3_stmt* edge = nullptr;
  sqlite3_stmt* prop = nullptr;
  // Works like the insert in hand_edges, except that the type id is bound as ?4 after a single
  // lookup instead of being selected for every row.
  sqlite3_prepare_v2(raw,
                     "INSERT INTO edge(from_node, to_node, type_id)\n"
                     "SELECT a.node_id, b.node_id, ?4\n"
                     "FROM node_property a INDEXED BY idx_np_key_num, node_property b INDEXED BY idx_np_key_num\n"
                     "WHERE a.key_id = ?3 AND typeof(a.value) IN ('integer', 'real') AND a.value = ?1\n"
                     "  AND b.key_id = ?3 AND typeof(b.value) IN ('integer', 'real') AND b.value = ?2",
                     -1, &edge, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO edge_property(edge_id, key_id, value) VALUES (?1, ?2, ?3)", -1, &prop,
                     nullptr);
  // Returns the first column of the first row, or 0 if there is none. It finalizes its statement,
  // so nothing is left open when the transaction begins.
  const auto id_of = [&](const char* query) {
    std::int64_t id = 0;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(raw, query, -1, &q, nullptr);
    if (sqlite3_step(q) == SQLITE_ROW) id = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    return id;
  };
  const std::int64_t key = id_of("SELECT id FROM key_dict WHERE name = 'id'");
  const std::int64_t since = id_of("SELECT id FROM key_dict WHERE name = 'since'");
  const std::int64_t type = id_of("SELECT id FROM edge_type WHERE type = 'KNOWS'");
  // A single transaction for all 100,000 edges, as the other side writes them with a single
  // statement.
  bool ok = brb_exec(raw, "BEGIN IMMEDIATE");
  for (int i = 0; ok && i < kPropEdges; ++i) {
    const auto [a, b] = edge_ends(i);
    sqlite3_bind_int64(edge, 1, a);
    sqlite3_bind_int64(edge, 2, b);
    sqlite3_bind_int64(edge, 3, key);
    sqlite3_bind_int64(edge, 4, type);
    ok = sqlite3_step(edge) == SQLITE_DONE;
    sqlite3_reset(edge);
    // The id of the edge just stored, read before the property insert can replace it. If the edge
    // insert failed, the bindings are still set but ok keeps the property from being written.
    sqlite3_bind_int64(prop, 1, sqlite3_last_insert_rowid(raw));
    sqlite3_bind_int64(prop, 2, since);
    sqlite3_bind_int64(prop, 3, edge_since(i));
    ok = ok && sqlite3_step(prop) == SQLITE_DONE;
    sqlite3_reset(prop);
  }
  const std::string n = std::to_string(kPropEdges);
  // The statistics change once for the whole load: 100,000 edges between Person nodes and 100,000
  // integer values of since. Both updates come before the COMMIT, so they take effect together
  // with the rows.
  ok = ok &&
       brb_exec(raw,
                "INSERT INTO graph_shape_edge_scope(type_id, source_label_id, target_label_id, owner_count) "
                "SELECT t.id, l.id, l.id, " + n +
                    " FROM edge_type t, label_type l WHERE t.type = 'KNOWS' AND l.type = 'Person' "
                    "ON CONFLICT(type_id, source_label_id, target_label_id) DO UPDATE SET owner_count = "
                    "owner_count + excluded.owner_count;"
                    "INSERT INTO graph_shape_edge_property(type_id, source_label_id, target_label_id, key_id, "
                    "storage_class, tag, present_count) SELECT t.id, l.id, l.id, k.id, 'integer', '', " + n +
                    " FROM edge_type t, label_type l, key_dict k WHERE t.type = 'KNOWS' AND l.type = 'Person' "
                    "AND k.name = 'since' ON CONFLICT(type_id, source_label_id, target_label_id, key_id, "
                    "storage_class, tag) DO UPDATE SET present_count = present_count + excluded.present_count;") &&
       brb_exec(raw, "COMMIT");
  sqlite3_finalize(edge);
  sqlite3_finalize(prop);
  return ok;
}

void bound_rows_edge_props_vs_sqlite(benchmark::State& state) {
  Clock::duration a{}, b{};
  for (auto _ : state) {
    state.PauseTiming();
    BrbFile mine("edge_props_ours");
    BrbFile hand("edge_props_hand");
    // hand_dictionary does not create the key since, so a second throwaway relationship adds it.
    // Without that the lookup in hand_prop_edges would find no row and use 0 as the key id.
    const bool ready = run_batches(mine.db, kCreatePeople, kPeople, kPeopleBatch, &people_batch) &&
                       hand_dictionary(hand.db) && hand_people(hand.raw()) &&
                       nuxo_run(hand.db, "CREATE (p:Person {id: -1})-[:KNOWS {since: 0}]->(p) DETACH DELETE p",
                                nullptr) == NUXO_OK;
    // Built before t0, so unlike the batched benchmarks this one measures the statement without
    // the cost of preparing its parameters.
    nuxo_query_params* params = prop_edge_params(kPropEdges);
    NuxoExecOptions options{0, 0, params};
    state.ResumeTiming();
    const auto t0 = Clock::now();
    const bool ok_a = ready && nuxo_run_with_options(mine.db, kCreatePropEdges, &options, nullptr) == NUXO_OK;
    const auto t1 = Clock::now();
    const bool ok_b = ready && hand_prop_edges(hand.raw());
    const auto t2 = Clock::now();
    state.PauseTiming();
    nuxo_query_params_free(params);
    // Counting properties covers the edges too, because each edge is given exactly one.
    if (!ok_a || !ok_b || brb_count(mine.raw(), "edge_property") != kPropEdges ||
        brb_count(hand.raw(), "edge_property") != kPropEdges) {
      state.SkipWithError("wrong result");
    }
    state.ResumeTiming();
    a += t1 - t0;
    b += t2 - t1;
  }
  nuxo::bench::ratio_counters(state, a, b);
  state.counters["nuxo_rels_per_s"] = kPropEdges / (state.counters["nuxo_ns"] * 1e-9);
  state.counters["sqlite_rels_per_s"] = kPropEdges / (state.counters["sqlite_ns"] * 1e-9);
}
BENCHMARK(bound_rows_edge_props_vs_sqlite)->Unit(benchmark::kMillisecond)->Iterations(2);

void bound_rows_plan_vs_staged(benchmark::State& state) {
  Clock::duration a{}, b{};
  for (auto _ : state) {
    state.PauseTiming();
    BrbFile planned("plan");
    BrbFile staged("staged");
    state.ResumeTiming();
    const auto t0 = Clock::now();
    // Total and batch size are equal, so run_batches makes one pass with the ids 1 to 10,000.
    const bool ok_a = run_batches(planned.db, kCreatePeople, kPeopleBatch, kPeopleBatch, &people_batch);
    const auto t1 = Clock::now();
    // Set for the second run only and removed straight after it, so that the planned run of the
    // next iteration starts without it. The variable applies to the whole process, not to one
    // database.
    setenv("NUXO_SMALL_WRITE_FAST_PATH", "off", 1);
    const bool ok_b = run_batches(staged.db, kCreatePeople, kPeopleBatch, kPeopleBatch, &people_batch);
    unsetenv("NUXO_SMALL_WRITE_FAST_PATH");
    const auto t2 = Clock::now();
    if (!ok_a || !ok_b) state.SkipWithError("wrong result");
    a += t1 - t0;
    b += t2 - t1;
  }
  nuxo::bench::ratio_counters(state, a, b);
  state.counters["plan_nodes_per_s"] = kPeopleBatch / (state.counters["nuxo_ns"] * 1e-9);
  // Both sides are Nuxo here. The staged time was passed as the second duration, so it is read
  // from the counter named sqlite_ns.
  state.counters["staged_nodes_per_s"] = kPeopleBatch / (state.counters["sqlite_ns"] * 1e-9);
}
BENCHMARK(bound_rows_plan_vs_staged)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
