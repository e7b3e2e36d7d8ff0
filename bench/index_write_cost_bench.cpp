// What the secondary indexes add to one write statement, as ratios to the
// same statement on a database of the same :Doc nodes without an index, the
// two sides taking turns in one run: an unrelated CREATE (a label no index
// covers), an unrelated SET (a property no index reads, on 600 indexed
// nodes) and an indexed CREATE, with a 64-dimension vector index of 5,000
// and 50,000 vectors and a full-text index of 5,000 and 50,000 texts.
// - IndexWriteCost: "<index>_<write>_ratio" and the medians in ms behind them.
// - VectorQueryOpenCost: a query of a 20,000 x 128 vector index with the
//   cache of opened indexes off (each query opens the file) and on.
// - VectorQueryQueueCost: a query of a 50,000 x 64 vector index with 0, 100
//   and 1,000 writes queued.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "nuxo.h"

namespace nuxo::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 1'000;
constexpr int kRepeats = 25;
constexpr int kSetNodes = 600;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::string json_vector(std::mt19937& rng, int dims) {
  std::normal_distribution<float> normal(0.0F, 1.0F);
  std::string out = "[";
  for (int i = 0; i < dims; ++i) out += (i > 0 ? "," : "") + std::to_string(normal(rng));
  return out + "]";
}

std::string text(std::mt19937& rng) {
  static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};
  std::uniform_int_distribution<int> pick(0, 15);
  std::string out;
  for (int w = 0; w < 6; ++w) out += (w > 0 ? " " : "") + std::string(words[pick(rng)]);
  return out;
}

// A file database of `nodes` :Doc nodes, each with a vector `emb` of `dims`
// numbers and a text `txt`, and the index `index` made after the load.
class Docs {
 public:
  Docs(const std::string& name, int nodes, int dims, const std::string& index) {
    if (nuxo_open(dir_.file(name + ".db").c_str(), &db_, nullptr) != NUXO_OK) {
      db_ = nullptr;
      return;
    }
    std::mt19937 rng(55);
    nuxo_query_params* params = nuxo_query_params_new();
    const NuxoExecOptions options{0, 0, params};
    const std::string rows_name = "rows";
    for (int start = 0; start < nodes; start += kBatch) {
      std::string rows = "[";
      for (int i = 0; i < kBatch && start + i < nodes; ++i) {
        rows += std::string(i > 0 ? "," : "") + "{\"emb\":" + json_vector(rng, dims) + ",\"txt\":\"" + text(rng) +
                "\"}";
      }
      rows += "]";
      nuxo_query_params_set_json(params, text_view(rows_name), text_view(rows), nullptr);
      if (nuxo_run_with_options(db_, "UNWIND $rows AS r CREATE (:Doc {emb: r.emb, txt: r.txt})", &options,
                                nullptr) != NUXO_OK) {
        close();
        break;
      }
    }
    nuxo_query_params_free(params);
    if (db_ != nullptr && !index.empty() && nuxo_run(db_, index.c_str(), nullptr) != NUXO_OK) close();
  }
  ~Docs() { close(); }
  Docs(const Docs&) = delete;
  Docs& operator=(const Docs&) = delete;

  nuxo_db* db() const { return db_; }

 private:
  void close() {
    if (db_ != nullptr) nuxo_close(db_);
    db_ = nullptr;
  }

  ScratchDir dir_;
  nuxo_db* db_ = nullptr;
};

// The median ms of `repeats` runs of each statement `write(i)` gives, on
// the two databases in turn.
struct Pair {
  double plain_ms;
  double indexed_ms;
};
Pair median_pair(nuxo_db* plain, nuxo_db* indexed, const std::function<std::string(int)>& write) {
  std::vector<double> a, b;
  for (int i = 0; i < kRepeats; ++i) {
    const std::string statement = write(i);
    for (int turn = 0; turn < 2; ++turn) {
      nuxo_db* db = (turn == 0) == (i % 2 == 0) ? plain : indexed;
      const auto t0 = Clock::now();
      nuxo_run(db, statement.c_str(), nullptr);
      (db == plain ? a : b).push_back(ms_since(t0));
    }
  }
  return Pair{percentile(a, 0.5), percentile(b, 0.5)};
}

