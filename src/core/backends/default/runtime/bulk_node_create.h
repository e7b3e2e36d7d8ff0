#pragma once
// Bulk node CREATE over bound rows: UNWIND rows AS r CREATE (n:L {k: r.f, ...})
// [SET n.k = value ...] as one batch. The nodes get one contiguous id range
// in row order, so a row's node id is computed, never looked up.

#include <optional>
#include <span>
#include <string>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// The ops (BeginImmediate, bind op, Exec, Commit), none when the shape does
// not fit, or the error of a dictionary write.
Result<std::optional<StatementPlan>, std::string> bulk_node_create_plan(Database& db,
                                                                         std::span<const ql::analyzer::Clause> clauses,
                                                                         const BoundRowPrefix& prefix);

}  // namespace nuxo::core
