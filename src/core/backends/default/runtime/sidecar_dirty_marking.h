#pragma once
// Secondary indexes learn which entities a write statement touched through
// temporary triggers (kept on the connection while the indexes they watch
// stay the same) and persistent dirty queues. Without any full-text
// or vector index a write plan needs none of it and stays as it is; the
// marking itself comes with the index commands.

#include <string>

#include "core/backends/default/runtime/op.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// The write plan with its index marking; an error when the index catalogs
// cannot be read.
[[nodiscard]] Result<StatementPlan, std::string> install_sidecar_dirty_triggers(Database& db, StatementPlan plan);

}  // namespace nuxo::core
