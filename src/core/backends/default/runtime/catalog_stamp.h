#pragma once
// What a compiled read depends on besides its text: the dictionaries, the
// label groups, the index registry and the schema, read in one go so that a
// plan kept from an earlier run can be checked before it runs again.
//
// The stored parts are high-water marks: those rows are never updated or
// deleted, so a change shows as a larger mark, whoever made it. Rows that a
// rollback undid can hand their ids out again with the mark unchanged; the
// Catalog's reset count covers that on this handle (another handle's
// rollback was never visible here).

#include <array>
#include <cstdint>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

struct CatalogStamp {
  std::uint64_t catalog_resets = 0;
  std::int32_t schema_version = 0;
  // key_dict, label_type, edge_type and label_group marks, the index
  // registry's row count and largest rowid, the main schema cookie.
  std::array<std::int64_t, 7> stored{};
  // Temporary tables shadow stored ones of the same name.
  std::int64_t temp_schema_cookie = 0;

  bool operator==(const CatalogStamp&) const = default;
};

// The last stamp read on a handle, with what shows any change since: the
// database's data version (commits of other connections) and the
// connection's own change count and row changes (its writes, definitions,
// transactions and rollbacks). `file_version` is the main file's version
// (Connection::data_version) in the read transaction that last matched the stamp.
struct CatalogWatch {
  bool valid = false;
  std::int64_t data_version = 0;
  std::uint32_t file_version = 0;
  std::uint64_t change_count = 0;
  std::int64_t total_changes = 0;
  CatalogStamp stamp;
};

// The stamp as the handle sees the database now (inside its transaction,
// when one is open). Holds no read open afterwards. The stored parts are
// read again only when the handle's watch shows a change.
Result<CatalogStamp, StorageError> read_catalog_stamp(Database& db);

// Whether `kept` is the stamp of the snapshot that the handle's latest read
// transaction saw, judged without a statement: the main file's version,
// which SQLite moves when a read transaction starts after any commit (this
// connection's or another's), against the watch. Call right after the read
// whose snapshot is to be judged, before any other statement on the handle.
// False also when the watch cannot tell (then read_catalog_stamp does).
bool catalog_stamp_holds_for_last_read(Database& db, const CatalogStamp& kept);

// Test hook: whether read_catalog_stamp may take the stored parts from the
// watch (on by default). Process-wide.
void set_catalog_watch_enabled(bool enabled);
// How many times the stored parts were read, process-wide (for tests).
std::uint64_t catalog_stamp_full_reads();

}  // namespace nuxo::core
