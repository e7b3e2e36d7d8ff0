// Dictionary ensure workloads, reported per name:
//   dictcache_ensure_new     100,000 names that no row holds yet (insert path)
//   dictcache_ensure_cached  100,000 names already loaded in the Catalog
// Each run checks that every name comes back with an id.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/schema.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

constexpr std::size_t kNames = 100'000;

// `views` points into the strings of `owned`, so `owned` must not grow or be copied apart from
// `views` once they are filled.
struct Names {
  std::vector<std::string> owned;
  std::vector<std::string_view> views;
};

// Built once on first use and shared by both benchmarks, so making the strings is never timed.
const Names& names() {
  static const Names n = [] {
    Names out;
    out.owned.reserve(kNames);
    for (std::size_t i = 0; i < kNames; ++i) out.owned.push_back("property_key_" + std::to_string(i));
    // Taken only after the last push_back. Returning `out` keeps the views valid, since moving a
    // vector hands over its buffer and leaves the strings in place.
    out.views.assign(out.owned.begin(), out.owned.end());
    return out;
  }();
  return n;
}

// A failure marks the run as skipped but still returns; the connection is empty only when opening
// itself failed.
Connection fresh_storage(benchmark::State& state) {
  auto conn = Connection::open_memory();
  if (!conn || !install_storage_schema(*conn)) state.SkipWithError("storage set-up failed");
  return conn ? std::move(conn).value() : Connection();
}

void check(benchmark::State& state, const Result<NameIdMap, StorageError>& ids) {
  if (!ids) {
    state.SkipWithError(storage_error_to_text(ids.error()).c_str());
  } else if (ids->size() != kNames) {
    // The names are distinct, so a full result has exactly kNames entries.
    state.SkipWithError("missing ids");
  }
}

void dictcache_ensure_new(benchmark::State& state) {
  const Names& n = names();
  for (auto _ : state) {
    // A new database and an empty Catalog for each iteration, made off the clock; reusing either
    // would let later iterations find the names already there.
    state.PauseTiming();
    Connection conn = fresh_storage(state);
    Catalog catalog;
    state.ResumeTiming();
    auto ids = dictcache_ensure(conn, catalog, Dict::Keys, n.views);
    state.PauseTiming();
    check(state, ids);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNames));
}
BENCHMARK(dictcache_ensure_new)->Unit(benchmark::kMillisecond);

void dictcache_ensure_cached(benchmark::State& state) {
  const Names& n = names();
  Connection conn = fresh_storage(state);
  Catalog catalog;
  // Untimed first call that stores the names and fills `catalog`, which the loop then reuses.
  check(state, dictcache_ensure(conn, catalog, Dict::Keys, n.views));
  for (auto _ : state) {
    auto ids = dictcache_ensure(conn, catalog, Dict::Keys, n.views);
    benchmark::DoNotOptimize(ids);
    check(state, ids);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNames));
}
BENCHMARK(dictcache_ensure_cached)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuxo::core
