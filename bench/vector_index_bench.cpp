// A cosine vector index over 100,000 random 128-dimension vectors on :Doc
// nodes, 1,000 queries of k = 10 answered three ways: the Cypher procedure
// call, the index's own search on the sidecar file, and a brute-force SQL
// scan over the stored vectors (the exact answer). Recall@10 of the first two
// against the third, median and 99th-percentile latency of each, the cost of
// the full build and of one single-node SET's synchronisation.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "capi/handles.h"
#include "core/backends/default/index/vector_index_definition.h"
#include "core/backends/default/index/vector_sidecar.h"
#include "nuxo.h"

namespace nuxo::bench {
namespace {

constexpr int kNodes = 100'000;
constexpr int kDims = 128;
constexpr int kQueries = 1'000;
constexpr int kK = 10;
constexpr int kBatch = 1'000;

using Ids = std::vector<std::int64_t>;

std::vector<float> random_vector(std::mt19937& rng) {
  std::normal_distribution<float> normal(0.0F, 1.0F);
  std::vector<float> v(kDims);
  for (float& x : v) x = normal(rng);
  return v;
}

std::string json_list(const std::vector<float>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out += ",";
    out += std::to_string(v[i]);
  }
  return out + "]";
}

// The first column of every row, as integers.
Ids cypher_ids(nuxo_db* db, const char* script, const NuxoExecOptions* options) {
  Ids ids;
  nuxo_table* table = nullptr;
  if (nuxo_exec_one_with_options(db, script, options, &table, nullptr) != NUXO_OK) return ids;
  nuxo_rows* rows = nullptr;
  if (nuxo_table_rows_open(table, &rows, nullptr) == NUXO_OK) {
    NuxoResultCell cells[8];
    std::uint64_t n = 0;
    while (nuxo_rows_next(rows, cells, 8, &n, nullptr) == 1) ids.push_back(cells[0].int_value);
  }
  nuxo_rows_close(rows);
  nuxo_table_close(table);
  return ids;
}

Ids sql_ids(sqlite3* conn, sqlite3_stmt* stmt, const std::string& query) {
  Ids ids;
  sqlite3_bind_text(stmt, 1, query.c_str(), static_cast<int>(query.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(stmt, 0));
  sqlite3_reset(stmt);
  (void)conn;
  return ids;
}

double recall(const Ids& found, const Ids& exact) {
  const std::set<std::int64_t> truth(exact.begin(), exact.end());
  std::size_t hits = 0;
  for (std::int64_t id : found) hits += truth.count(id);
  return exact.empty() ? 1.0 : static_cast<double>(hits) / static_cast<double>(exact.size());
}

void VectorIndexFigures(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    ScratchDir dir;
    nuxo_db* db = nullptr;
    if (nuxo_open(dir.file("vectors.db").c_str(), &db, nullptr) != NUXO_OK) {
      state.SkipWithError("open failed");
      return;
    }
    std::mt19937 rng(38);
    nuxo_query_params* params = nuxo_query_params_new();
    const NuxoExecOptions with_params{0, 0, params};
    const std::string rows_name = "rows";
    for (int start = 0; start < kNodes; start += kBatch) {
      std::string rows = "[";
      for (int i = 0; i < kBatch; ++i) rows += (i > 0 ? "," : "") + json_list(random_vector(rng));
      rows += "]";
      nuxo_query_params_set_json(params, text_view(rows_name), text_view(rows), nullptr);
      if (nuxo_run_with_options(db, "UNWIND $rows AS v CREATE (:Doc {vec: v})", &with_params, nullptr) != NUXO_OK) {
        state.SkipWithError("load failed");
        return;
      }
    }

    // The full build.
    const auto b0 = Clock::now();
    char* err = nullptr;
    if (nuxo_run(db,
                 "CREATE VECTOR INDEX docs FOR (n:Doc) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 128, "
                 "`vector.similarity_function`: 'cosine'}}",
                 &err) != NUXO_OK) {
      state.SkipWithError(err != nullptr ? err : "index failed");
      return;
    }
    const double build_ms = std::chrono::duration<double, std::milli>(Clock::now() - b0).count();

    const core::Connection& conn = db->db->connection();
    auto definition = core::load_vector_index_definition(conn, "docs");
    if (!definition || !*definition) {
      state.SkipWithError("no definition");
      return;
    }
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(conn.get(),
                       "SELECT np.node_id, nuxo_cypher_vector_similarity_cosine(np.value, ?1) AS s\n"
                       "  FROM node_property np\n"
                       " WHERE np.key_id = (SELECT id FROM key_dict WHERE name = 'vec')\n"
                       " ORDER BY s DESC, np.node_id LIMIT 10",
                       -1, &scan, nullptr);

    std::vector<double> cypher_ms, direct_ms, scan_ms;
    double cypher_recall = 0;
    double direct_recall = 0;
    std::size_t disagreements = 0;
    const std::string q_name = "q";
    for (int i = 0; i < kQueries; ++i) {
      const std::vector<float> query = random_vector(rng);
      const std::string json = json_list(query);
      nuxo_query_params_set_json(params, text_view(q_name), text_view(json), nullptr);

      const auto t0 = Clock::now();
      const Ids by_cypher = cypher_ids(
          db, "CALL db.index.vector.queryNodes('docs', 10, $q) YIELD node, score RETURN id(node) AS id, score",
          &with_params);
      const auto t1 = Clock::now();
      Ids by_index;
      auto opened = core::open_vector_sidecar(*db->db->vector_root(), **definition);
      if (opened) {
        auto matches = core::search_opened_vector_index(**opened, query, kK);
        if (matches) {
          for (const core::VectorMatch& m : *matches) by_index.push_back(m.id);
        }
      }
      const auto t2 = Clock::now();
      const Ids exact = sql_ids(conn.get(), scan, json);
      const auto t3 = Clock::now();

      cypher_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      direct_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      scan_ms.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
      cypher_recall += recall(by_cypher, exact);
      direct_recall += recall(by_index, exact);
      if (std::set<std::int64_t>(by_cypher.begin(), by_cypher.end()) !=
          std::set<std::int64_t>(by_index.begin(), by_index.end())) {
        ++disagreements;
      }
    }
    sqlite3_finalize(scan);

    // One writing statement's synchronisation: a single node's vector set.
    nuxo_query_params_set_json(params, text_view(q_name), text_view(json_list(random_vector(rng))), nullptr);
    const auto s0 = Clock::now();
    nuxo_run_with_options(db, "MATCH (n:Doc) WHERE id(n) = 1 SET n.vec = $q", &with_params, nullptr);
    const double set_with_index_ms = std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
    nuxo_run(db, "DROP INDEX docs", nullptr);
    const auto s1 = Clock::now();
    nuxo_run_with_options(db, "MATCH (n:Doc) WHERE id(n) = 1 SET n.vec = $q", &with_params, nullptr);
    const double set_without_index_ms = std::chrono::duration<double, std::milli>(Clock::now() - s1).count();

    nuxo_query_params_free(params);
    nuxo_close(db);

    state.counters["recall_cypher"] = cypher_recall / kQueries;
    state.counters["recall_direct"] = direct_recall / kQueries;
    state.counters["cypher_vs_direct_differ"] = static_cast<double>(disagreements);
    state.counters["cypher_p50_ms"] = percentile(cypher_ms, 0.50);
    state.counters["cypher_p99_ms"] = percentile(cypher_ms, 0.99);
    state.counters["direct_p50_ms"] = percentile(direct_ms, 0.50);
    state.counters["direct_p99_ms"] = percentile(direct_ms, 0.99);
    state.counters["scan_p50_ms"] = percentile(scan_ms, 0.50);
    state.counters["scan_p99_ms"] = percentile(scan_ms, 0.99);
    state.counters["build_ms"] = build_ms;
    state.counters["set_sync_ms"] = set_with_index_ms;
    state.counters["set_plain_ms"] = set_without_index_ms;
  }
}

BENCHMARK(VectorIndexFigures)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace nuxo::bench
