#pragma once
// Migration of database files at schema versions 3 to 8 to the current
// version, in one SQLite transaction.

#include <cstdint>
#include <string>
#include <vector>

#include "types/result.h"

namespace nuxo::core {

class Connection;

struct MigrationReport {
  std::vector<std::string> steps;  // step names applied, in order
  std::int32_t from_version = 0;   // stored version before
  std::int32_t to_version = 0;     // stored version after
  bool migrated = false;           // steps ran and were committed
};

// Brings the file to the current version and sets `cached_version` (the
// handle's) to the version stored afterwards. Refused inside an open
// transaction. A failure leaves the file, its version and `cached_version`
// as they were, and the connection outside any transaction.
Result<MigrationReport, std::string> migrate_database(const Connection& conn, std::int32_t& cached_version);

// The step names a file at `version` needs, in order (empty outside 3..8).
std::vector<std::string> migration_steps_from(std::int32_t version);

}  // namespace nuxo::core
