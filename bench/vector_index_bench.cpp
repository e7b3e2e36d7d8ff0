// Vector index figures over 100,000 128-dimension vectors on :Doc nodes with
// a cosine index, 1,000 queries of k = 10.
// - VectorIndexFigures: the Cypher procedure call, the index's own search on
//   the sidecar file and a brute-force SQL scan over the stored vectors (the
//   exact answer): recall@10 of the first two against the third, median and
//   99th-percentile latency of each with the cache of opened indexes off (the
//   default) and on, the cost of the full build and of one single-node SET's
//   synchronisation.
// - VectorRecallAgainstSearchWidth: recall@10 and latency of the Cypher call
//   as the search width grows, for connectivity 16 (the default) and 32, on
//   the random vectors and on vectors near a 16-dimension subspace (as
//   embeddings are).
// - VectorEmbedderDrain: the synchronisation of one statement that queues
//   20,000 nodes of an embedder index whose values did not change.
// - VectorBesideTheLibrary: 20,000 vectors of 128 dimensions and 1,000
//   queries beside usearch used directly with the same settings: the
//   library's add and search against building the index (CREATE VECTOR
//   INDEX over loaded nodes, and loading nodes into an existing index, with
//   the same load without an index and the same load saving the index at
//   every statement beside) and the Cypher call with the
//   cache of opened indexes off (the default), on, and on with a byte cap
//   smaller than the index ("_x_library" against the library's queries
//   timed on their own, "_x_library_beside" against the library's search of
//   each query timed right after the call).
// - VectorDuplicateRecall: 3,000 distinct vectors beside a group of 0, 100,
//   300 or 1,000 copies of one vector: how many distinct vectors are not
//   their own nearest hit and recall@10 against brute force, after the
//   build and after 3,000 updates, deletes and re-adds.
// NUXO_BENCH_VECTOR_DIR names a directory that keeps the loaded database
// between runs (it is reused when present).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <usearch/index_dense.hpp>

#include "bench_figures.h"
#include "capi/handles.h"
#include "core/backends/default/index/vector_index_definition.h"
#include "core/backends/default/index/vector_sidecar.h"
#include "core/backends/default/index/vector_sync.h"
#include "nuxo.h"

namespace nuxo::bench {
namespace {

constexpr int kNodes = 100'000;
constexpr int kDims = 128;
constexpr int kQueries = 1'000;
constexpr int kK = 10;
constexpr int kBatch = 1'000;
constexpr const char* kCacheEntries = "NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES";

using Clock = std::chrono::steady_clock;
using Ids = std::vector<std::int64_t>;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Independent normal coordinates: the hardest case for a graph search.
std::vector<float> random_vector(std::mt19937& rng) {
  std::normal_distribution<float> normal(0.0F, 1.0F);
  std::vector<float> v(kDims);
  for (float& x : v) x = normal(rng);
  return v;
}

// A random point of a fixed 16-dimension subspace plus a little noise.
class SubspaceVectors {
 public:
  explicit SubspaceVectors(std::mt19937& rng) : basis_(16) {
    for (auto& b : basis_) b = random_vector(rng);
  }
  std::vector<float> operator()(std::mt19937& rng) const {
    std::normal_distribution<float> normal(0.0F, 1.0F);
    std::vector<float> v(kDims);
    for (const auto& b : basis_) {
      const float w = normal(rng);
      for (int i = 0; i < kDims; ++i) v[i] += w * b[i];
    }
    for (float& x : v) x += 0.05F * normal(rng);
    return v;
  }

 private:
  std::vector<std::vector<float>> basis_;
};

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

double recall(const Ids& found, const Ids& exact) {
  const std::set<std::int64_t> truth(exact.begin(), exact.end());
  std::size_t hits = 0;
  for (std::int64_t id : found) hits += truth.count(id);
  return exact.empty() ? 1.0 : static_cast<double>(hits) / static_cast<double>(exact.size());
}

// The cache of opened indexes on (one entry) or off for what follows.
void set_cache(bool on) {
  if (on) setenv(kCacheEntries, "1", 1);
  else unsetenv(kCacheEntries);
}

// A database of kNodes :Doc nodes with a vector each, in a scratch
// directory or the kept one. `make` gives the vectors.
class DocsDatabase {
 public:
  template <typename Make>
  DocsDatabase(const std::string& name, Make make, std::mt19937& rng, int nodes = kNodes) {
    const char* kept = std::getenv("NUXO_BENCH_VECTOR_DIR");
    if (kept == nullptr || *kept == '\0') scratch_.emplace();
    path_ = scratch_ ? scratch_->file(name + ".db") : (std::filesystem::path(kept) / (name + ".db")).string();
    reused_ = std::filesystem::exists(path_);
    if (nuxo_open(path_.c_str(), &db_, nullptr) != NUXO_OK) {
      db_ = nullptr;
      return;
    }
    params_ = nuxo_query_params_new();
    if (reused_) return;
    const std::string rows_name = "rows";
    for (int start = 0; start < nodes; start += kBatch) {
      std::string rows = "[";
      for (int i = 0; i < kBatch; ++i) rows += (i > 0 ? "," : "") + json_list(make(rng));
      rows += "]";
      nuxo_query_params_set_json(params_, text_view(rows_name), text_view(rows), nullptr);
      const NuxoExecOptions options{0, 0, params_};
      if (nuxo_run_with_options(db_, "UNWIND $rows AS v CREATE (:Doc {vec: v})", &options, nullptr) != NUXO_OK) {
        nuxo_close(db_);
        db_ = nullptr;
        return;
      }
    }
  }
  ~DocsDatabase() {
    if (params_ != nullptr) nuxo_query_params_free(params_);
    if (db_ != nullptr) nuxo_close(db_);
  }
  DocsDatabase(const DocsDatabase&) = delete;
  DocsDatabase& operator=(const DocsDatabase&) = delete;

