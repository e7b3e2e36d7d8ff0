#include "core/backends/default/index/vector_sidecar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <usearch/index_dense.hpp>

#include "core/backends/default/index/sidecar_paths.h"
#include "core/backends/default/index/vector_sidecar_layout.h"
#include "core/backends/default/index/vector_sidecar_mapping.h"
#include "core/backends/default/index/vector_trace.h"
#include "core/sqlite/connection.h"
#include "types/little_endian.h"

namespace nuxo::core {

namespace us = unum::usearch;
using DenseIndex = us::index_dense_gt<>;

// The library index and what a reader needs besides it. Searches on one
// opened index may run while others hold it: the library's search is const.
// The index is filled in place: moving a filled library index copies its
// key table.
class OpenedVectorIndex {
 public:
  // Empty, without the key-to-slot table: searches never look a key up, so
  // an open skips building it. The file brings its own metric.
  OpenedVectorIndex() {
    us::index_dense_config_t config;
    config.enable_key_lookups = false;
    auto made = DenseIndex::make(us::metric_punned_t(1, us::metric_kind_t::cos_k, us::scalar_kind_t::f32_k), config,
                                 us::default_free_value<DenseIndex::vector_key_t>(),
                                 us::index_limits_t(us::unreserved_t{}));
    if (made) index_ = std::move(made.index);
  }
  // Takes an index that holds nothing yet.
  explicit OpenedVectorIndex(DenseIndex empty) : index_(std::move(empty)) {}
  const DenseIndex& index() const { return index_; }
  DenseIndex& index() { return index_; }
  const VectorPointMembers& members() const { return members_; }
  void set_members(VectorPointMembers members) { members_ = std::move(members); }
  // The mapping a view reads from (its graph and its points' entities),
  // kept as long as the index.
  void hold(MappedVectorSidecar file) {
    file_ = std::move(file);
    members_ = file_.parts().members.borrow();
  }
  // Entities held: each point's one, and those sharing a point.
  std::size_t entities() const { return index_.size() + members_.shared(); }
  // Read from a file saved before points were shared.
  bool old_layout() const { return old_layout_; }
  void set_old_layout() { old_layout_ = true; }

