#pragma once
// Batches of questions on the person graph (see person_graph.h), one cached
// script text with its own parameter values per question, each against
// hand-written SQL of the same question prepared with ?1 bound to the anchor
// id every time. Both sides must agree on every question before the timing
// starts; the two sides then run interleaved.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nuxo.h"
#include "person_graph.h"
#include "run_helpers.h"

namespace nuxo::bench::param_questions {

using person_graph::kPersons;

// The first column of every row of `script`, added up (-1 on failure).
inline std::int64_t script_sum(nuxo_db* db, const char* script, const NuxoExecOptions* options) {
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
inline std::int64_t sqlite_run(sqlite3* db, const std::string& sql, std::int64_t id, bool sum) {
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

// The same through a statement prepared once: reset and bound per run.
inline std::int64_t sqlite_rerun(sqlite3_stmt* stmt, std::int64_t id, bool sum) {
  std::int64_t total = 0;
  sqlite3_reset(stmt);
  sqlite3_bind_int64(stmt, 1, id);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const std::int64_t v = sqlite3_column_int64(stmt, 0);
    benchmark::DoNotOptimize(v);
    total += sum ? v : 1;
  }
  sqlite3_reset(stmt);
  return total;
}

// The anchor ids of `count` questions, spread over the persons.
inline std::vector<std::int64_t> anchors(int count, std::int64_t step) {
  std::vector<std::int64_t> out;
  for (int i = 0; i < count; ++i) out.push_back((i * step) % kPersons + 1);
  return out;
}

// The parameters of one question: $id, and $src / $dst, the names of the
// person and of the first person it knows; each set only when `cypher`
// names it, as a host would (the hand-written side binds one value).
struct Params {
  explicit Params(std::string_view cypher)
      : has_id(cypher.find("$id") != std::string_view::npos),
        has_src(cypher.find("$src") != std::string_view::npos),
        has_dst(cypher.find("$dst") != std::string_view::npos) {
    params = nuxo_query_params_new();
  }
  ~Params() { nuxo_query_params_free(params); }
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;
  static NuxoTextView view(const std::string& s) {
    return NuxoTextView{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }
  const NuxoExecOptions* with_id(std::int64_t id) {
    if (has_id) nuxo_query_params_set_i64(params, view("id"), id, nullptr);
    if (has_src) {
      const std::string name = "p" + std::to_string(id);
      nuxo_query_params_set_text(params, view("src"), view(name), nullptr);
    }
    if (has_dst) {
      const std::string name = "p" + std::to_string((id - 1) * 7919 % kPersons + 1);
      nuxo_query_params_set_text(params, view("dst"), view(name), nullptr);
    }
    options.params = params;
    return &options;
  }
  bool has_id;
  bool has_src;
  bool has_dst;
  nuxo_query_params* params = nullptr;
  NuxoExecOptions options{};
};

// One batch: `cypher` and `handwritten` (ids of person_graph::with_ids
// written in) once per anchor on both sides; `sum` adds up the first column
// (a count), else the rows are counted. `off` runs the batch with
// `set_enabled(false)` (restored after), on `off_ids` questions only. Arg 2
// (and the caller's Arg 3) runs as compiled against hand-written SQL prepared
// once.
struct Batch {
  const char* cypher = nullptr;
  std::string handwritten;
  std::vector<std::int64_t> ids;
  bool sum = false;
  std::function<void(bool)> set_enabled;
  std::size_t off_ids = 0;  // 0: all
  std::function<std::string()> label;  // after the check run
};

inline void question_batch(benchmark::State& state, const Batch& batch) {
  person_graph::Fixture& f = person_graph::fixture();
  const std::string theirs = person_graph::with_ids(batch.handwritten, f.ids);
  const bool off = state.range(0) == 1;
  const bool prepared_once = state.range(0) >= 2;
  sqlite3_stmt* kept = nullptr;
  if (prepared_once && sqlite3_prepare_v2(f.raw, theirs.c_str(), -1, &kept, nullptr) != SQLITE_OK) {
    state.SkipWithError("hand-written SQL does not prepare");
    return;
  }
  batch.set_enabled(!off);
  std::vector<std::int64_t> ids = batch.ids;
  if (off && batch.off_ids != 0 && batch.off_ids < ids.size()) ids.resize(batch.off_ids);
  Params p(batch.cypher);
  auto ours_of = [&](std::int64_t id) {
    return batch.sum ? script_sum(f.db, batch.cypher, p.with_id(id))
                     : static_cast<std::int64_t>(run_script(f.db, batch.cypher, p.with_id(id)));
  };
  std::vector<std::int64_t> expected;
  std::string label = off ? "switched off" : prepared_once ? "as compiled, SQL prepared once" : "as compiled";
  for (std::int64_t id : ids) {
    expected.push_back(sqlite_run(f.raw, theirs, id, batch.sum));
    if (ours_of(id) != expected.back()) {
      state.SkipWithError("the two sides disagree");
      batch.set_enabled(true);
      sqlite3_finalize(kept);
      return;
    }
    if (batch.label && id == ids.front()) label += " " + batch.label();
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
        for (std::size_t i = 0; i < ids.size(); ++i) {
          const std::int64_t got =
              kept != nullptr ? sqlite_rerun(kept, ids[i], batch.sum) : sqlite_run(f.raw, theirs, ids[i], batch.sum);
          ok = got == expected[i] && ok;
        }
        return ok;
      });
  sqlite3_finalize(kept);
  batch.set_enabled(true);
  state.SetLabel(label);
}

}  // namespace nuxo::bench::param_questions