  nuxo_db* db() const { return db_; }
  bool reused() const { return reused_; }
  nuxo_query_params* params() const { return params_; }
  bool has_index(const std::string& name) const {
    auto d = core::load_vector_index_definition(db_->db->connection(), name);
    return d && *d;
  }
  // Creates the index (when the database does not have it yet); its build
  // time in milliseconds, 0 when it was there.
  std::optional<double> ensure_index(const std::string& name, const std::string& extra_options = "") {
    if (has_index(name)) return 0.0;
    const auto t0 = Clock::now();
    const std::string create = "CREATE VECTOR INDEX " + name +
                               " FOR (n:Doc) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 128, "
                               "`vector.similarity_function`: 'cosine'}" +
                               extra_options + "}";
    if (nuxo_run(db_, create.c_str(), nullptr) != NUXO_OK) return std::nullopt;
    return ms_since(t0);
  }

 private:
  std::optional<ScratchDir> scratch_;
  std::string path_;
  bool reused_ = false;
  nuxo_db* db_ = nullptr;
  nuxo_query_params* params_ = nullptr;
};

// The exact top 10 by a brute-force SQL scan over the stored vectors.
class ExactScan {
 public:
  explicit ExactScan(nuxo_db* db) : conn_(db->db->connection().get()) {
    sqlite3_prepare_v2(conn_,
                       "SELECT np.node_id, nuxo_cypher_vector_similarity_cosine(np.value, ?1) AS s\n"
                       "  FROM node_property np\n"
                       " WHERE np.key_id = (SELECT id FROM key_dict WHERE name = 'vec')\n"
                       " ORDER BY s DESC, np.node_id LIMIT 10",
                       -1, &stmt_, nullptr);
  }
  ~ExactScan() { sqlite3_finalize(stmt_); }
  ExactScan(const ExactScan&) = delete;
  ExactScan& operator=(const ExactScan&) = delete;

  Ids operator()(const std::string& query) {
    Ids ids;
    sqlite3_bind_text(stmt_, 1, query.c_str(), static_cast<int>(query.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt_) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(stmt_, 0));
    sqlite3_reset(stmt_);
    return ids;
  }