 private:
  bool old_layout_ = false;
  MappedVectorSidecar file_;  // before the index: unmapped after it goes
  VectorPointMembers members_;
  DenseIndex index_;
};

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kParallelBuildItems = 4096;
// New points of one update added on several threads from this many on.
constexpr std::size_t kParallelUpdateItems = 512;
constexpr std::size_t kMaxBuildThreads = 8;
constexpr std::size_t kDefaultExpansionSearch = 64;
constexpr std::size_t kReachCheckExpansion = 16;
// A graph smaller than this is built again after as many adds into reused
// slots as a graph of this size.
constexpr std::uint64_t kMinRebuildPoints = 64;
// Ends the name of a file being written beside the one it will replace.
constexpr std::string_view kAsideSuffix = ".tmp";

// The library's error text; the error is released so it never throws.
std::string take_error(us::error_t& error) {
  const char* text = error.release();
  return text ? std::string(text) : std::string("unknown error");
}

std::string with_context(std::string_view context, std::string_view error) { return fmt::format("{}: {}", context, error); }

IndexValue<us::metric_kind_t> metric_kind(std::string_view metric) {
  if (metric == "cosine") return us::metric_kind_t::cos_k;
  if (metric == "l2") return us::metric_kind_t::l2sq_k;
  if (metric == "dot") return us::metric_kind_t::ip_k;
  return Err(fmt::format("unsupported vector metric '{}'", metric));
}

bool valid_token(std::string_view token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

struct OptionKeys {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::size_t max;
};

IndexValue<std::optional<std::size_t>> read_option(const nlohmann::json& object, const OptionKeys& option) {
  // nlohmann's object keeps its keys in ascending byte order: the first
  // accepted key met decides.
  for (const auto& [key, value] : object.items()) {
    if (std::find(option.keys.begin(), option.keys.end(), key) == option.keys.end()) continue;
    if (!value.is_number_integer() || (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0))
      return Err(fmt::format("vector index option {} must be an integer", option.name));
    const auto n = value.get<std::uint64_t>();
    if (n < 1 || n > option.max)
      return Err(fmt::format("vector index option {} must be between {} and {}", option.name, 1, option.max));
    return std::optional<std::size_t>{static_cast<std::size_t>(n)};
  }
  return std::optional<std::size_t>{};
}

IndexValue<std::shared_ptr<const OpenedVectorIndex>> verified(std::shared_ptr<OpenedVectorIndex> opened,
                                                              const VectorIndexDefinition& d) {
  auto options = parse_vector_sidecar_options(d.sidecar_options_json);
  if (!options) return Err(std::move(options).error());
  DenseIndex& index = opened->index();
  index.change_expansion_search(options->expansion_search.value_or(kDefaultExpansionSearch));
  if (static_cast<std::int64_t>(index.dimensions()) != d.dimensions)
    return Err(fmt::format("vector sidecar dimensions are {} but index '{}' expects {}", index.dimensions(),
                           d.index_name, d.dimensions));
  auto kind = metric_kind(d.metric);
  if (!kind) return Err(std::move(kind).error());
  if (index.metric().metric_kind() != *kind)
    return Err(fmt::format("vector sidecar metric does not match index '{}'", d.index_name));
  if (index.metric().scalar_kind() != us::scalar_kind_t::f32_k)
    return Err(fmt::format("vector sidecar scalar kind does not match index '{}'", d.index_name));
  if (index.multi())
    return Err(fmt::format("vector sidecar for index '{}' unexpectedly allows multiple vectors per key", d.index_name));
  return std::shared_ptr<const OpenedVectorIndex>(std::move(opened));
}

IndexValue<std::string> current_file(std::string_view root, const VectorIndexDefinition& d) {
  if (!d.sidecar_token)
    return Err(fmt::format("vector sidecar for index '{}' has no committed sidecar token", d.index_name));
  return vector_sidecar_file_path(root, d.index_name, *d.sidecar_token);
}

// The library's handle on the graph of a mapping it does not own.
us::memory_mapped_file_t library_file(const MappedVectorSidecar& file) {
  const auto bytes = file.parts().graph;
  return us::memory_mapped_file_t(reinterpret_cast<us::byte_t*>(const_cast<std::uint8_t*>(bytes.data())),
                                  bytes.size());
}

IndexValue<std::shared_ptr<const OpenedVectorIndex>> open_file(const std::string& path, const VectorIndexDefinition& d,
                                                               bool view) {
  const std::string_view context = view ? "open vector sidecar view" : "open vector sidecar";
  auto file = map_vector_sidecar(path, context);
  if (!file) return Err(std::move(file).error());
  auto opened = std::make_shared<OpenedVectorIndex>();
  DenseIndex& index = opened->index();
  auto loaded = view ? index.view(library_file(*file)) : index.load(library_file(*file));
  if (!loaded) return Err(with_context(context, take_error(loaded.error)));
  if (!file->parts().has_trailer) opened->set_old_layout();
  if (view) opened->hold(std::move(*file));
  else opened->set_members(file->parts().members.copy());
  return verified(std::move(opened), d);
}

// The per-thread cache of opened indexes, most recently used first.
// A file as it is now (a file replaced or written in place is another:
// its inode or change time moves) and what the definition asks of it.
struct CacheKey {
  std::string path;
  std::optional<std::int64_t> mtime_ns;
  std::uintmax_t length = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t ctime_ns = 0;
  std::int64_t dimensions = 0;
  std::string metric;
  std::string options;
  bool operator==(const CacheKey&) const = default;
};
struct CacheEntry {
  CacheKey key;
  std::shared_ptr<const OpenedVectorIndex> index;
  std::uint64_t charge = 0;
};
thread_local std::list<CacheEntry> tl_cache;
thread_local std::uint64_t tl_cache_charge = 0;

// Read from the environment at every use. No entries: the cache is off.
struct CacheLimits {
  std::size_t entries = 0;
  std::optional<std::uint64_t> bytes;
};

std::optional<std::uint64_t> env_count(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0' || text[0] == '-') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (end == nullptr || *end != '\0' || errno == ERANGE) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

CacheLimits cache_limits() {
  return CacheLimits{static_cast<std::size_t>(env_count("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES").value_or(0)),
                     env_count("NUXO_VECTOR_INDEX_CACHE_MAX_BYTES")};
}

IndexValue<CacheKey> cache_key(const std::string& path, const VectorIndexDefinition& d) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(with_context("stat vector sidecar", errno_text()));
  auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return CacheKey{path,
                  ns(st.st_mtim),
                  static_cast<std::uintmax_t>(st.st_size),
                  static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::uint64_t>(st.st_ino),
                  ns(st.st_ctim),
                  d.dimensions,
                  d.metric,
                  d.sidecar_options_json};
}

void clear_cache() {
  tl_cache.clear();
  tl_cache_charge = 0;
}

// Least recently used entries go until both limits hold.
void evict_cache(const CacheLimits& limits) {
  if (limits.entries == 0) return clear_cache();
  while (!tl_cache.empty() &&
         (tl_cache.size() > limits.entries || (limits.bytes && tl_cache_charge > *limits.bytes))) {
    tl_cache_charge -= std::min(tl_cache_charge, tl_cache.back().charge);
    tl_cache.pop_back();
  }
  if (tl_cache.empty()) tl_cache_charge = 0;
}

// Whether the index was kept: one dearer than the byte limit is not.
bool cache_insert(CacheKey key, std::shared_ptr<const OpenedVectorIndex> index, const CacheLimits& limits) {
  const std::uint64_t charge = std::max<std::uint64_t>(index->index().memory_usage(), key.length);
  if (limits.bytes && *limits.bytes < charge) return false;
  std::erase_if(tl_cache, [&](const CacheEntry& entry) {
    if (!(entry.key == key)) return false;
    tl_cache_charge -= std::min(tl_cache_charge, entry.charge);
    return true;
  });
  tl_cache_charge = charge > UINT64_MAX - tl_cache_charge ? UINT64_MAX : tl_cache_charge + charge;
  tl_cache.push_front(CacheEntry{std::move(key), std::move(index), charge});
  evict_cache(limits);
  return true;
}

// The views of files that this thread's queries mapped, most recently used
// first, one per index directory (a newer generation's view replaces the
// older one's): without the cache of loaded indexes, a query of an
// unchanged file maps nothing again and its pages are already mapped.
struct ViewEntry {
  CacheKey key;
  std::shared_ptr<const OpenedVectorIndex> index;
};
constexpr std::size_t kViewEntries = 8;
thread_local std::list<ViewEntry> tl_views;

std::string index_directory(const std::string& path) { return fs::path(path).parent_path().string(); }

IndexValue<std::shared_ptr<const OpenedVectorIndex>> open_view(const std::string& path, const VectorIndexDefinition& d) {
  auto key = cache_key(path, d);
  const std::string dir = index_directory(path);
  if (key) {
    for (auto it = tl_views.begin(); it != tl_views.end(); ++it) {
      if (it->key == *key) {
        tl_views.splice(tl_views.begin(), tl_views, it);
        return tl_views.front().index;
      }
    }
  }
  std::erase_if(tl_views, [&](const ViewEntry& entry) { return index_directory(entry.key.path) == dir; });
  auto opened = open_file(path, d, /*view=*/true);
  // A file changed in the last clock tick could change again unseen.
  if (!opened || !key || !vector_sidecar_change_settled(key->ctime_ns)) return opened;
  tl_views.push_front(ViewEntry{std::move(*key), *opened});
  if (tl_views.size() > kViewEntries) tl_views.pop_back();
  return opened;
}

// Files the cache declined for their size, most recent last: the next open
// of one maps it instead of loading it again.
constexpr std::size_t kDeclinedKeys = 8;
thread_local std::vector<CacheKey> tl_declined;

bool declined_before(const CacheKey& key) {
  return std::find(tl_declined.begin(), tl_declined.end(), key) != tl_declined.end();
}

void note_declined(CacheKey key) {
  if (tl_declined.size() == kDeclinedKeys) tl_declined.erase(tl_declined.begin());
  tl_declined.push_back(std::move(key));
}

// Puts a freshly saved index in the cache under the key of its file, so the
// next query opens nothing; an index the cache cannot take is let go.
void offer_to_cache(std::string_view root, const VectorIndexDefinition& d, std::string_view token,
                    std::shared_ptr<OpenedVectorIndex> index) {
  const CacheLimits limits = cache_limits();
  if (limits.entries == 0) return clear_cache();
  auto path = vector_sidecar_file_path(root, d.index_name, token);
  if (!path) return;
  auto key = cache_key(*path, d);
  if (!key) return;
  auto opened = verified(std::move(index), d);
  if (!opened) return;
  cache_insert(std::move(*key), std::move(*opened), limits);
}

// The index of a file an update saved, kept by the thread that saved it:
// the next update of that file changes it in memory instead of loading a
// copy. Known by the file as it is on disk, so a file that another writer
// put under the same name since (a rolled-back generation written again)
// is another; an update takes the entry out before it changes the index
// and keeps one again only once its new file is saved, so an entry always
// holds exactly what its file holds.
class InPlaceUpdate;
struct KeptUpdate {
  CacheKey key;
  std::shared_ptr<OpenedVectorIndex> index;
  std::uint64_t reused_since_build = 0;
  // Whether the graph holds removed nodes: their lists are read from the
  // file, as a load would.
  bool holds_removed = false;
  std::thread::id owner;
  // The key, slot and vector tables of the last update of `index`, when it
  // holds no removed nodes: the next update goes on with them instead of
  // reading every point again.
  std::shared_ptr<InPlaceUpdate> tables;
  // Ahead of the file `key` names: changes still queued in the database are
  // in the index (then `tables` are its own whenever it holds removed
  // nodes), by transactions of the connection `ahead_of`. Pending while
  // the transaction that `serial` marks has not been seen committed; then
  // `data_version` is the file's version right after that commit (the
  // version the transaction read, plus its commit's own step).
  bool ahead = false;
  sqlite3* ahead_of = nullptr;
  std::uint64_t serial = 0;
  bool pending = false;
  std::uint32_t data_version = 0;
};
constexpr std::size_t kKeptUpdates = 2;
thread_local std::uint64_t tl_kept_updates_taken = 0;
thread_local std::uint64_t tl_queries_ahead = 0;

// Every thread's kept entries, in one place so that the close of the last
// handle of a database lets go of those of its files, whichever thread
// kept them; and the handles open per sidecar root.
struct KeptUpdates {
  std::mutex lock;
  std::list<KeptUpdate> entries;  // most recent first
  std::map<std::string, std::size_t, std::less<>> open_roots;
  // The entries ahead of their files, changed under the lock and read
  // without it (any_kept_ahead).
  std::atomic<std::size_t> ahead{0};
};

// Never destroyed: a host may close its last handle from an exit handler,
// after this file's statics would be gone.
KeptUpdates& kept_updates() {
  static KeptUpdates* const kept = new KeptUpdates;
  return *kept;
}

// Entries taken out of the list, destroyed after the lock is let go.
std::list<KeptUpdate> take_kept_where(const std::function<bool(const KeptUpdate&)>& pick) {
  KeptUpdates& all = kept_updates();
  std::list<KeptUpdate> gone;
  std::lock_guard<std::mutex> hold(all.lock);
  for (auto it = all.entries.begin(); it != all.entries.end();) {
    auto next = std::next(it);
    if (pick(*it)) {
      if (it->ahead) all.ahead.fetch_sub(1, std::memory_order_relaxed);
      gone.splice(gone.end(), all.entries, it);
    }
    it = next;
  }
  return gone;
}

// Lets go of the calling thread's entries when it ends.
struct KeptUpdatesOfThread {
  bool used = false;
  ~KeptUpdatesOfThread() {
    const std::thread::id self = std::this_thread::get_id();
    (void)take_kept_where([&](const KeptUpdate& entry) { return entry.owner == self; });
  }
};
thread_local KeptUpdatesOfThread tl_kept_updates_of_thread;

bool under_root(const std::string& path, std::string_view root) {
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// Whether keep_update keeps the index: none dearer than the cache's byte
// limit.
bool keepable(const OpenedVectorIndex& index) {
  const CacheLimits limits = cache_limits();
  return !limits.bytes || index.index().memory_usage() <= *limits.bytes;
}

// One entry per index directory; none dearer than the cache's byte limit.
void keep_update(KeptUpdate kept) {
  if (!keepable(*kept.index)) return;
  tl_kept_updates_of_thread.used = true;  // constructed, so that it runs at thread exit
  kept.owner = std::this_thread::get_id();
  const std::string dir = index_directory(kept.key.path);
  // The thread's other entry of the directory goes, and its oldest past the limit.
  std::size_t mine = 0;
  const std::list<KeptUpdate> gone = take_kept_where([&](const KeptUpdate& entry) {
    return entry.owner == kept.owner && (index_directory(entry.key.path) == dir || ++mine >= kKeptUpdates);
  });
  KeptUpdates& all = kept_updates();
  std::lock_guard<std::mutex> hold(all.lock);
  if (kept.ahead) all.ahead.fetch_add(1, std::memory_order_relaxed);
  all.entries.push_front(std::move(kept));
}

// Whether any thread may keep an index ahead of its file: when not, the
// checks for one end here, without the lock. A thread sees its own entries
// counted (it adds them itself); others' count only sends it to the list.
bool any_kept_ahead() { return kept_updates().ahead.load(std::memory_order_relaxed) != 0; }

// Notes of the transactions whose syncs left indexes ahead of their files,
// by serial: a temporary table, so that a rollback takes the note back.
constexpr std::string_view kAheadNotesTable = "__nuxo_vector_ahead";

// Whether the transaction's note is written.
bool note_ahead(const Connection& conn, std::uint64_t serial) {
  return bool(conn.exec(fmt::format("CREATE TEMP TABLE IF NOT EXISTS {}(serial INTEGER PRIMARY KEY);\n"
                                    "INSERT OR IGNORE INTO {}(serial) VALUES ({})",
                                    kAheadNotesTable, kAheadNotesTable, serial)));
}

bool ahead_of_conn(const KeptUpdate& entry, const Connection& conn) {
  return entry.ahead && entry.ahead_of == conn.get() && entry.owner == std::this_thread::get_id();
}

// Whether the index kept ahead of its file is of the transaction `serial`
// marks on `conn`.
bool ahead_for(const KeptUpdate& entry, const Connection& conn, std::uint64_t serial) {
  return entry.ahead && entry.ahead_of == conn.get() && entry.pending && entry.serial == serial;
}

// The entry of the file at `path` as it is now, taken out, if this thread
// kept one that nothing else holds (the cache of opened indexes lets go of
// it: it is about to change). An entry ahead of its file is taken only for
// `ahead`'s transaction. The directory's other entries of this thread go.
std::optional<KeptUpdate> take_kept_update(const std::string& path, const VectorIndexDefinition& d,
                                           const VectorUpdateAhead* ahead) {
  const std::string dir = index_directory(path);
  const std::thread::id self = std::this_thread::get_id();
  auto mine = take_kept_where(
      [&](const KeptUpdate& entry) { return entry.owner == self && index_directory(entry.key.path) == dir; });
  auto key = cache_key(path, d);
  std::optional<KeptUpdate> taken;
  for (KeptUpdate& entry : mine) {
    if (key && entry.key == *key) taken = std::move(entry);
  }
  mine.clear();
  if (!taken) return std::nullopt;
  if (taken->ahead && (ahead == nullptr || !ahead_for(*taken, *ahead->conn, ahead->serial))) return std::nullopt;
  std::erase_if(tl_cache, [&](const CacheEntry& entry) {
    if (entry.index.get() != taken->index.get()) return false;
    tl_cache_charge -= std::min(tl_cache_charge, entry.charge);
    return true;
  });
  if (taken->index.use_count() != 1) return std::nullopt;
  ++tl_kept_updates_taken;
  return taken;
}

// Runs work(begin, end, thread) over [0, count) in small ranges that each
// worker takes in turn as it finishes the last, so that a worker the
// machine holds back holds back no other; the first failure is returned.
std::optional<std::string> on_workers(
    std::size_t workers, std::size_t count,
    const std::function<std::optional<std::string>(std::size_t, std::size_t, std::size_t)>& work) {
  const std::size_t range = std::clamp<std::size_t>(count / (workers * 8), 1, 256);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::vector<std::optional<std::string>> failures(workers);
  {
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < workers && w * range < count; ++w) {
      threads.emplace_back([&, w] {
        try {
          while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t begin = next.fetch_add(range);
            if (begin >= count) return;
            if ((failures[w] = work(begin, std::min(count, begin + range), w))) stop.store(true);
          }
        } catch (...) {
          failures[w] = std::string("vector index build worker panicked");
          stop.store(true);
        }
      });
    }
  }
  for (auto& failure : failures) {
    if (failure) return failure;
  }
  return std::nullopt;
}

// Whether a search for the key's vector finds nothing nearer than the key.
IndexValue<bool> finds_itself(const DenseIndex& index, std::int64_t id, const float* vector,
                              std::size_t thread = DenseIndex::any_thread()) {
  const auto* bytes = reinterpret_cast<const us::byte_t*>(vector);
  auto found = index.search(vector, 1, thread);
  if (!found) return Err(with_context("search vector index", take_error(found.error)));
  return found.size() > 0 && (found[0].member.key == static_cast<DenseIndex::vector_key_t>(id) ||
                              found[0].distance <= index.metric()(bytes, bytes));
}

// The items among `indices` whose search, on a beam of `expansion`, finds
// nothing as near as the item itself.
IndexValue<std::vector<std::size_t>> unfound_items(DenseIndex& index, const std::vector<VectorItem>& items,
                                                   const std::vector<std::size_t>& indices, std::size_t expansion,
                                                   std::size_t workers) {
  std::vector<std::vector<std::size_t>> unfound(workers);
  auto search = [&](std::size_t begin, std::size_t end, std::size_t thread) -> std::optional<std::string> {
    for (std::size_t j = begin; j < end; ++j) {
      const auto& [id, vector] = items[indices[j]];
      auto found = finds_itself(index, id, vector.data(), thread);
      if (!found) return std::move(found).error();
      if (!*found) unfound[thread].push_back(indices[j]);
    }
    return std::nullopt;
  };
  const std::size_t kept = index.config().expansion_search;
  index.change_expansion_search(expansion);
  auto failed = workers > 1 ? on_workers(workers, indices.size(), search) : search(0, indices.size(), 0);
  index.change_expansion_search(kept);
  if (failed) return Err(std::move(*failed));
  std::vector<std::size_t> all;
  for (const auto& part : unfound) all.insert(all.end(), part.begin(), part.end());
  std::sort(all.begin(), all.end());
  return all;
}

// Concurrent adds can leave a few points that no search reaches (about one
// in 500; a build on one thread leaves none). Every point is searched for on
// a narrow beam, which costs a fraction of the build, and the points it
// misses once more on the index's own beam; those still unfound are removed
// and added again on the workers. The same check then runs over them, and
// the few left are added again on one thread, which links them into the graph.
std::optional<std::string> relink_unreached(DenseIndex& index, const std::vector<VectorItem>& items,
                                            std::size_t workers) {
  std::vector<std::size_t> candidates(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) candidates[i] = i;
  auto add_again = [&](std::size_t begin, std::size_t end, std::size_t thread) -> std::optional<std::string> {
    for (std::size_t j = begin; j < end; ++j) {
      const auto& [id, vector] = items[candidates[j]];
      auto added = index.add(static_cast<DenseIndex::vector_key_t>(id), vector.data(), thread);
      if (!added) return with_context("add vector", take_error(added.error));
    }
    return std::nullopt;
  };
  for (std::size_t threads : {workers, std::size_t{1}}) {
    for (std::size_t expansion : {kReachCheckExpansion, index.config().expansion_search}) {
      auto unfound = unfound_items(index, items, candidates, expansion, workers);
      if (!unfound) return std::move(unfound).error();
      candidates = std::move(*unfound);
    }
    if (candidates.empty()) break;
    for (std::size_t i : candidates) {
      auto removed = index.remove(static_cast<DenseIndex::vector_key_t>(items[i].first));
      if (!removed) return with_context("remove vector", take_error(removed.error));
    }
    if (auto failed = on_workers(threads, candidates.size(), add_again)) return failed;
  }
  return std::nullopt;
}

struct BuildTiming {
  std::size_t workers = 1;
  double create_ms = 0;
  double reserve_ms = 0;
  double add_ms = 0;
};

// A new index of `items` for the definition: one point per distinct
// vector, keyed by the first item holding it. Large inputs are added on up
// to 8 threads.
IndexValue<std::shared_ptr<OpenedVectorIndex>> built_index(const VectorIndexDefinition& d,
                                                           const std::vector<VectorItem>& items, BuildTiming& timing) {
  auto options = parse_vector_sidecar_options(d.sidecar_options_json);
  if (!options) return Err(std::move(options).error());
  auto kind = metric_kind(d.metric);
  if (!kind) return Err(std::move(kind).error());
  GroupedVectorItems grouped = group_vector_items(items);
  std::vector<VectorItem> distinct;
  if (!grouped.groups.empty()) {
    distinct.reserve(grouped.points.size());
    for (const std::size_t i : grouped.points) distinct.push_back(items[i]);
  }
  const std::vector<VectorItem>& points = grouped.groups.empty() ? items : distinct;
  std::size_t workers = 1;
  if (points.size() >= kParallelBuildItems) {
    workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxBuildThreads);
  }
  timing.workers = workers;
  us::index_dense_config_t config;
  if (options->connectivity) config.connectivity = *options->connectivity;
  if (options->expansion_add) config.expansion_add = *options->expansion_add;
  config.expansion_search = options->expansion_search.value_or(kDefaultExpansionSearch);
  config.multi = false;
  us::metric_punned_t metric(static_cast<std::size_t>(d.dimensions), *kind, us::scalar_kind_t::f32_k);
  auto phase = VectorTraceClock::now();
  auto made = DenseIndex::make(metric, config, us::default_free_value<DenseIndex::vector_key_t>(),
                               us::index_limits_t(us::unreserved_t{}));
  if (!made) return Err(with_context("create vector index", take_error(made.error)));
  auto built = std::make_shared<OpenedVectorIndex>(std::move(made.index));
  DenseIndex& index = built->index();
  timing.create_ms = vector_trace_ms(phase);
  phase = VectorTraceClock::now();
  if (!index.try_reserve(us::index_limits_t(points.size(), workers)))
    return Err(with_context("reserve vector index", "out of memory"));
  timing.reserve_ms = vector_trace_ms(phase);
  phase = VectorTraceClock::now();

