// A full-text index over 100,000 short texts on :Doc nodes against SQLite's
// own FTS5 over the same texts in the same file: build times, then 1,000
// one- and two-term queries (best 10 hits) through the Cypher procedure call
// and through FTS5 (MATCH ... ORDER BY rank LIMIT 10), with their median and
// 99th-percentile latencies and the overlap of the two top-10 sets. A
// two-term query asks FTS5 for either term, as the procedure does.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "capi/handles.h"
#include "nuxo.h"

namespace nuxo::bench {
namespace {

// Loads generated texts into a scratch database, builds two indexes over them one after the other,
// then sends the same terms to both and publishes the figures as benchmark counters. Word ranks
// tie the pieces together: the position of a word in the vocabulary sets how often it occurs in
// texts, and query terms are picked by that same position. Both query helpers return node ids,
// which makes their answers comparable as sets. One random generator feeds texts and then queries,
// so a change to the load also changes the queries.
constexpr int kTexts = 100'000;
constexpr int kQueries = 1'000;
constexpr int kBatch = 2'000;
constexpr int kVocabulary = 3'000;

using Ids = std::vector<std::int64_t>;

// Made-up words of three syllables, all different.
std::vector<std::string> vocabulary() {
  // 13 consonants by 5 vowels give 65 syllables. The first two syllables of a word spell i in base
  // 65, so words stay distinct up to 65 * 65 = 4,225; a larger kVocabulary would bring repeats,
  // which the loop does not check for.
  const std::string consonants = "bdfgklmnprtvz";
  const std::string vowels = "aeiou";
  std::vector<std::string> syllables;
  for (char c : consonants) {
    for (char v : vowels) syllables.push_back(std::string{c, v});
  }
  std::vector<std::string> words;
  for (std::size_t i = 0; words.size() < static_cast<std::size_t>(kVocabulary); ++i) {
    const std::size_t a = i % syllables.size();
    const std::size_t b = (i / syllables.size()) % syllables.size();
    const std::size_t c = (i * 7 + 3) % syllables.size();
    words.push_back(syllables[a] + syllables[b] + syllables[c]);
  }
  return words;
}

// Word ranks drawn with frequency 1 / (rank + 1).
std::discrete_distribution<int> zipf() {
  std::vector<double> weights(kVocabulary);
  // Weights need not sum to 1, as the distribution normalizes them: rank 0 weighs 1, rank 9 weighs
  // 0.1.
  for (int i = 0; i < kVocabulary; ++i) weights[static_cast<std::size_t>(i)] = 1.0 / (i + 1);
  return std::discrete_distribution<int>(weights.begin(), weights.end());
}

// Takes the id from the first column, so a script must return it first. A failed statement gives
// an empty list, the same as a query without hits.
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

// Binding with SQLITE_TRANSIENT makes SQLite copy the text. The reset at the end is what lets the
// same statement take a new binding on the next call.
Ids fts_ids(sqlite3_stmt* stmt, const std::string& match) {
  Ids ids;
  sqlite3_bind_text(stmt, 1, match.c_str(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(stmt, 0));
  sqlite3_reset(stmt);
  return ids;
}

// Divides by the longer list, so a short answer lowers the score: {1,2,3,4} against {3,4,5} shares
// 2 of 4, giving 0.5. Two empty answers count as full agreement.
double overlap(const Ids& a, const Ids& b) {
  const std::set<std::int64_t> left(a.begin(), a.end());
  std::size_t shared = 0;
  for (std::int64_t id : b) shared += left.count(id);
  const std::size_t most = std::max(a.size(), b.size());
  return most == 0 ? 1.0 : static_cast<double>(shared) / static_cast<double>(most);
}

bool exec(sqlite3* conn, const char* sql) { return sqlite3_exec(conn, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

void FulltextIndexFigures(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::string> words = vocabulary();
  for (auto _ : state) {
    ScratchDir dir;
    nuxo_db* db = nullptr;
    if (nuxo_open(dir.file("texts.db").c_str(), &db, nullptr) != NUXO_OK) {
      state.SkipWithError("open failed");
      return;
    }
    std::mt19937 rng(38);
    auto pick = zipf();
    std::uniform_int_distribution<int> length(4, 10);
    nuxo_query_params* params = nuxo_query_params_new();
    // Holds a pointer to params, so the same options serve each batch and each query once params
    // is set anew.
    const NuxoExecOptions with_params{0, 0, params};
    const std::string rows_name = "rows";
    // Each pass writes a full batch, 50 in all; kTexts must stay a multiple of kBatch or the load
    // overshoots.
    for (int start = 0; start < kTexts; start += kBatch) {
      std::string rows = "[";
      for (int i = 0; i < kBatch; ++i) {
        std::string text;
        for (int w = length(rng); w > 0; --w) text += (text.empty() ? "" : " ") + words[static_cast<std::size_t>(pick(rng))];
        // Words are plain lowercase letters, so the JSON needs no escaping.
        rows += std::string(i > 0 ? "," : "") + "\"" + text + "\"";
      }
      rows += "]";
      nuxo_query_params_set_json(params, text_view(rows_name), text_view(rows), nullptr);
      if (nuxo_run_with_options(db, "UNWIND $rows AS t CREATE (:Doc {text: t})", &with_params, nullptr) != NUXO_OK) {
        state.SkipWithError("load failed");
        return;
      }
    }
    // The database's own connection, which puts the FTS5 table in the same file; it is borrowed
    // and must not be used after nuxo_close.
    sqlite3* conn = db->db->connection().get();

    const auto b0 = Clock::now();
    char* err = nullptr;
    if (nuxo_run(db, "CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.text]", &err) != NUXO_OK) {
      state.SkipWithError(err != nullptr ? err : "index failed");
      return;
    }
    const auto b1 = Clock::now();
    const bool fts_built =
        exec(conn, "CREATE VIRTUAL TABLE docs_fts USING fts5(body)") &&
        exec(conn,
             "INSERT INTO docs_fts(rowid, body) SELECT np.node_id, np.value FROM node_property np "
             "WHERE np.key_id = (SELECT id FROM key_dict WHERE name = 'text')");
    const auto b2 = Clock::now();
    if (!fts_built) {
      state.SkipWithError(sqlite3_errmsg(conn));
      return;
    }

    sqlite3_stmt* fts = nullptr;
    // Prepared once, so the FTS5 latencies hold no statement preparation, while the Cypher side
    // passes its script text on each call.
    sqlite3_prepare_v2(conn, "SELECT rowid FROM docs_fts WHERE docs_fts MATCH ?1 ORDER BY rank LIMIT 10", -1, &fts,
                       nullptr);
    std::vector<double> cypher_ms, fts_ms;
    double overlap_sum = 0;
    std::size_t empty_answers = 0;
    const std::string q_name = "q";
    for (int i = 0; i < kQueries; ++i) {
      // Terms from the middle of the vocabulary, so that both answers have
      // more than ten candidates but not most of the texts.
      std::uniform_int_distribution<int> term(20, 600);
      // With about 700,000 words drawn, rank 20 occurs near 3,900 times and rank 600 near 136.
      const std::string first = words[static_cast<std::size_t>(term(rng))];
      const bool two = i % 2 == 1;
      const std::string second = two ? words[static_cast<std::size_t>(term(rng))] : std::string();
      const std::string query = two ? first + " " + second : first;
      // FTS5 reads a bare space between terms as AND, hence the explicit OR.
      const std::string match = two ? first + " OR " + second : first;
      nuxo_query_params_set_text(params, text_view(q_name), text_view(query), nullptr);

      const auto t0 = Clock::now();
      const Ids by_cypher = cypher_ids(
          db, "CALL db.index.fulltext.queryNodes('ft', $q) YIELD node, score RETURN id(node) AS id, score LIMIT 10",
          &with_params);
      const auto t1 = Clock::now();
      const Ids by_fts = fts_ids(fts, match);
      const auto t2 = Clock::now();
      cypher_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      fts_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      overlap_sum += overlap(by_cypher, by_fts);
      // Failed calls are counted here too, since they also come back empty.
      if (by_cypher.empty()) ++empty_answers;
    }
    // The statement belongs to the database's connection, so it is finalized before the close.
    sqlite3_finalize(fts);
    nuxo_query_params_free(params);
    nuxo_close(db);

    state.counters["index_build_ms"] = std::chrono::duration<double, std::milli>(b1 - b0).count();
    state.counters["fts5_build_ms"] = std::chrono::duration<double, std::milli>(b2 - b1).count();
    state.counters["cypher_p50_ms"] = percentile(cypher_ms, 0.50);
    state.counters["cypher_p99_ms"] = percentile(cypher_ms, 0.99);
    state.counters["fts5_p50_ms"] = percentile(fts_ms, 0.50);
    state.counters["fts5_p99_ms"] = percentile(fts_ms, 0.99);
    state.counters["top10_overlap"] = overlap_sum / kQueries;
    state.counters["cypher_empty"] = static_cast<double>(empty_answers);
  }
}

// One iteration, as each would repeat the whole load and overwrite the counters; the reported time
// includes the load, so the counters carry the results.
BENCHMARK(FulltextIndexFigures)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace nuxo::bench
