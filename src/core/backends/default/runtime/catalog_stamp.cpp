#include "core/backends/default/runtime/catalog_stamp.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>

#include "core/database/database.h"

namespace nuxo::core {
namespace {

std::atomic<bool> watch_enabled{true};
std::atomic<std::uint64_t> full_reads{0};

constexpr std::string_view kStoredStampSql =
    "SELECT (SELECT max(id) FROM key_dict), (SELECT max(id) FROM label_type), (SELECT max(id) FROM edge_type),\n"
    "  (SELECT max(id) FROM label_group), (SELECT count(*) FROM nuxo_index_meta),\n"
    "  (SELECT max(rowid) FROM nuxo_index_meta), (SELECT schema_version FROM pragma_schema_version),\n"
    "  (SELECT data_version FROM pragma_data_version)";
// Moves when another connection commits; one read transaction of its own.
constexpr std::string_view kDataVersionSql = "PRAGMA data_version";
// The table-valued pragma reads the main schema's cookie whatever its schema
// prefix; only the statement form reaches the temporary schema's.
constexpr std::string_view kTempCookieSql = "PRAGMA temp.schema_version";

// One row of a cached statement, read into `out`; the statement is reset.
template <std::size_t N>
Status<StorageError> read_row(const Connection& conn, std::string_view sql, std::array<std::int64_t, N>& out) {
  auto cached = conn.prepare_cached(sql);
  if (!cached) return Err(std::move(cached).error());
  Statement& stmt = **cached;
  auto row = stmt.step();
  if (!row) return Err(std::move(row).error());
  if (*row) {
    for (std::size_t i = 0; i < N; ++i) out[i] = stmt.column_int64(static_cast<int>(i));
  }
  stmt.reset();
  return {};
}

}  // namespace

void set_catalog_watch_enabled(bool enabled) { watch_enabled.store(enabled, std::memory_order_relaxed); }
std::uint64_t catalog_stamp_full_reads() { return full_reads.load(std::memory_order_relaxed); }

Result<CatalogStamp, StorageError> read_catalog_stamp(Database& db) {
  const Connection& conn = db.connection();
  CatalogWatch& watch = db.catalog_watch();
  // The statements below only read: they leave both counts alone.
  const std::uint64_t change_count = conn.change_count();
  const std::int64_t total_changes = sqlite3_total_changes64(conn.get());
  CatalogStamp stamp;
  stamp.catalog_resets = db.catalog().resets();
  stamp.schema_version = db.schema_version();
  if (watch.valid && watch.change_count == change_count && watch.total_changes == total_changes &&
      watch_enabled.load(std::memory_order_relaxed)) {
    std::array<std::int64_t, 1> version{};
    if (auto r = read_row(conn, kDataVersionSql, version); !r) return Err(std::move(r).error());
    if (version[0] == watch.data_version) {
      // The pragma's read began this snapshot, so the file version now is
      // that of a snapshot the stamp holds for.
      watch.file_version = conn.data_version();
      stamp.stored = watch.stamp.stored;
      stamp.temp_schema_cookie = watch.stamp.temp_schema_cookie;
      return stamp;
    }
  }
  watch.valid = false;
  full_reads.fetch_add(1, std::memory_order_relaxed);
  // The data version is read in the same transaction as the stored parts:
  // a commit after it shows at the next check.
  std::array<std::int64_t, 8> stored{};
  if (auto r = read_row(conn, kStoredStampSql, stored); !r) return Err(std::move(r).error());
  const std::uint32_t file_version = conn.data_version();
  std::copy_n(stored.begin(), stamp.stored.size(), stamp.stored.begin());
  std::array<std::int64_t, 1> temp{};
  if (auto r = read_row(conn, kTempCookieSql, temp); !r) return Err(std::move(r).error());
  stamp.temp_schema_cookie = temp[0];
  if (conn.change_count() == change_count && sqlite3_total_changes64(conn.get()) == total_changes) {
    watch = CatalogWatch{true, stored.back(), file_version, change_count, total_changes, stamp};
  }
  return stamp;
}

bool catalog_stamp_holds_for_last_read(Database& db, const CatalogStamp& kept) {
  const Connection& conn = db.connection();
  const CatalogWatch& watch = db.catalog_watch();
  if (!watch.valid || !watch_enabled.load(std::memory_order_relaxed)) return false;
  if (watch.change_count != conn.change_count() || watch.total_changes != sqlite3_total_changes64(conn.get())) {
    return false;
  }
  if (watch.file_version != conn.data_version()) return false;
  CatalogStamp stamp = watch.stamp;
  stamp.catalog_resets = db.catalog().resets();
  stamp.schema_version = db.schema_version();
  return stamp == kept;
}

}  // namespace nuxo::core