  auto add_range = [&](std::size_t begin, std::size_t end, std::size_t thread) -> std::optional<std::string> {
    for (std::size_t i = begin; i < end; ++i) {
      auto added = index.add(static_cast<DenseIndex::vector_key_t>(points[i].first), points[i].second.data(), thread);
      if (!added) return with_context("add vector", take_error(added.error));
    }
    return std::nullopt;
  };
  if (workers == 1 || points.size() < 2) {
    if (auto failed = add_range(0, points.size(), 0)) return Err(std::move(*failed));
  } else {
    if (auto failed = on_workers(workers, points.size(), add_range)) return Err(std::move(*failed));
    if (auto failed = relink_unreached(index, points, workers)) return Err(std::move(*failed));
  }
  built->set_members(VectorPointMembers::of(grouped.groups));
  timing.add_ms = vector_trace_ms(phase);
  return built;
}

// Bytes written to a descriptor through a buffer, counted.
class SidecarWriter {
 public:
  explicit SidecarWriter(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }
  bool write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    written_ += size;
    if (buffer_.size() + size > kBufferBytes && !flush()) return false;
    if (size >= kBufferBytes) return write_all(bytes, size);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
  }
  bool flush() {
    const bool ok = write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }
  std::uint64_t written() const { return written_; }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
  bool write_all(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
};

