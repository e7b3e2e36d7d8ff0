// Relationship loads keyed by a value of each row, every spelling of the key
// beside hand-written SQL that finds both endpoints of every row through the
// property index and the relationship between them. 3,000 :Paper nodes with
// an index on pid, 500 rows; the relationships exist after the first run, so
// each run is the keyed MERGE read.
//
//   row_key/with_alias     WITH c[0] AS s, c[1] AS d MATCH (a:Paper {pid: s}) ...
//   row_key/map_inline     UNWIND $m AS c MATCH (a:Paper {pid: c.s}) ...
//   row_key/where_element  MATCH (a:Paper) WHERE a.pid = c[0] ...
//   row_key/where_entry    MATCH (a:Paper) WHERE a.pid = c.s ...
//   row_key/inline_element MATCH (a:Paper {pid: c[0]}) ...
//   row_key/arithmetic     MATCH (a:Paper) WHERE a.pid = c[0] + 0 ...
//   row_key/parameter      MATCH (a:Paper) WHERE a.pid = $s ..., one statement per row
//   row_key/parameter_inline  MATCH (a:Paper {pid: $s}) ..., one statement per row
//
// Counters: both sides' nanoseconds per run and their ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "capi/handles.h"
#include "nuxo.h"
#include "person_graph.h"
#include "run_helpers.h"

