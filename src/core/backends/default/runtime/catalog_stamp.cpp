#include "core/backends/default/runtime/catalog_stamp.h"

#include "core/database/database.h"

namespace nuxo::core {
namespace {

constexpr std::string_view kStoredStampSql =
    "SELECT (SELECT max(id) FROM key_dict), (SELECT max(id) FROM label_type), (SELECT max(id) FROM edge_type),\n"
    "  (SELECT max(id) FROM label_group), (SELECT count(*) FROM nuxo_index_meta),\n"
    "  (SELECT max(rowid) FROM nuxo_index_meta), (SELECT schema_version FROM pragma_schema_version)";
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

Result<CatalogStamp, StorageError> read_catalog_stamp(Database& db) {
  CatalogStamp stamp;
  stamp.catalog_resets = db.catalog().resets();
  stamp.schema_version = db.schema_version();
  if (auto r = read_row(db.connection(), kStoredStampSql, stamp.stored); !r) return Err(std::move(r).error());
  std::array<std::int64_t, 1> temp{};
  if (auto r = read_row(db.connection(), kTempCookieSql, temp); !r) return Err(std::move(r).error());
  stamp.temp_schema_cookie = temp[0];
  return stamp;
}

}  // namespace nuxo::core