// Flushes a directory's entries (a rename in it) to disk.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Saves the index and the entities of its points as the file of `token`.
// The file is written aside under a name of its own, flushed to disk and
// then renamed over the file's name, so that the name only ever holds a
// whole file, whoever reads it and whatever stops the writer.
IndexResult save_index(const DenseIndex& index, const std::vector<VectorPointGroup>& groups, std::string_view root,
                       const VectorIndexDefinition& d, std::string_view token, std::uint64_t reused_since_build = 0) {
  static std::atomic<std::uint64_t> saves{0};
  auto path = vector_sidecar_file_path(root, d.index_name, token);
  if (!path) return Err(std::move(path).error());
  const std::string aside = fmt::format("{}.{}-{}{}", *path, ::getpid(), saves++, kAsideSuffix);
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Err(with_context("save vector sidecar", errno_text()));
  auto fail = [&](std::string error) -> IndexResult {
    ::close(fd);
    std::error_code ec;
    fs::remove(aside, ec);
    return Err(with_context("save vector sidecar", error));
  };
  SidecarWriter writer(fd);
  auto saved = index.save_to_stream([&](const void* data, std::size_t size) { return writer.write(data, size); });
  if (!saved) return fail(take_error(saved.error));
  const auto trailer =
      vector_sidecar_trailer(writer.written(), index.size(), vector_token_generation(token), groups, reused_since_build);
  if (!writer.write(trailer.data(), trailer.size()) || !writer.flush() || ::fsync(fd) != 0) return fail(errno_text());
  if (::close(fd) != 0) {
    std::string error = errno_text();
    std::error_code ec;
    fs::remove(aside, ec);
    return Err(with_context("save vector sidecar", error));
  }
  std::error_code ec;
  fs::rename(aside, *path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(aside, ignored);
    return Err(with_context("save vector sidecar", ec.message()));
  }
  sync_directory(fs::path(*path).parent_path());
  return {};
}

// 1 / the share of a graph's points that may have been added into the
// slots of removed points since it was built, before it is built again.
std::atomic<std::uint64_t> rebuild_divisor{kVectorRebuildDivisor};

// Whether a graph of `points` points, `reused` of them added into slots of
// removed points since it was built, is built again. Such an add keeps the
// lists that led to the removed point, which now lead to the new one
// wherever it lies, and the library does not repair them: recall@10 falls
// by 2-3% after as many of them as points. Adds into new slots are the
// graph's ordinary growth. A build of the graph's points, spread over the
// 1 / divisor of them that call for it, costs `divisor` adds each (on
// several threads from kParallelBuildItems points).
bool worn_graph(std::uint64_t reused, std::size_t points) {
  const std::uint64_t divisor = rebuild_divisor.load();
  return divisor != 0 && reused * divisor > std::max<std::uint64_t>(points, kMinRebuildPoints);
}

// Removes and adds entities of a loaded index in place while keeping every
// point reachable by search and one point per distinct vector.
//
// An entity whose vector a point already holds joins that point; a point's
// key entity that leaves hands the point to another of its entities (the
// point is added again under that key). An add reuses the slot of a removed
// node and drops that node's lists, so what only those lists led to can be
// cut off from the graph (the library does not repair links). The lists of
// removed nodes are kept here until their slot is reused; then every node
// they named, and each point added, is searched for, and those not found
// are added again, which links them to their nearest reachable nodes.
class InPlaceUpdate {
 public:
  using Key = DenseIndex::vector_key_t;
  using Slot = DenseIndex::compressed_slot_t;

