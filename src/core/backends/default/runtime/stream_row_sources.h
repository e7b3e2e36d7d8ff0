#pragma once
// Host rows that a statement binds under a BIND name for the life of its
// stream: as a nuxo_bind_rows virtual table, or copied into an ordinary
// temporary table.

#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/database/bind_backing.h"
#include "core/sqlite/connection.h"
#include "types/result.h"

namespace nuxo::core {

// Each call replaces any temporary table or view of the name, appends the
// backing to `bound` only once the object exists, and leaves nothing behind
// on failure.
Status<std::string> bind_rows_source(const Connection& conn, std::vector<BindBacking>& bound,
                                     const Op::BindRowsSource& op);
Status<std::string> bind_rows_materialized_source(const Connection& conn, std::vector<BindBacking>& bound,
                                                  const Op::BindRowsMaterializedSource& op);

// Drops the bound objects, last bound first (failures ignored), then lets
// their backings go.
void drop_stream_bind_objects(const Connection& conn, std::vector<BindBacking>& bound);

}  // namespace nuxo::core
