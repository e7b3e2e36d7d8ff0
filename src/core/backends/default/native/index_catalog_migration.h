#pragma once
// Rebuilds of the secondary-index catalog tables that schema migration runs on
// files written by older builds. Each rebuild is atomic: it runs inside its own
// savepoint, so it nests in the migration's transaction and leaves the tables
// as they were when it fails.

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

// When any of the five index-catalog tables was created without the
// 'RELATIONSHIP' entity kind, recreates all five with their current
// definitions and copies their rows over; otherwise does nothing.
Status<StorageError> relax_index_catalogs(const Connection& conn);

// Refuses catalogs holding a NULL index_name (engine message naming the
// catalog), then recreates the five tables with their current definitions
// (index_name TEXT NOT NULL PRIMARY KEY) and copies their rows over.
Status<StorageError> require_index_catalog_keys(const Connection& conn);

}  // namespace nuxo::core