  InPlaceUpdate(DenseIndex& index, std::vector<FreedVectorNode> freed, std::vector<VectorPointGroup> groups)
      : index_(index), vector_(index.dimensions()), held_(index.dimensions()) {
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
      const auto member = *it;
      keys_.push_back(member.key);
      if (member.key != index.free_key()) slots_.emplace(member.key, static_cast<Slot>(member.slot));
    }
    for (FreedVectorNode& node : freed) lost_links_[node.slot] = std::move(node.links);
    for (VectorPointGroup& group : groups) {
      for (const std::int64_t member : group.members) {
        if (static_cast<Key>(member) != group.key) point_of_[member] = group.key;
      }
      members_[group.key] = std::move(group.members);
    }
  }

  // Points holding the same vector (saved before points were shared) made
  // one. Whether any were.
  IndexValue<bool> merge_copies() {
    std::vector<Key> keys;
    keys.reserve(slots_.size());
    for (const auto& [key, slot] : slots_) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    bool merged = false;
    for (const Key key : keys) {
      if (index_.get(key, vector_.data()) != 1) return Err(fmt::format("vector of key {} is missing", key));
      const std::uint64_t hash = vector_values_hash(vector_);
      const auto held = point_holding(hash, vector_);
      if (!held) {
        points_by_hash_.emplace(hash, key);
        continue;
      }
      // The later key's entities join the earlier point.
      std::vector<std::int64_t> joining = entities_of(key);
      if (auto r = remove_point(key); !r) return Err(std::move(r).error());
      members_.erase(key);
      for (const std::int64_t entity : joining) join(*held, entity);
      merged = true;
    }
    return merged;
  }

  // Whether this object's tables were made for `index`.
  bool tables_of(const DenseIndex& index) const { return &index_ == &index; }

  // Starts another update with the tables as the last one left them (its
  // points saved): the counts of one update start again.
  void start_again() {
    suspects_.clear();
    reused_ = 0;
    unfound_ = 0;
  }

  // The vector held for the entity, into `out`; whether it has one.
  bool entity_vector(std::int64_t id, std::vector<float>& out) const {
    const auto point = point_of(id);
    return point && index_.get(*point, out.data()) == 1;
  }

  // Whether the entity was there.
  IndexValue<bool> remove_entity(std::int64_t id) {
    if (const auto joined = point_of_.find(id); joined != point_of_.end()) {
      const Key point = joined->second;
      point_of_.erase(joined);
      auto& members = members_[point];
      std::erase(members, id);
      if (members.size() < 2) members_.erase(point);
      return true;
    }
    const auto key = static_cast<Key>(id);
    if (!slots_.contains(key)) return false;
    const auto group = members_.find(key);
    if (group == members_.end()) {
      auto removed = remove_point(key);
      if (!removed) return Err(std::move(removed).error());
      return true;
    }
    // The next entity of the point carries it on.
    std::vector<std::int64_t> members = std::move(group->second);
    members_.erase(group);
    std::erase(members, id);
    const Key next = static_cast<Key>(members.front());
    if (index_.get(key, vector_.data()) != 1) return Err(fmt::format("vector of key {} is missing", key));
    const std::vector<float> vector = vector_;
    if (auto r = remove_point(key); !r) return Err(std::move(r).error());
    if (auto r = add_point(next, vector.data()); !r) return Err(std::move(r).error());
    point_of_.erase(members.front());
    for (const std::int64_t member : members) {
      if (static_cast<Key>(member) != next) point_of_[member] = next;
    }
    if (members.size() >= 2) members_[next] = std::move(members);
    return true;
  }

  // Puts in entities none of which is held, no two the same: each whose
  // vector a point holds, or an earlier one of them brings, joins that
  // point; the others are added as points, on up to `workers` threads
  // when they are many.
  IndexResult add_entities(const std::vector<const VectorItem*>& entities, std::size_t workers) {
    std::vector<const VectorItem*> fresh;
    std::unordered_multimap<std::uint64_t, std::size_t> fresh_by_hash;
    std::vector<std::pair<std::size_t, std::int64_t>> joining;  // a fresh point's index, the entity
    for (const VectorItem* item : entities) {
      const std::span<const float> values(item->second);
      const std::uint64_t hash = vector_values_hash(values);
      if (const auto held = point_holding(hash, values)) {
        join(*held, item->first);
        continue;
      }
      auto [it, end] = fresh_by_hash.equal_range(hash);
      while (it != end && !same_vector_values(fresh[it->second]->second, values)) ++it;
      if (it != end) {
        joining.emplace_back(it->second, item->first);
        continue;
      }
      fresh_by_hash.emplace(hash, fresh.size());
      fresh.push_back(item);
    }
    std::vector<Slot> slots(fresh.size());
    auto add_range = [&](std::size_t begin, std::size_t end, std::size_t thread) -> std::optional<std::string> {
      for (std::size_t i = begin; i < end; ++i) {
        auto added = index_.add(static_cast<Key>(fresh[i]->first), fresh[i]->second.data(), thread);
        if (!added) return with_context("add vector", take_error(added.error));
        slots[i] = static_cast<Slot>(added.slot);
      }
      return std::nullopt;
    };
    const bool parallel = workers > 1 && fresh.size() >= kParallelUpdateItems;
    if (auto failed = parallel ? on_workers(workers, fresh.size(), add_range) : add_range(0, fresh.size(), 0))
      return Err(std::move(*failed));
    // Slots past the table as it was are new, in whatever order they came.
    const std::size_t known = keys_.size();
    for (std::size_t i = 0; i < fresh.size(); ++i)
      note_added(static_cast<Key>(fresh[i]->first), fresh[i]->second.data(), slots[i], slots[i] < known);
    for (const auto& [point, entity] : joining) join(static_cast<Key>(fresh[point]->first), entity);
    return {};
  }

  // Whether every suspect is found after at most a few rounds of adding the
  // unfound ones again. Each is searched for on a narrow beam, and those it
  // misses once more on the index's own beam; on the workers when many.
  IndexValue<bool> relink(std::size_t workers) {
    for (std::size_t round = 0;; ++round) {
      std::sort(suspects_.begin(), suspects_.end());
      suspects_.erase(std::unique(suspects_.begin(), suspects_.end()), suspects_.end());
      std::vector<VectorItem> held;
      held.reserve(suspects_.size());
      for (const Key key : suspects_) {
        if (!slots_.contains(key) || index_.get(key, vector_.data()) != 1) continue;
        held.emplace_back(static_cast<std::int64_t>(key), vector_);
      }
      suspects_.clear();
      const std::size_t threads = held.size() >= kParallelUpdateItems ? workers : 1;
      std::vector<std::size_t> candidates(held.size());
      for (std::size_t i = 0; i < held.size(); ++i) candidates[i] = i;
      for (std::size_t expansion : {kReachCheckExpansion, index_.config().expansion_search}) {
        if (candidates.empty()) break;
        auto unfound = unfound_items(index_, held, candidates, expansion, threads);
        if (!unfound) return Err(std::move(unfound).error());
        candidates = std::move(*unfound);
      }
      unfound_ += candidates.size();
      if (candidates.empty()) return true;
      if (round == kRelinkRounds) return false;
      for (const std::size_t i : candidates) {
        const auto& [id, v] = held[i];
        if (auto r = remove_point(static_cast<Key>(id)); !r) return Err(std::move(r).error());
        if (auto r = add_point(static_cast<Key>(id), v.data()); !r) return Err(std::move(r).error());
      }
    }
  }

  // Points that a check did not find (and were added again), over all rounds.
  std::size_t unfound() const { return unfound_; }

  // The entities held, with their vectors, by id.
  IndexValue<std::vector<VectorItem>> items() const {
    std::vector<VectorItem> all;
    all.reserve(slots_.size() + point_of_.size());
    for (const auto& [key, slot] : slots_) {
      std::vector<float> vector(index_.dimensions());
      if (index_.get(key, vector.data()) != 1) return Err(fmt::format("vector of key {} is missing", key));
      for (const std::int64_t entity : entities_of(key)) all.emplace_back(entity, vector);
    }
    std::sort(all.begin(), all.end(), [](const VectorItem& a, const VectorItem& b) { return a.first < b.first; });
    return all;
  }

  // Points added so far into the slots of removed ones.
  std::uint64_t reused() const { return reused_; }

  // Whether removed nodes still hold slots (and lists) in the graph.
  bool holds_removed() const { return !lost_links_.empty(); }

  // The points of several entities, by key.
  std::vector<VectorPointGroup> groups() const {
    std::vector<VectorPointGroup> all;
    all.reserve(members_.size());
    for (const auto& [key, members] : members_) all.push_back(VectorPointGroup{key, members});
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return all;
  }

 private:
  static constexpr std::size_t kRelinkRounds = 3;

  std::optional<Key> point_of(std::int64_t id) const {
    if (const auto joined = point_of_.find(id); joined != point_of_.end()) return joined->second;
    if (slots_.contains(static_cast<Key>(id))) return static_cast<Key>(id);
    return std::nullopt;
  }

  std::vector<std::int64_t> entities_of(Key key) const {
    if (const auto group = members_.find(key); group != members_.end()) return group->second;
    return {static_cast<std::int64_t>(key)};
  }

  // The point holding exactly `values`, if one does.
  std::optional<Key> point_holding(std::uint64_t hash, std::span<const float> values) {
    for (auto [it, end] = points_by_hash_.equal_range(hash); it != end; ++it) {
      if (index_.get(it->second, held_.data()) == 1 && same_vector_values(held_, values)) return it->second;
    }
    return std::nullopt;
  }

  void join(Key point, std::int64_t id) {
    auto& members = members_[point];
    if (members.empty()) members.push_back(static_cast<std::int64_t>(point));
    members.insert(std::upper_bound(members.begin(), members.end(), id), id);
    point_of_[id] = point;
  }

  // Whether the key was there.
  IndexValue<bool> remove_point(Key key) {
    const auto slot = slots_.find(key);
    if (slot == slots_.end()) return false;
    if (index_.get(key, vector_.data()) == 1) {
      for (auto [it, end] = points_by_hash_.equal_range(vector_values_hash(vector_)); it != end; ++it) {
        if (it->second == key) {
          points_by_hash_.erase(it);
          break;
        }
      }
    }
    std::vector<Slot> links;
    for (std::size_t level = 0; level <= index_.level_of(key); ++level) {
      for (const auto member : index_.neighbors(key, level)) links.push_back(static_cast<Slot>(member.slot));
    }
    auto removed = index_.remove(key);
    if (!removed) return Err(with_context("remove vector", take_error(removed.error)));
    keys_[slot->second] = index_.free_key();
    lost_links_[slot->second] = std::move(links);
    slots_.erase(slot);
    return true;
  }

  IndexResult add_point(Key key, const float* vector) {
    auto added = index_.add(key, vector);
    if (!added) return Err(with_context("add vector", take_error(added.error)));
    const auto slot = static_cast<Slot>(added.slot);
    note_added(key, vector, slot, slot < keys_.size());
    return {};
  }

  // What follows the library's add of `key` into `slot`, a removed point's
  // when `reused`.
  void note_added(Key key, const float* vector, Slot slot, bool reused) {
    if (reused) ++reused_;
    if (slot >= keys_.size()) keys_.resize(slot + 1, index_.free_key());
    keys_[slot] = key;
    slots_[key] = slot;
    points_by_hash_.emplace(vector_values_hash({vector, index_.dimensions()}), key);
    suspects_.push_back(key);
    if (auto lost = lost_links_.find(slot); lost != lost_links_.end()) {
      std::vector<Slot> pending = std::move(lost->second);
      lost_links_.erase(lost);
      note_reached_from(std::move(pending));
    }
  }

  // The keys `links` name, and through removed nodes still holding lists,
  // the keys those name.
  void note_reached_from(std::vector<Slot> pending) {
    while (!pending.empty()) {
      const Slot slot = pending.back();
      pending.pop_back();
      if (slot >= keys_.size()) continue;
      if (keys_[slot] != index_.free_key()) {
        suspects_.push_back(keys_[slot]);
        continue;
      }
      auto lost = lost_links_.find(slot);
      if (lost == lost_links_.end() || !visited_.insert(slot).second) continue;
      pending.insert(pending.end(), lost->second.begin(), lost->second.end());
    }
    visited_.clear();
  }

  DenseIndex& index_;
  std::vector<float> vector_;  // scratch
  std::vector<float> held_;    // scratch of point_holding
  std::vector<Key> keys_;
  std::unordered_map<Key, Slot> slots_;
  std::unordered_map<Slot, std::vector<Slot>> lost_links_;
  std::unordered_set<Slot> visited_;
  std::vector<Key> suspects_;
  // Points of several entities: their members, ascending, the key among them.
  std::unordered_map<Key, std::vector<std::int64_t>> members_;
  // Entities that share a point other than their own key's.
  std::unordered_map<std::int64_t, Key> point_of_;
  // Every point by the hash of its vector. Filled for all points by
  // merge_copies, which runs first.
  std::unordered_multimap<std::uint64_t, Key> points_by_hash_;
  std::uint64_t reused_ = 0;
  std::size_t unfound_ = 0;
};

}  // namespace