void IndexWriteCost(benchmark::State& state) {
  const std::string vector_index =
      "CREATE VECTOR INDEX v FOR (n:Doc) ON (n.emb) OPTIONS {indexConfig: {`vector.dimensions`: 64}}";
  const std::string text_index = "CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.txt]";
  for (auto _ : state) {
    struct Setup {
      const char* name;
      int nodes;
      const std::string* index;
    };
    const Setup setups[] = {{"vec5k", 5'000, &vector_index},
                            {"vec50k", 50'000, &vector_index},
                            {"fts5k", 5'000, &text_index},
                            {"fts50k", 50'000, &text_index}};
    for (const Setup& setup : setups) {
      Docs plain(std::string(setup.name) + "_plain", setup.nodes, 64, "");
      Docs indexed(setup.name, setup.nodes, 64, *setup.index);
      if (plain.db() == nullptr || indexed.db() == nullptr) {
        state.SkipWithError("load failed");
        return;
      }
      std::mt19937 rng(56);
      const std::string set_nodes = std::to_string(kSetNodes);
      struct Write {
        const char* name;
        std::function<std::string(int)> statement;
      };
      const Write writes[] = {
          {"unrelated_create", [](int i) { return "CREATE (:Other {x: " + std::to_string(i) + "})"; }},
          {"unrelated_set",
           [&](int i) {
             return "MATCH (n:Doc) WHERE id(n) <= " + set_nodes + " SET n.x = " + std::to_string(i);
           }},
          {"indexed_create",
           [&](int) { return "CREATE (:Doc {emb: " + json_vector(rng, 64) + ", txt: '" + text(rng) + "'})"; }},
      };
      for (const Write& write : writes) {
        const Pair pair = median_pair(plain.db(), indexed.db(), write.statement);
        const std::string key = std::string(setup.name) + "_" + write.name;
        state.counters[key + "_plain_ms"] = pair.plain_ms;
        state.counters[key + "_indexed_ms"] = pair.indexed_ms;
        state.counters[key + "_ratio"] = pair.plain_ms > 0 ? pair.indexed_ms / pair.plain_ms : 0;
      }
    }
  }
}

BENCHMARK(IndexWriteCost)->Iterations(1)->Unit(benchmark::kSecond);

// Milliseconds of each query, run in order.
std::vector<double> query_ms(nuxo_db* db, const std::vector<std::string>& queries) {
  std::vector<double> ms;
  for (const std::string& query : queries) {
    const auto t0 = Clock::now();
    nuxo_table* table = nullptr;
    if (nuxo_exec_one(db, query.c_str(), &table, nullptr) == NUXO_OK) nuxo_table_close(table);
    ms.push_back(ms_since(t0));
  }
  return ms;
}

void VectorQueryOpenCost(benchmark::State& state) {
  constexpr int kQueries = 200;
  for (auto _ : state) {
    Docs docs("open", 20'000, 128,
              "CREATE VECTOR INDEX v FOR (n:Doc) ON (n.emb) OPTIONS {indexConfig: {`vector.dimensions`: 128}}");
    if (docs.db() == nullptr) {
      state.SkipWithError("load failed");
      return;
    }
    std::mt19937 rng(57);
    std::vector<std::string> queries;
    for (int i = 0; i < kQueries; ++i) {
      queries.push_back("CALL db.index.vector.queryNodes('v', 10, " + json_vector(rng, 128) +
                        ") YIELD node RETURN id(node)");
    }
    // A disabled cache is emptied at its next use: all queries without it,
    // then all with it (the first of which fills it).
    auto run_all = [&](bool cached) {
      if (cached) setenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES", "1", 1);
      std::vector<double> ms = query_ms(docs.db(), queries);
      unsetenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES");
      return ms;
    };
    const std::vector<double> off = run_all(false);
    std::vector<double> on = run_all(true);
    on.erase(on.begin());
    state.counters["uncached_p50_ms"] = percentile(off, 0.5);
    state.counters["cached_p50_ms"] = percentile(on, 0.5);
    state.counters["uncached_ratio"] = percentile(off, 0.5) / percentile(on, 0.5);
  }
}

BENCHMARK(VectorQueryOpenCost)->Iterations(1)->Unit(benchmark::kSecond);

// A query of a 50,000 x 64 vector index whose writes are still queued (the
// query merges them): 0, 100 and 1,000 queued entities, the cache of
// opened indexes off, as ratios to the empty queue.
void VectorQueryQueueCost(benchmark::State& state) {
  constexpr int kQueries = 100;
  for (auto _ : state) {
    Docs docs("queue", 50'000, 64,
              "CREATE VECTOR INDEX v FOR (n:Doc) ON (n.emb) OPTIONS {indexConfig: {`vector.dimensions`: 64}}");
    if (docs.db() == nullptr) {
      state.SkipWithError("load failed");
      return;
    }
    std::mt19937 rng(58);
    std::vector<std::string> queries;
    for (int i = 0; i < kQueries; ++i) {
      queries.push_back("CALL db.index.vector.queryNodes('v', 10, " + json_vector(rng, 64) +
                        ") YIELD node RETURN id(node)");
    }
    auto p50 = [&] { return percentile(query_ms(docs.db(), queries), 0.5); };
    const double empty = p50();
    state.counters["queued0_p50_ms"] = empty;
    int queued = 0;
    for (const int target : {100, 1'000}) {
      // One new vector per node, half of them on nodes the file holds.
      for (; queued < target; ++queued) {
        const std::string write = queued % 2 == 0
                                      ? "CREATE (:Doc {emb: " + json_vector(rng, 64) + "})"
                                      : "MATCH (n:Doc) WHERE id(n) = " + std::to_string(queued) +
                                            " SET n.emb = " + json_vector(rng, 64);
        if (nuxo_run(docs.db(), write.c_str(), nullptr) != NUXO_OK) {
          state.SkipWithError("write failed");
          return;
        }
      }
      const double ms = p50();
      state.counters["queued" + std::to_string(target) + "_p50_ms"] = ms;
      state.counters["queued" + std::to_string(target) + "_ratio"] = ms / empty;
    }
  }
}

BENCHMARK(VectorQueryQueueCost)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace nuxo::bench
