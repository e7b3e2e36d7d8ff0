#pragma once
// The schema write guard and VACUUM DATABASE.

#include <string>
#include <string_view>

#include "types/result.h"

namespace nuxo::core {

class Database;

// Fails with the read-only message naming `statement_kind` unless the
// handle's schema version is the current one; files at older versions are
// readable but not writable until migrated.
Status<std::string> ensure_schema_writable(const Database& db, std::string_view statement_kind);

// "VACUUM; PRAGMA wal_checkpoint(TRUNCATE);". Refused below the current
// schema version and inside an open transaction.
Status<std::string> vacuum_database(Database& db);

}  // namespace nuxo::core