IndexValue<VectorSidecarOptions> parse_vector_sidecar_options(std::string_view options_json) {
  auto parsed = nlohmann::json::parse(options_json, nullptr, false);
  if (parsed.is_discarded()) return Err(std::string("parse vector sidecar_options_json: invalid JSON"));
  if (!parsed.is_object()) return Err(std::string("vector sidecar_options_json must be a JSON object"));
  static const OptionKeys kConnectivity{
      "vector.hnsw.m", {"vector.hnsw.m", "hnsw.m", "hnsw_m", "hnswM", "connectivity"}, 512};
  static const OptionKeys kExpansionAdd{"vector.hnsw.ef_construction",
                                        {"vector.hnsw.ef_construction", "hnsw.ef_construction", "hnsw_ef_construction",
                                         "hnswEfConstruction", "expansion_add", "expansionAdd"},
                                        3200};
  static const OptionKeys kExpansionSearch{"vector.hnsw.ef_search",
                                           {"vector.hnsw.ef_search", "hnsw.ef_search", "hnsw_ef_search",
                                            "hnswEfSearch", "expansion_search", "expansionSearch"},
                                           3200};
  auto m = read_option(parsed, kConnectivity);
  if (!m) return Err(std::move(m).error());
  auto add = read_option(parsed, kExpansionAdd);
  if (!add) return Err(std::move(add).error());
  auto search = read_option(parsed, kExpansionSearch);
  if (!search) return Err(std::move(search).error());
  return VectorSidecarOptions{*m, *add, *search};
}

std::string vector_sidecar_token(std::int64_t generation) { return fmt::format("g{:016x}", generation); }

