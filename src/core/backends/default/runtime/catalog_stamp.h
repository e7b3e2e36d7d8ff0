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

// The stamp as the handle sees the database now (inside its transaction,
// when one is open). Holds no read open afterwards.
Result<CatalogStamp, StorageError> read_catalog_stamp(Database& db);

}  // namespace nuxo::core