 private:
  sqlite3* conn_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The Cypher call's ids for the query in parameter $q.
Ids cypher_query(const DocsDatabase& docs, const std::string& index) {
  const NuxoExecOptions options{0, 0, docs.params()};
  const std::string call = "CALL db.index.vector.queryNodes('" + index +
                           "', 10, $q) YIELD node, score RETURN id(node) AS id, score";
  return cypher_ids(docs.db(), call.c_str(), &options);
}

// The index's own search on its current sidecar file, opened as a query
// opens it.
Ids direct_query(const DocsDatabase& docs, const core::VectorIndexDefinition& d, const std::vector<float>& query) {
  Ids ids;
  auto opened = core::open_vector_sidecar(*docs.db()->db->vector_root(), d);
  if (!opened) return ids;
  auto matches = core::search_opened_vector_index(**opened, query, kK);
  if (matches) {
    for (const core::VectorMatch& m : *matches) ids.push_back(m.id);
  }
  return ids;
}

void set_query(const DocsDatabase& docs, const std::vector<float>& query) {
  const std::string name = "q";
  nuxo_query_params_set_json(docs.params(), text_view(name), text_view(json_list(query)), nullptr);
}

void VectorIndexFigures(benchmark::State& state) {
  for (auto _ : state) {
    std::mt19937 rng(38);
    DocsDatabase docs("vectors", random_vector, rng);
    if (docs.db() == nullptr) {
      state.SkipWithError("load failed");
      return;
    }
    set_cache(false);
    const auto build_ms = docs.ensure_index("docs");
    if (!build_ms) {
      state.SkipWithError("index failed");
      return;
    }
    auto definition = core::load_vector_index_definition(docs.db()->db->connection(), "docs");
    if (!definition || !*definition) {
      state.SkipWithError("no definition");
      return;
    }
    ExactScan exact_scan(docs.db());

    // All queries with the cache off, then all with it on (a disabled
    // cache is emptied at every use), then the exact scans. The second
    // search of a query finds the vectors it visits in the processor's
    // caches, so the Cypher call and the direct search take turns in going
    // first.
    // Drawn apart from the stored vectors, also when the database is reused.
    std::mt19937 query_rng(3800);
    std::vector<std::vector<float>> queries;
    for (int i = 0; i < kQueries; ++i) queries.push_back(random_vector(query_rng));
    struct Answers {
      std::vector<double> cypher_ms, direct_ms;
      std::vector<Ids> cypher, direct;
    };
    auto run_all = [&](bool cache) {
      set_cache(cache);
      Answers a;
      for (int i = 0; i < kQueries; ++i) {
        set_query(docs, queries[i]);
        for (int turn = 0; turn < 2; ++turn) {
          const auto t0 = Clock::now();
          if ((turn == 0) == (i % 2 == 0)) {
            a.cypher.push_back(cypher_query(docs, "docs"));
            a.cypher_ms.push_back(ms_since(t0));
          } else {
            a.direct.push_back(direct_query(docs, **definition, queries[i]));
            a.direct_ms.push_back(ms_since(t0));
          }
        }
      }
      set_cache(false);
      return a;
    };
    const Answers off = run_all(false);
    const Answers on = run_all(true);
    std::vector<double> scan_ms;
    double cypher_recall = 0;
    double direct_recall = 0;
    std::size_t disagreements = 0;
    auto as_set = [](const Ids& ids) { return std::set<std::int64_t>(ids.begin(), ids.end()); };
    for (int i = 0; i < kQueries; ++i) {
      const auto t0 = Clock::now();
      const Ids exact = exact_scan(json_list(queries[i]));
      scan_ms.push_back(ms_since(t0));
      cypher_recall += recall(off.cypher[i], exact);
      direct_recall += recall(off.direct[i], exact);
      const auto cypher_set = as_set(off.cypher[i]);
      if (cypher_set != as_set(off.direct[i]) || cypher_set != as_set(on.cypher[i]) ||
          cypher_set != as_set(on.direct[i])) {
        ++disagreements;
      }
    }

    // One writing statement's synchronisation: a single node's vector set.
    set_query(docs, random_vector(rng));
    const NuxoExecOptions options{0, 0, docs.params()};
    auto s0 = Clock::now();
    nuxo_run_with_options(docs.db(), "MATCH (n:Doc) WHERE id(n) = 1 SET n.vec = $q", &options, nullptr);
    const double set_with_index_ms = ms_since(s0);

    state.counters["recall_cypher"] = cypher_recall / kQueries;
    state.counters["recall_direct"] = direct_recall / kQueries;
    state.counters["answers_differ"] = static_cast<double>(disagreements);
    state.counters["off_cypher_p50_ms"] = percentile(off.cypher_ms, 0.50);
    state.counters["off_cypher_p99_ms"] = percentile(off.cypher_ms, 0.99);
    state.counters["off_direct_p50_ms"] = percentile(off.direct_ms, 0.50);
    state.counters["off_direct_p99_ms"] = percentile(off.direct_ms, 0.99);
    state.counters["on_cypher_p50_ms"] = percentile(on.cypher_ms, 0.50);
    state.counters["on_cypher_p99_ms"] = percentile(on.cypher_ms, 0.99);
    state.counters["on_direct_p50_ms"] = percentile(on.direct_ms, 0.50);
    state.counters["on_direct_p99_ms"] = percentile(on.direct_ms, 0.99);
    state.counters["scan_p50_ms"] = percentile(scan_ms, 0.50);
    state.counters["scan_p99_ms"] = percentile(scan_ms, 0.99);
    state.counters["build_ms"] = *build_ms;
    state.counters["set_sync_ms"] = set_with_index_ms;
    if (!docs.reused()) {
      nuxo_run(docs.db(), "DROP INDEX docs", nullptr);
      s0 = Clock::now();
      nuxo_run_with_options(docs.db(), "MATCH (n:Doc) WHERE id(n) = 1 SET n.vec = $q", &options, nullptr);
      state.counters["set_plain_ms"] = ms_since(s0);
    }
  }
}

BENCHMARK(VectorIndexFigures)->Iterations(1)->Unit(benchmark::kSecond);

// Recall@10 and median latency of the Cypher call (cache on) for each search
// width, over 200 queries; "<prefix>_ef<N>_recall" and "..._p50_ms".
void recall_against_width(benchmark::State& state, DocsDatabase& docs, const std::string& index,
                          const std::string& prefix, const std::string& build_options,
                          const std::vector<int>& widths, std::mt19937& rng,
                          std::vector<float> (*make_query)(std::mt19937&, const void*), const void* maker) {
  constexpr int kRecallQueries = 200;
  std::vector<std::vector<float>> queries;
  std::vector<Ids> exact;
  ExactScan exact_scan(docs.db());
  for (int i = 0; i < kRecallQueries; ++i) {
    queries.push_back(make_query(rng, maker));
    exact.push_back(exact_scan(json_list(queries.back())));
  }
  set_cache(true);
  for (int width : widths) {
    // The search width is read from the catalog whenever the file is opened:
    // this stands for an index created with `vector.hnsw.ef_search` = width.
    const std::string options = "{" + build_options + (build_options.empty() ? "" : ",") +
                                "\"vector.hnsw.ef_search\":" + std::to_string(width) + "}";
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(docs.db()->db->connection().get(),
                       "UPDATE nuxo_vector_index_catalog SET sidecar_options_json = ?1 WHERE index_name = ?2", -1,
                       &update, nullptr);
    sqlite3_bind_text(update, 1, options.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(update, 2, index.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(update);
    sqlite3_finalize(update);
    std::vector<double> ms;
    double total = 0;
    for (int i = 0; i < kRecallQueries; ++i) {
      set_query(docs, queries[i]);
      const auto t0 = Clock::now();
      total += recall(cypher_query(docs, index), exact[i]);
      ms.push_back(ms_since(t0));
    }
    const std::string name = prefix + "_ef" + std::to_string(width);
    state.counters[name + "_recall"] = total / kRecallQueries;
    state.counters[name + "_p50_ms"] = percentile(ms, 0.50);
  }
  set_cache(false);
}

std::vector<float> random_query(std::mt19937& rng, const void*) { return random_vector(rng); }
std::vector<float> subspace_query(std::mt19937& rng, const void* maker) {
  return (*static_cast<const SubspaceVectors*>(maker))(rng);
}

void VectorRecallAgainstSearchWidth(benchmark::State& state) {
  for (auto _ : state) {
    {
      std::mt19937 rng(38);
      DocsDatabase docs("vectors", random_vector, rng);
      const auto m16 = docs.db() != nullptr ? docs.ensure_index("docs") : std::nullopt;
      const auto m32 = m16 ? docs.ensure_index("docs_m32", ", `vector.hnsw.m`: 32") : std::nullopt;
      if (!m32) {
        state.SkipWithError("random vectors failed");
        return;
      }
      state.counters["m16_build_ms"] = *m16;
      state.counters["m32_build_ms"] = *m32;
      std::mt19937 queries(380);
      recall_against_width(state, docs, "docs", "m16", "", {64, 128, 256, 512, 1024, 2048}, queries, random_query,
                           nullptr);
      recall_against_width(state, docs, "docs_m32", "m32", "\"vector.hnsw.m\":32", {64, 256, 512, 768, 1024},
                           queries, random_query, nullptr);
    }
    std::mt19937 rng(16);
    const SubspaceVectors subspace(rng);
    DocsDatabase docs("subspace", subspace, rng);
    const auto built = docs.db() != nullptr ? docs.ensure_index("docs") : std::nullopt;
    if (!built) {
      state.SkipWithError("subspace vectors failed");
      return;
    }
    state.counters["subspace_build_ms"] = *built;
    std::mt19937 queries(160);
    recall_against_width(state, docs, "docs", "subspace_m16", "", {64, 128}, queries, subspace_query, &subspace);
  }
}

BENCHMARK(VectorRecallAgainstSearchWidth)->Iterations(1)->Unit(benchmark::kSecond);

// An 8-dimension embedder over the text's bytes; counts its inputs.
struct ByteEmbedder {
  std::uint64_t inputs = 0;
  static int32_t call(void* user, const NuxoEmbedderInput* in, uint64_t count, uint64_t dims, float* out, uint8_t*,
                      uint64_t) {
    static_cast<ByteEmbedder*>(user)->inputs += count;
    for (uint64_t i = 0; i < count; ++i) {
      const NuxoEmbedderField& field = in[i].fields[0];
      for (uint64_t j = 0; j < dims; ++j) {
        out[i * dims + j] = 1.0F + static_cast<float>(j < field.display_len ? field.display[j] : 0);
      }
    }
    return 0;
  }
  static void release(void*) {}
};

// 20,000 :Doc nodes under an embedder index; one statement sets every
// node's text to its own value: the drain reads all of them and their cache
// rows, calls nothing and changes nothing.
void VectorEmbedderDrain(benchmark::State& state) {
  constexpr int kDocs = 20'000;
  for (auto _ : state) {
    ScratchDir dir;
    nuxo_db* db = nullptr;
    if (nuxo_open(dir.file("drain.db").c_str(), &db, nullptr) != NUXO_OK) {
      state.SkipWithError("open failed");
      return;
    }
    const std::string create = "UNWIND range(1, " + std::to_string(kDocs) + ") AS i CREATE (:Doc {text: 'doc ' + i})";
    ByteEmbedder embedder;
    const std::string name = "enc";
    const bool ready =
        nuxo_run(db, create.c_str(), nullptr) == NUXO_OK &&
        nuxo_run(db,
                 "CREATE VECTOR INDEX e FOR (n:Doc) ON (n.text) OPTIONS {indexConfig: {`vector.dimensions`: 8, "
                 "embedder: 'enc'}}",
                 nullptr) == NUXO_OK &&
        nuxo_register_vector_embedder(db, text_view(name), &ByteEmbedder::call, &embedder, &ByteEmbedder::release,
                                      nullptr) == NUXO_OK;
    if (!ready || embedder.inputs != kDocs) {
      state.SkipWithError("setup failed");
      nuxo_close(db);
      return;
    }
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
      const auto t0 = Clock::now();
      nuxo_run(db, "MATCH (n:Doc) SET n.text = n.text", nullptr);
      ms.push_back(ms_since(t0));
    }
    const std::uint64_t calls_after = embedder.inputs;
    nuxo_run(db, "DROP INDEX e", nullptr);
    std::vector<double> plain;
    for (int i = 0; i < 5; ++i) {
      const auto t0 = Clock::now();
      nuxo_run(db, "MATCH (n:Doc) SET n.text = n.text", nullptr);
      plain.push_back(ms_since(t0));
    }
    nuxo_close(db);
    state.counters["set_all_with_index_p50_ms"] = percentile(ms, 0.50);
    state.counters["set_all_plain_p50_ms"] = percentile(plain, 0.50);
    state.counters["embedded_during_drains"] = static_cast<double>(calls_after - kDocs);
  }
}

BENCHMARK(VectorEmbedderDrain)->Iterations(1)->Unit(benchmark::kSecond);

namespace us = unum::usearch;
using LibraryIndex = us::index_dense_gt<>;

// The build's worker count for this many vectors.
std::size_t build_workers(std::size_t items) {
  return items < 4096 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

// usearch on its own, as an index built with the defaults is: cosine over
// f32, the library's connectivity and expansion on add, expansion 64 on
// search; added on as many threads as a build of that size uses.
LibraryIndex library_index(const std::vector<std::vector<float>>& vectors, double& add_ms) {
  us::metric_punned_t metric(kDims, us::metric_kind_t::cos_k, us::scalar_kind_t::f32_k);
  us::index_dense_config_t config;
  config.expansion_search = 64;
  auto made = LibraryIndex::make(metric, config);
  LibraryIndex index = std::move(made.index);
  const std::size_t workers = build_workers(vectors.size());
  const auto t0 = Clock::now();
  index.try_reserve(us::index_limits_t(vectors.size(), workers));
  {
    std::vector<std::jthread> threads;
    const std::size_t chunk = (vectors.size() + workers - 1) / workers;
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        for (std::size_t i = w * chunk; i < std::min(vectors.size(), (w + 1) * chunk); ++i)
          index.add(static_cast<LibraryIndex::vector_key_t>(i + 1), vectors[i].data(), w);
      });
    }
  }
  add_ms = ms_since(t0);
  return index;
}

// Environment of the cache of opened indexes.
void set_cache_limits(const char* entries, const char* bytes) {
  if (entries != nullptr) setenv(kCacheEntries, entries, 1);
  else unsetenv(kCacheEntries);
  if (bytes != nullptr) setenv("NUXO_VECTOR_INDEX_CACHE_MAX_BYTES", bytes, 1);
  else unsetenv("NUXO_VECTOR_INDEX_CACHE_MAX_BYTES");
}

double mean(const std::vector<double>& samples) {
  double total = 0;
  for (double x : samples) total += x;
  return samples.empty() ? 0 : total / static_cast<double>(samples.size());
}

void VectorBesideTheLibrary(benchmark::State& state) {
  constexpr int kLibraryVectors = 20'000;
  for (auto _ : state) {
    set_cache_limits(nullptr, nullptr);
    std::mt19937 rng(20);
    std::vector<std::vector<float>> vectors;
    for (int i = 0; i < kLibraryVectors; ++i) vectors.push_back(random_vector(rng));
    std::vector<std::vector<float>> queries;
    for (int i = 0; i < kQueries; ++i) queries.push_back(random_vector(rng));

    double library_add_ms = 0;
    LibraryIndex library = library_index(vectors, library_add_ms);
    std::vector<double> library_us;
    for (const auto& q : queries) {
      const auto t0 = Clock::now();
      auto found = library.search(q.data(), kK);
      benchmark::DoNotOptimize(found.size());
      library_us.push_back(ms_since(t0) * 1000);
    }

    // The nodes loaded, then the index built over them.
    std::size_t next = 0;
    auto replay = [&](std::mt19937&) { return vectors[next++ % vectors.size()]; };
    ScratchDir dir;
    // Always a new database: the build is measured.
    const char* kept = std::getenv("NUXO_BENCH_VECTOR_DIR");
    const std::string kept_dir = kept != nullptr ? kept : "";
    unsetenv("NUXO_BENCH_VECTOR_DIR");
    const auto l0 = Clock::now();
    DocsDatabase docs("library", replay, rng, kLibraryVectors);
    const double load_plain_ms = ms_since(l0);
    if (!kept_dir.empty()) setenv("NUXO_BENCH_VECTOR_DIR", kept_dir.c_str(), 1);
    if (docs.db() == nullptr) {
      state.SkipWithError("load failed");
      return;
    }
    const auto create_ms = docs.ensure_index("docs");
    auto definition = core::load_vector_index_definition(docs.db()->db->connection(), "docs");
    if (!create_ms || !definition || !*definition) {
      state.SkipWithError("index failed");
      return;
    }

    // The index's own build and save of the same vectors.
    std::vector<core::VectorItem> items;
    for (int i = 0; i < kLibraryVectors; ++i) items.emplace_back(i + 1, vectors[i]);
    core::VectorIndexDefinition bare = **definition;
    bare.index_name = "bare";
    auto b0 = Clock::now();
    const bool built = bool(core::build_vector_sidecar(dir.file("bare"), bare, core::vector_sidecar_token(1), items));
    const double sidecar_build_ms = ms_since(b0);

    // The index created first, then the nodes loaded in batches; once as
    // the synchronisation chooses when to save, once saving at every
    // statement's drain.
    auto load_into_index = [&](const std::string& file, bool save_each) {
      double ms = 0;
      nuxo_db* db = nullptr;
      nuxo_query_params* params = nuxo_query_params_new();
      if (save_each) core::set_vector_drain_floor(0);
      if (built && nuxo_open(dir.file(file).c_str(), &db, nullptr) == NUXO_OK &&
          nuxo_run(db,
                   "CREATE VECTOR INDEX docs FOR (n:Doc) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: "
                   "128, `vector.similarity_function`: 'cosine'}}",
                   nullptr) == NUXO_OK) {
        const auto t0 = Clock::now();
        for (int start = 0; start < kLibraryVectors; start += kBatch) {
          std::string rows = "[";
          for (int i = start; i < start + kBatch; ++i) rows += (i > start ? "," : "") + json_list(vectors[i]);
          rows += "]";
          const std::string rows_name = "rows";
          nuxo_query_params_set_json(params, text_view(rows_name), text_view(rows), nullptr);
          const NuxoExecOptions options{0, 0, params};
          nuxo_run_with_options(db, "UNWIND $rows AS v CREATE (:Doc {vec: v})", &options, nullptr);
        }
        ms = ms_since(t0);
      }
      core::set_vector_drain_floor(core::kVectorDrainFloor);
      nuxo_query_params_free(params);
      if (db != nullptr) nuxo_close(db);
      return ms;
    };
    const double load_into_index_ms = load_into_index("into.db", false);
    const double load_saving_each_ms = load_into_index("into_saving_each.db", true);

    // The queries through Cypher and through the sidecar directly, in
    // each setting of the cache.
    const auto file = core::vector_sidecar_file_path(*docs.db()->db->vector_root(), "docs",
                                                     *(*definition)->sidecar_token);
    const std::string half = std::to_string(std::filesystem::file_size(*file) / 2);
    struct Setting {
      const char* name;
      const char* entries;
      const char* bytes;
    };
    const Setting settings[] = {{"default", nullptr, nullptr}, {"cached", "1", nullptr}, {"capped", "1", half.c_str()}};
    double recall_total = 0;
    for (const Setting& setting : settings) {
      set_cache_limits(setting.entries, setting.bytes);
      std::vector<double> cypher_us, direct_us, beside_us;
      for (int i = 0; i < kQueries; ++i) {
        set_query(docs, queries[i]);
        auto t0 = Clock::now();
        const Ids ids = cypher_query(docs, "docs");
        cypher_us.push_back(ms_since(t0) * 1000);
        t0 = Clock::now();
        benchmark::DoNotOptimize(direct_query(docs, **definition, queries[i]).size());
        direct_us.push_back(ms_since(t0) * 1000);
        // The library's search of the same query, right beside the call:
        // both sides see the same load of a shared machine.
        t0 = Clock::now();
        auto exact = library.search(queries[i].data(), kK);
        beside_us.push_back(ms_since(t0) * 1000);
        if (std::string(setting.name) == "default") {
          Ids truth;
          for (std::size_t j = 0; j < exact.size(); ++j) truth.push_back(static_cast<std::int64_t>(exact[j].member.key));
          recall_total += recall(ids, truth);
        }
      }
      const std::string name = setting.name;
      state.counters[name + "_query_p50_us"] = percentile(cypher_us, 0.5);
      state.counters[name + "_query_mean_us"] = mean(cypher_us);
      state.counters[name + "_direct_p50_us"] = percentile(direct_us, 0.5);
      state.counters[name + "_x_library"] = percentile(cypher_us, 0.5) / percentile(library_us, 0.5);
      state.counters[name + "_x_library_beside"] = percentile(cypher_us, 0.5) / percentile(beside_us, 0.5);
    }
    set_cache_limits(nullptr, nullptr);
    state.counters["library_query_p50_us"] = percentile(library_us, 0.5);
    state.counters["library_query_mean_us"] = mean(library_us);
    state.counters["agreement_with_library"] = recall_total / kQueries;
    state.counters["library_add_ms"] = library_add_ms;
    state.counters["sidecar_build_ms"] = sidecar_build_ms;
    state.counters["sidecar_build_x_library"] = sidecar_build_ms / library_add_ms;
    state.counters["create_index_ms"] = *create_ms;
    state.counters["create_index_x_library"] = *create_ms / library_add_ms;
    state.counters["load_into_index_ms"] = load_into_index_ms;
    state.counters["load_into_index_x_library"] = load_into_index_ms / library_add_ms;
    // The same load without an index: the part of the above that is not the index's.
    state.counters["load_without_index_ms"] = load_plain_ms;
    state.counters["load_without_index_x_library"] = load_plain_ms / library_add_ms;
    state.counters["load_index_share_x_library"] = (load_into_index_ms - load_plain_ms) / library_add_ms;
    // Saving the index at the end of every statement, as the share above
    // would be without the saves it puts off.
    state.counters["load_saving_each_ms"] = load_saving_each_ms;
    state.counters["load_saving_each_index_share_x_library"] = (load_saving_each_ms - load_plain_ms) / library_add_ms;
  }
}

BENCHMARK(VectorBesideTheLibrary)->Iterations(1)->Unit(benchmark::kSecond);

// Exact cosine distance, as the brute-force truth.
double cosine_distance(const std::vector<float>& a, const std::vector<float>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa == 0 || bb == 0 ? 1.0 : 1 - ab / (std::sqrt(aa) * std::sqrt(bb));
}

// Of the stored vectors in `probes`: how many do not come back first for
// themselves (a copy of the same vector counts), and recall@10 against
// brute force.
struct RecallFigures {
  std::size_t self_missed = 0;
  double recall10 = 0;
};
RecallFigures recall_figures(const core::OpenedVectorIndex& index, const std::map<std::int64_t, std::vector<float>>& stored,
                             const std::vector<std::int64_t>& probes) {
  RecallFigures figures;
  for (std::int64_t id : probes) {
    const auto& v = stored.at(id);
    auto found = core::search_opened_vector_index(index, v, kK);
    Ids ids;
    if (found) {
      for (const auto& m : *found) ids.push_back(m.id);
    }
    if (ids.empty() || (ids[0] != id && stored.at(ids[0]) != v)) ++figures.self_missed;
    std::vector<std::pair<double, std::int64_t>> exact;
    for (const auto& [other, w] : stored) exact.emplace_back(cosine_distance(v, w), other);
    std::partial_sort(exact.begin(), exact.begin() + kK, exact.end());
    // Ties at the tenth distance count as hits whichever of them is found.
    const double tenth = exact[kK - 1].first;
    std::size_t hits = 0;
    for (std::int64_t found_id : ids) hits += cosine_distance(v, stored.at(found_id)) <= tenth + 1e-6;
    figures.recall10 += static_cast<double>(std::min<std::size_t>(hits, kK)) / kK;
  }
  figures.recall10 /= static_cast<double>(probes.size());
  return figures;
}

// Recall of the index of `stored` after `rounds` updates of 100 changes
// each (vectors replaced, entities deleted and added again, distinct
// entities joining the group and members leaving it), with the graph built
// anew once the adds into it pass 1 / `divisor` of its points (0: never),
// and the milliseconds the updates took.
struct ChurnFigures {
  RecallFigures built;
  RecallFigures churned;
  double update_ms = 0;  // whole updates: the file read, changed and saved
  double apply_ms = 0;   // the changes to the graph (and its builds)
  std::size_t changes = 0;
};
std::optional<ChurnFigures> churn_figures(int group, int distinct_count, int rounds, std::uint64_t divisor) {
  constexpr int kChangesPerRound = 100;
  std::mt19937 rng(73 + group);
  const std::vector<float> shared = random_vector(rng);
  std::map<std::int64_t, std::vector<float>> stored;
  for (int i = 1; i <= group; ++i) stored[i] = shared;
  std::vector<std::int64_t> distinct;
  for (int i = 1; i <= distinct_count; ++i) {
    stored[group + i] = random_vector(rng);
    distinct.push_back(group + i);
  }
  ScratchDir dir;
  core::VectorIndexDefinition d;
  d.index_name = "dup";
  d.dimensions = kDims;
  d.metric = "cosine";
  d.sidecar_options_json = "{}";
  std::vector<core::VectorItem> items(stored.begin(), stored.end());
  std::int64_t generation = 1;
  if (!core::build_vector_sidecar(dir.path(), d, core::vector_sidecar_token(generation), items)) return std::nullopt;
  d.sidecar_token = core::vector_sidecar_token(generation);
  auto opened = core::open_vector_sidecar(dir.path(), d);
  if (!opened) return std::nullopt;
  ChurnFigures figures;
  figures.built = recall_figures(**opened, stored, distinct);

  core::set_vector_rebuild_divisor(divisor);
  std::int64_t next_id = group + distinct_count + 1;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::int64_t> removals;
    std::vector<core::VectorItem> upserts;
    std::set<std::int64_t> touched;
    auto pick = [&]() {
      for (;;) {
        auto it = stored.begin();
        std::advance(it, std::uniform_int_distribution<std::size_t>(0, stored.size() - 1)(rng));
        if (touched.insert(it->first).second) return it->first;
      }
    };
    for (int c = 0; c < kChangesPerRound; ++c) {
      switch (c % 5) {
        case 0:  // deleted
          removals.push_back(pick());
          stored.erase(removals.back());
          break;
        case 1:  // added anew
          stored[next_id] = random_vector(rng);
          upserts.emplace_back(next_id, stored[next_id]);
          touched.insert(next_id++);
          break;
        case 2:  // joins the group
          if (group > 0) {
            const std::int64_t id = pick();
            stored[id] = shared;
            upserts.emplace_back(id, shared);
            break;
          }
          [[fallthrough]];
        default: {  // a new vector (members leave the group)
          const std::int64_t id = pick();
          stored[id] = random_vector(rng);
          upserts.emplace_back(id, stored[id]);
        }
      }
    }
    const std::string token = core::vector_sidecar_token(generation + 1);
    core::VectorUpdateTiming timing;
    const auto t0 = Clock::now();
    const bool updated = bool(core::update_vector_sidecar(dir.path(), d, removals, upserts, token, {}, &timing));
    figures.update_ms += ms_since(t0);
    figures.apply_ms += timing.apply_ms;
    figures.changes += removals.size() + upserts.size();
    if (!updated) {
      core::set_vector_rebuild_divisor(core::kVectorRebuildDivisor);
      return std::nullopt;
    }
    d.sidecar_token = token;
    ++generation;
  }
  core::set_vector_rebuild_divisor(core::kVectorRebuildDivisor);
  opened = core::open_vector_sidecar(dir.path(), d);
  if (!opened) return std::nullopt;
  std::vector<std::int64_t> unique_probes;
  for (const auto& [id, v] : stored) {
    if (v != shared) unique_probes.push_back(id);
  }
  figures.churned = recall_figures(**opened, stored, unique_probes);
  return figures;
}

// 3,000 distinct vectors beside a group of copies, 3,000 changes: recall
// after the build and after the changes, with the graph never built again
// ("kept") and built again as updates do ("rebuilt"), and the update cost
// per change of each (whole updates, and the changes to the graph alone). NUXO_BENCH_CHURN_DIVISORS (e.g. "2,8") adds figures
// for other divisors.
void VectorDuplicateRecall(benchmark::State& state) {
  constexpr int kDistinct = 3'000;
  constexpr int kRounds = 30;
  std::vector<std::pair<std::string, std::uint64_t>> settings{{"kept", 0}, {"rebuilt", core::kVectorRebuildDivisor}};
  if (const char* extra = std::getenv("NUXO_BENCH_CHURN_DIVISORS")) {
    for (std::string_view rest = extra; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      const std::string word(rest.substr(0, comma));
      settings.emplace_back("div" + word, std::stoull(word));
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  for (auto _ : state) {
    for (const int group : {0, 100, 300, 1000}) {
      const std::string g = "g" + std::to_string(group);
      for (const auto& [name, divisor] : settings) {
        const auto figures = churn_figures(group, kDistinct, kRounds, divisor);
        if (!figures) {
          state.SkipWithError("churn failed");
          return;
        }
        if (name == "kept") {
          state.counters[g + "_self_missed"] = static_cast<double>(figures->built.self_missed);
          state.counters[g + "_recall10"] = figures->built.recall10;
        }
        state.counters[g + "_" + name + "_self_missed"] = static_cast<double>(figures->churned.self_missed);
        state.counters[g + "_" + name + "_recall10"] = figures->churned.recall10;
        state.counters[g + "_" + name + "_us_per_change"] =
            figures->update_ms * 1000 / static_cast<double>(figures->changes);
        state.counters[g + "_" + name + "_apply_us_per_change"] =
            figures->apply_ms * 1000 / static_cast<double>(figures->changes);
      }
    }
  }
}

BENCHMARK(VectorDuplicateRecall)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace nuxo::bench