IndexValue<std::string> next_vector_sidecar_token(const Connection& conn, std::string_view index_name) {
  auto stmt = conn.prepare("SELECT generation FROM nuxo_vector_index_catalog WHERE index_name = ?1");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_text(1, index_name); !r) return Err(sqlite_text(r.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  return vector_sidecar_token((*row ? stmt->column_int64(0) : 0) + 1);
}

IndexValue<std::string> vector_sidecar_file_path(std::string_view root, std::string_view index_name,
                                                 std::string_view token) {
  if (!valid_token(token)) return Err(fmt::format("invalid vector sidecar token '{}'", token));
  // The last path this thread made: every query of an index asks for it.
  struct LastPath {
    std::string root, index_name, token, path;
  };
  thread_local LastPath last;
  if (last.root != root || last.index_name != index_name || last.token != token || last.path.empty()) {
    last.path = (index_sidecar_path(root, index_name) / fmt::format("index-{}.usearch", token)).string();
    last.root = root;
    last.index_name = index_name;
    last.token = token;
  }
  return last.path;
}

IndexResult build_vector_sidecar(std::string_view root, const VectorIndexDefinition& d, std::string_view token,
                                 const std::vector<VectorItem>& items) {
  const auto started = VectorTraceClock::now();
  std::error_code ec;
  fs::create_directories(index_sidecar_path(root, d.index_name), ec);
  if (ec) return Err(with_context("create vector sidecar", ec.message()));
  BuildTiming timing;
  auto built = built_index(d, items, timing);
  if (!built) return Err(std::move(built).error());
  auto phase = VectorTraceClock::now();
  if (auto r = save_index((*built)->index(), (*built)->members().groups(), root, d, token); !r) return r;
  const double save_ms = vector_trace_ms(phase);
  offer_to_cache(root, d, token, std::move(*built));
  if (vector_trace_enabled()) {
    write_vector_trace(fmt::format(
        "rebuild index={} items={} threads={} create_ms={:.3f} reserve_ms={:.3f} add_ms={:.3f} save_ms={:.3f} "
        "total_ms={:.3f}",
        d.index_name, items.size(), timing.workers, timing.create_ms, timing.reserve_ms, timing.add_ms, save_ms,
        vector_trace_ms(started)));
  }
  return {};
}

IndexValue<bool> update_vector_sidecar(std::string_view root, const VectorIndexDefinition& d,
                                       const std::vector<std::int64_t>& removals,
                                       const std::vector<VectorItem>& upserts, std::string_view token,
                                       const std::vector<VectorItem>& refreshed, VectorUpdateTiming* timing,
                                       VectorUpdateAhead* ahead) {
  VectorUpdateTiming unused;
  VectorUpdateTiming& times = timing != nullptr ? *timing : unused;
  auto phase = VectorTraceClock::now();
  auto path = current_file(root, d);
  if (!path) return Err(std::move(path).error());
  auto options = parse_vector_sidecar_options(d.sidecar_options_json);
  if (!options) return Err(std::move(options).error());
  // The index this thread saved as the current file, or a private copy of
  // the file with its key table (keys are looked up and removed).
  std::shared_ptr<OpenedVectorIndex> updated;
  std::vector<FreedVectorNode> freed;
  std::vector<VectorPointGroup> saved_groups;
  std::uint64_t saved_reused = 0;
  std::shared_ptr<InPlaceUpdate> tables;
  std::optional<KeptUpdate> kept = take_kept_update(*path, d, ahead);
  // An index ahead of its file differs from it: it is saved unless it stays
  // ahead. Its own tables hold the lists of its removed nodes.
  const bool from_ahead = kept && kept->ahead;
  if (ahead != nullptr && ahead->on_ahead && !from_ahead)
    return Err(std::string("vector index kept ahead of its file was not found"));
  if (kept) {
    updated = kept->index;
    saved_reused = kept->reused_since_build;
    if (kept->tables && (from_ahead || !kept->holds_removed) && kept->tables->tables_of(updated->index()))
      tables = std::move(kept->tables);
    if (from_ahead && !tables && kept->holds_removed)
      return Err(std::string("vector index kept ahead of its file lost its tables"));
    if (!tables) saved_groups = updated->members().groups();
    if (kept->holds_removed && !from_ahead) {
      auto file = map_vector_sidecar(*path, "open vector sidecar");
      if (!file) return Err(std::move(file).error());
      freed = freed_vector_sidecar_nodes(file->parts().graph);
    }
  } else {
    auto file = map_vector_sidecar(*path, "open vector sidecar");
    if (!file) return Err(std::move(file).error());
    freed = freed_vector_sidecar_nodes(file->parts().graph);
    saved_groups = file->parts().members.groups();
    saved_reused = file->parts().reused_since_build;
    updated = std::make_shared<OpenedVectorIndex>(DenseIndex{});
    auto loaded = updated->index().load(library_file(*file));
    if (!loaded) return Err(with_context("open vector sidecar", take_error(loaded.error)));
  }
  times.kept = kept.has_value();
  DenseIndex& index = updated->index();
  if (static_cast<std::int64_t>(index.dimensions()) != d.dimensions)
    return Err(fmt::format("vector sidecar dimensions are {} but index '{}' expects {}", index.dimensions(),
                           d.index_name, d.dimensions));
  // A file does not keep the beams: the definition's, as a build uses.
  index.change_expansion_add(options->expansion_add.value_or(us::default_expansion_add()));
  index.change_expansion_search(options->expansion_search.value_or(kDefaultExpansionSearch));
  times.open_ms = vector_trace_ms(phase);
  phase = VectorTraceClock::now();
  // A key handed on takes one more add than the changes name.
  const std::size_t wanted = index.size() + 2 * (upserts.size() + refreshed.size()) + removals.size();
  const std::size_t workers =
      upserts.size() + refreshed.size() >= kParallelUpdateItems
          ? std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxBuildThreads)
          : 1;
  if ((index.capacity() < wanted || workers > 1) &&
      !index.try_reserve(us::index_limits_t(std::max(wanted, index.capacity()), workers)))
    return Err(with_context("reserve vector index", "out of memory"));
  auto part = VectorTraceClock::now();
  // Tables kept from the last update hold no copies: it merged them.
  bool changed = from_ahead;
  if (tables) {
    tables->start_again();
  } else {
    tables = std::make_shared<InPlaceUpdate>(index, std::move(freed), std::move(saved_groups));
    auto merged = tables->merge_copies();
    if (!merged) return Err(std::move(merged).error());
    changed = changed || *merged;
  }
  InPlaceUpdate& update = *tables;
  times.merge_ms = vector_trace_ms(part);
  part = VectorTraceClock::now();
  auto remove = [&](std::int64_t id) -> IndexResult {
    auto removed = update.remove_entity(id);
    if (!removed) return Err(std::move(removed).error());
    changed = changed || *removed;
    return {};
  };
  // Entities whose vector changes are taken out, then put in together (an
  // entity named twice is put in before it is taken out again); one that
  // holds its vector already stays as it is.
  std::vector<float> held(static_cast<std::size_t>(d.dimensions));
  std::vector<const VectorItem*> pending;
  std::unordered_set<std::int64_t> pending_ids;
  auto put_pending = [&]() -> IndexResult {
    if (auto r = update.add_entities(pending, workers); !r) return r;
    pending.clear();
    pending_ids.clear();
    return {};
  };
  auto put = [&](const VectorItem& item) -> IndexValue<bool> {
    if (pending_ids.contains(item.first)) {
      if (auto r = put_pending(); !r) return Err(std::move(r).error());
    }
    if (update.entity_vector(item.first, held) && same_vector_values(held, item.second)) return false;
    if (auto r = remove(item.first); !r) return Err(std::move(r).error());
    pending.push_back(&item);
    pending_ids.insert(item.first);
    return true;
  };
  for (std::int64_t id : removals) {
    if (auto r = remove(id); !r) return Err(std::move(r).error());
  }
  for (const VectorItem& item : upserts) {
    if (auto r = put(item); !r) return Err(std::move(r).error());
    changed = true;
  }
  for (const VectorItem& item : refreshed) {
    auto r = put(item);
    if (!r) return Err(std::move(r).error());
    changed = changed || *r;
  }
  if (auto r = put_pending(); !r) return Err(std::move(r).error());
  times.add_ms = vector_trace_ms(part);
  if (!changed) {
    // Nothing changed the index: it still holds what its file holds.
    if (kept) {
      if (!update.holds_removed()) kept->tables = std::move(tables);
      keep_update(std::move(*kept));
    }
    times.apply_ms = vector_trace_ms(phase);
    return false;
  }
  part = VectorTraceClock::now();
  auto relinked = update.relink(workers);
  if (!relinked) return Err(std::move(relinked).error());
  times.check_ms = vector_trace_ms(part);
  times.workers = workers;
  times.unfound = update.unfound();
  std::vector<VectorPointGroup> groups = update.groups();
  std::uint64_t reused_since_build = saved_reused + update.reused();
  bool holds_removed = update.holds_removed();
  if (!*relinked || worn_graph(reused_since_build, index.size())) {
    // Links that a few rounds do not mend, or a graph worn by adds into the
    // slots of removed points: a new graph of the same vectors.
    auto items = update.items();
    if (!items) return Err(std::move(items).error());
    BuildTiming unused_timing;
    auto rebuilt = built_index(d, *items, unused_timing);
    if (!rebuilt) return Err(std::move(rebuilt).error());
    updated = std::move(*rebuilt);
    tables.reset();
    groups = updated->members().groups();
    reused_since_build = 0;
    holds_removed = false;
  }
  if (ahead != nullptr && ahead->may_stay && ahead->serial != 0 && keepable(*updated) &&
      note_ahead(*ahead->conn, ahead->serial)) {
    // Kept ahead of the unchanged file, under its key; nothing is saved.
    auto key = from_ahead ? std::optional<CacheKey>(kept->key) : std::optional<CacheKey>();
    if (!key) {
      auto current = cache_key(*path, d);
      if (!current) return Err(std::move(current).error());
      key = std::move(*current);
    }
    updated->set_members(VectorPointMembers::of(groups));
    KeptUpdate entry{std::move(*key), std::move(updated), reused_since_build, holds_removed, {}, std::move(tables)};
    entry.ahead = true;
    entry.ahead_of = ahead->conn->get();
    entry.serial = ahead->serial;
    entry.pending = true;
    entry.data_version = ahead->conn->data_version() + 1;
    keep_update(std::move(entry));
    ahead->stayed = true;
    times.apply_ms = vector_trace_ms(phase);
    return true;
  }
  times.apply_ms = vector_trace_ms(phase);
  phase = VectorTraceClock::now();
  if (auto r = save_index(updated->index(), groups, root, d, token, reused_since_build); !r)
    return Err(std::move(r).error());
  updated->set_members(VectorPointMembers::of(groups));
  if (auto saved = vector_sidecar_file_path(root, d.index_name, token)) {
    if (auto key = cache_key(*saved, d)) {
      keep_update(KeptUpdate{std::move(*key), updated, reused_since_build, holds_removed, {},
                             holds_removed ? nullptr : std::move(tables)});
    }
  }
  offer_to_cache(root, d, token, std::move(updated));
  times.save_ms = vector_trace_ms(phase);
  return true;
}

IndexValue<std::shared_ptr<const OpenedVectorIndex>> open_vector_sidecar(std::string_view root,
                                                                         const VectorIndexDefinition& d) {
  auto path = current_file(root, d);
  if (!path) return Err(std::move(path).error());
  const CacheLimits limits = cache_limits();
  if (limits.entries == 0) {
    clear_cache();
    return open_view(*path, d);
  }
  auto key = cache_key(*path, d);
  if (!key) return Err(std::move(key).error());
  evict_cache(limits);
  for (auto it = tl_cache.begin(); it != tl_cache.end(); ++it) {
    if (it->key == *key) {
      tl_cache.splice(tl_cache.begin(), tl_cache, it);
      return tl_cache.front().index;
    }
  }
  // An index dearer than the byte limit is never kept: it is mapped, as
  // without the cache, instead of copied into memory for one query.
  if (limits.bytes && (key->length > *limits.bytes || declined_before(*key))) return open_view(*path, d);
  auto opened = open_file(*path, d, /*view=*/false);
  if (!opened) return opened;
  if (!cache_insert(*key, *opened, limits)) note_declined(std::move(*key));
  return opened;
}

IndexValue<std::uint64_t> vector_sidecar_rows(std::string_view root, const VectorIndexDefinition& d) {
  auto path = current_file(root, d);
  if (!path) return Err(std::move(path).error());
  std::array<std::uint8_t, sizeof(std::uint32_t)> word{};
  std::ifstream file(*path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(word.data()), word.size()))
    return Err(fmt::format("read vector sidecar '{}' header", *path));
  return std::uint64_t{types::get_le<std::uint32_t>(word.data())};
}