namespace {

using nuxo::bench::person_graph::scalar;

constexpr int kPapers = 3000;
constexpr int kRows = 500;

NuxoTextView rk_tv(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Row k cites paper (7k mod 3000) + 1 from paper (13k mod 3000) + 1.
int rk_source(int k) { return (13 * k) % kPapers + 1; }
int rk_target(int k) { return (7 * k + 1) % kPapers + 1; }

struct RowKeyGraph {
  nuxo_db* db = nullptr;
  sqlite3* sql = nullptr;
  std::string pairs;  // [[s, d], ...]
  std::string maps;   // [{s: .., d: ..}, ...] as JSON
  std::string hand;   // the hand-written SQL

  RowKeyGraph() {
    if (nuxo_open(nullptr, &db, nullptr) != NUXO_OK) return;
    sql = db->db->connection().get();
    nuxo_run(db, "CREATE INDEX FOR (p:Paper) ON (p.pid)", nullptr);
    nuxo_run(db, ("UNWIND range(1, " + std::to_string(kPapers) + ") AS i CREATE (:Paper {pid: i})").c_str(), nullptr);
    pairs = "[";
    maps = "[";
    for (int k = 0; k < kRows; ++k) {
      const std::string s = std::to_string(rk_source(k));
      const std::string d = std::to_string(rk_target(k));
      pairs += (k > 0 ? ", [" : "[") + s + ", " + d + "]";
      maps += std::string(k > 0 ? ", " : "") + "{\"s\": " + s + ", \"d\": " + d + "}";
    }
    pairs += "]";
    maps += "]";
    run("UNWIND $c AS c WITH c[0] AS s, c[1] AS d MATCH (a:Paper {pid: s}), (b:Paper {pid: d})"
        " MERGE (a)-[:CITES]->(b)");
    const std::string key = std::to_string(scalar(sql, "SELECT id FROM key_dict WHERE name = 'pid'"));
    const std::string type = std::to_string(scalar(sql, "SELECT id FROM edge_type WHERE type = 'CITES'"));
    hand = "SELECT e.id FROM json_each('" + pairs +
           "') j"
           " CROSS JOIN node_property x ON x.key_id = " + key +
           " AND typeof(x.value) IN ('integer','real') AND x.value = json_extract(j.value, '$[0]')"
           " CROSS JOIN node_property y ON y.key_id = " + key +
           " AND typeof(y.value) IN ('integer','real') AND y.value = json_extract(j.value, '$[1]')"
           " CROSS JOIN edge e ON e.from_node = x.node_id AND e.to_node = y.node_id AND e.type_id = " + type;
  }
  ~RowKeyGraph() { nuxo_close(db); }

  // Runs `statement` with $c (pairs) and $m (maps); whether it ran.
  bool run(const char* statement) const {
    nuxo_query_params* params = nuxo_query_params_new();
    nuxo_query_params_set_json(params, rk_tv("c"), rk_tv(pairs), nullptr);
    nuxo_query_params_set_json(params, rk_tv("m"), rk_tv(maps), nullptr);
    NuxoExecOptions options{0, 0, params};
    const bool ok = nuxo_run_with_options(db, statement, &options, nullptr) == NUXO_OK;
    nuxo_query_params_free(params);
    return ok;
  }

  // The statement once per row with $s and $d.
  bool run_per_row(const char* statement) const {
    bool ok = true;
    for (int k = 0; k < kRows && ok; ++k) {
      nuxo_query_params* params = nuxo_query_params_new();
      nuxo_query_params_set_json(params, rk_tv("s"), rk_tv(std::to_string(rk_source(k))), nullptr);
      nuxo_query_params_set_json(params, rk_tv("d"), rk_tv(std::to_string(rk_target(k))), nullptr);
      NuxoExecOptions options{0, 0, params};
      ok = nuxo_run_with_options(db, statement, &options, nullptr) == NUXO_OK;
      nuxo_query_params_free(params);
    }
    return ok;
  }
};

const RowKeyGraph& rk_graph() {
  static const RowKeyGraph graph;
  return graph;
}

void rk_bench(benchmark::State& state, const char* statement, bool per_row) {
  const RowKeyGraph& g = rk_graph();
  if (g.sql == nullptr) {
    state.SkipWithError("no database");
    return;
  }
  nuxo::bench::interleaved(
      state, [&] { return per_row ? g.run_per_row(statement) : g.run(statement); },
      [&] { return nuxo::bench::run_sqlite(g.sql, g.hand.c_str()) == static_cast<std::uint64_t>(kRows); });
}

#define NUXO_ROW_KEY_BENCH(name, statement, per_row)                                          \
  void BM_row_key_##name(benchmark::State& state) { rk_bench(state, statement, per_row); } \
  BENCHMARK(BM_row_key_##name)->Name("row_key/" #name)->Unit(benchmark::kMillisecond)

NUXO_ROW_KEY_BENCH(with_alias,
                   "UNWIND $c AS c WITH c[0] AS s, c[1] AS d MATCH (a:Paper {pid: s}) MATCH (b:Paper {pid: d})"
                   " MERGE (a)-[:CITES]->(b)",
                   false);
NUXO_ROW_KEY_BENCH(map_inline,
                   "UNWIND $m AS c MATCH (a:Paper {pid: c.s}) MATCH (b:Paper {pid: c.d}) MERGE (a)-[:CITES]->(b)",
                   false);
NUXO_ROW_KEY_BENCH(where_element,
                   "UNWIND $c AS c MATCH (a:Paper) WHERE a.pid = c[0] MATCH (b:Paper) WHERE b.pid = c[1]"
                   " MERGE (a)-[:CITES]->(b)",
                   false);
NUXO_ROW_KEY_BENCH(where_entry,
                   "UNWIND $m AS c MATCH (a:Paper) WHERE a.pid = c.s MATCH (b:Paper) WHERE b.pid = c.d"
                   " MERGE (a)-[:CITES]->(b)",
                   false);
NUXO_ROW_KEY_BENCH(inline_element,
                   "UNWIND $c AS c MATCH (a:Paper {pid: c[0]}) MATCH (b:Paper {pid: c[1]}) MERGE (a)-[:CITES]->(b)",
                   false);
NUXO_ROW_KEY_BENCH(arithmetic,
                   "UNWIND $c AS c MATCH (a:Paper) WHERE a.pid = c[0] + 0 MATCH (b:Paper) WHERE b.pid = c[1] * 1"
                   " MERGE (a)-[:CITES]->(b)",
                   false);
NUXO_ROW_KEY_BENCH(parameter,
                   "MATCH (a:Paper) WHERE a.pid = $s MATCH (b:Paper) WHERE b.pid = $d MERGE (a)-[:CITES]->(b)", true);
NUXO_ROW_KEY_BENCH(parameter_inline, "MATCH (a:Paper {pid: $s}) MATCH (b:Paper {pid: $d}) MERGE (a)-[:CITES]->(b)",
                   true);

}  // namespace
