#pragma once
// The read lowering: one read-only query block to the plan that runs it. The
// block is offered to the native read paths first; otherwise a RETURN without
// MATCH is compiled here, and the MATCH reads go to the read SQL emitters or
// the staged pipeline. Every plan built here is BeginDeferred, the read's
// ops, YieldSelect, Commit.

#include <span>

#include "core/backends/default/runtime/op.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// REQUIRES: the block writes nothing; consecutive MATCH clauses are merged
// and parameters substituted.
[[nodiscard]] Result<StatementPlan, QueryError> lower_return_only_ir(Database& db,
                                                                     std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