std::size_t vector_index_cache_entries() { return tl_cache.size(); }

std::uint64_t vector_updates_kept_in_memory() { return tl_kept_updates_taken; }

std::size_t vector_indexes_kept_for_updates() {
  KeptUpdates& all = kept_updates();
  std::lock_guard<std::mutex> hold(all.lock);
  return all.entries.size();
}

std::size_t vector_indexes_kept_ahead() { return kept_updates().ahead.load(); }

std::uint64_t carry_vector_indexes_ahead(const Connection& conn) {
  static std::atomic<std::uint64_t> serials{0};
  const std::uint64_t serial = ++serials;
  if (!any_kept_ahead()) return serial;
  const std::uint32_t version = conn.data_version();
  // Those not seen committed, or with a commit of anything else since.
  (void)take_kept_where([&](const KeptUpdate& entry) {
    return ahead_of_conn(entry, conn) && (entry.pending || entry.data_version != version);
  });
  bool carried = false;
  {
    KeptUpdates& all = kept_updates();
    std::lock_guard<std::mutex> hold(all.lock);
    for (KeptUpdate& entry : all.entries) {
      if (!ahead_of_conn(entry, conn)) continue;
      entry.pending = true;
      entry.serial = serial;
      entry.data_version = version + 1;
      carried = true;
    }
  }
  if (carried && !note_ahead(conn, serial))
    (void)take_kept_where([&](const KeptUpdate& entry) { return ahead_of_conn(entry, conn); });
  return serial;
}

bool vector_index_ahead_of_file(std::string_view root, const VectorIndexDefinition& d, const Connection& conn,
                                std::uint64_t serial) {
  if (!any_kept_ahead()) return false;
  auto path = current_file(root, d);
  if (!path) return false;
  auto key = cache_key(*path, d);
  if (!key) return false;
  KeptUpdates& all = kept_updates();
  std::lock_guard<std::mutex> hold(all.lock);
  return std::any_of(all.entries.begin(), all.entries.end(), [&](const KeptUpdate& entry) {
    return entry.owner == std::this_thread::get_id() && ahead_for(entry, conn, serial) && entry.key == *key;
  });
}

void confirm_vector_indexes_ahead(const Connection& conn) {
  if (!any_kept_ahead()) return;
  // Read before any statement: a read that begins after another
  // connection's commit steps it.
  const std::uint32_t version = conn.data_version();
  std::vector<std::uint64_t> pending;
  {
    KeptUpdates& all = kept_updates();
    std::lock_guard<std::mutex> hold(all.lock);
    for (const KeptUpdate& entry : all.entries) {
      if (ahead_of_conn(entry, conn) && entry.pending) pending.push_back(entry.serial);
    }
  }
  if (pending.empty()) return;
  std::vector<std::uint64_t> committed;
  if (auto stmt = conn.prepare(fmt::format("SELECT serial FROM temp.{}", kAheadNotesTable))) {
    for (;;) {
      auto row = stmt->step();
      if (!row || !*row) break;
      committed.push_back(static_cast<std::uint64_t>(stmt->column_int64(0)));
    }
  }
  (void)conn.exec(fmt::format("DELETE FROM temp.{}", kAheadNotesTable));
  auto seen_committed = [&](const KeptUpdate& entry) {
    return std::find(committed.begin(), committed.end(), entry.serial) != committed.end() &&
           entry.data_version == version;
  };
  (void)take_kept_where(
      [&](const KeptUpdate& entry) { return ahead_of_conn(entry, conn) && entry.pending && !seen_committed(entry); });
  KeptUpdates& all = kept_updates();
  std::lock_guard<std::mutex> hold(all.lock);
  for (KeptUpdate& entry : all.entries) {
    if (ahead_of_conn(entry, conn) && entry.pending) entry.pending = false;
  }
}

std::shared_ptr<const OpenedVectorIndex> vector_index_ahead_for_query(std::string_view root,
                                                                      const VectorIndexDefinition& d,
                                                                      const Connection& conn) {
  if (!any_kept_ahead() || sqlite3_txn_state(conn.get(), "main") == SQLITE_TXN_WRITE) return nullptr;
  const std::uint32_t version = conn.data_version();
  // The entry for `conn` as of its last commit, of the file `key` names when given.
  auto kept_for = [&](const CacheKey* key) -> std::shared_ptr<const OpenedVectorIndex> {
    KeptUpdates& all = kept_updates();
    std::lock_guard<std::mutex> hold(all.lock);
    for (const KeptUpdate& entry : all.entries) {
      if (ahead_of_conn(entry, conn) && !entry.pending && entry.data_version == version &&
          (key == nullptr || entry.key == *key))
        return entry.index;
    }
    return nullptr;
  };
  // The file is looked at only when there is such an entry.
  if (!kept_for(nullptr)) return nullptr;
  auto path = current_file(root, d);
  if (!path) return nullptr;
  auto key = cache_key(*path, d);
  if (!key) return nullptr;
  auto index = kept_for(&*key);
  if (index) ++tl_queries_ahead;
  return index;
}

std::uint64_t vector_queries_answered_ahead() { return tl_queries_ahead; }

void forget_vector_indexes_ahead(const Connection& conn) {
  (void)take_kept_where([&](const KeptUpdate& entry) { return entry.ahead && entry.ahead_of == conn.get(); });
}

void hold_vector_sidecar_root(std::string_view root) {
  KeptUpdates& all = kept_updates();
  std::lock_guard<std::mutex> hold(all.lock);
  auto [it, added] = all.open_roots.try_emplace(std::string(root), 0);
  ++it->second;
}

void release_vector_sidecar_root(std::string_view root) {
  {
    KeptUpdates& all = kept_updates();
    std::lock_guard<std::mutex> hold(all.lock);
    auto it = all.open_roots.find(root);
    if (it != all.open_roots.end() && --it->second > 0) return;
    if (it != all.open_roots.end()) all.open_roots.erase(it);
  }
  (void)take_kept_where([&](const KeptUpdate& entry) { return under_root(entry.key.path, root); });
}

void set_vector_rebuild_divisor(std::uint64_t divisor) { rebuild_divisor.store(divisor); }

IndexResult remove_stale_vector_sidecars(std::string_view root, const VectorIndexDefinition& d) {
  if (!d.sidecar_token) return {};
  auto current = vector_sidecar_file_path(root, d.index_name, *d.sidecar_token);
  if (!current) return Err(std::move(current).error());
  const fs::path dir = index_sidecar_path(root, d.index_name);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  const std::string current_name = fs::path(*current).filename().string();
  for (fs::directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
    if (ec) return Err(with_context("read vector sidecar entry", ec.message()));
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    if (name == current_name) continue;
    // Older generations, the file of the old layout, and files a stopped
    // save left aside.
    const bool stale = name == "index.usearch" || (name.starts_with("index-") &&
                                                   (name.ends_with(".usearch") || name.ends_with(kAsideSuffix)));
    if (!stale) continue;
    fs::remove(it->path(), ec);
    if (ec) return Err(with_context("remove stale vector sidecar", ec.message()));
  }
  if (ec) return Err(with_context("read vector sidecar dir", ec.message()));
  return {};
}

std::size_t vector_index_size(const OpenedVectorIndex& index) { return index.entities(); }

bool vector_sidecar_old_layout(const OpenedVectorIndex& index) { return index.old_layout(); }

IndexValue<std::vector<VectorMatch>> search_opened_vector_index(const OpenedVectorIndex& opened,
                                                                const std::vector<float>& query, std::size_t k) {
  const DenseIndex& index = opened.index();
  const std::size_t wanted = std::max<std::size_t>(k, 1);
  std::vector<VectorMatch> matches;
  // Each point is at least one entity: as many points as entities wanted.
  const std::size_t points = std::min(index.size(), wanted);
  if (points == 0) return matches;
  auto result = index.search(query.data(), points);
  if (!result) return Err(with_context("search vector index", take_error(result.error)));
  std::vector<DenseIndex::vector_key_t> keys(result.size());
  std::vector<DenseIndex::distance_t> distances(result.size());
  const std::size_t found = result.dump_to(keys.data(), distances.data());
  std::vector<std::int64_t> entities;
  for (std::size_t i = 0; i < found && matches.size() < wanted; ++i) {
    entities.clear();
    opened.members().append(keys[i], entities);
    for (const std::int64_t id : entities) {
      if (matches.size() == wanted) break;
      matches.push_back(VectorMatch{id, static_cast<float>(distances[i])});
    }
  }
  return matches;
}

}  // namespace nuxo::core
