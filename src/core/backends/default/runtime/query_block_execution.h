#pragma once
// The road of one query block: the index query procedures first, otherwise
// by what the block does. Read-only blocks (the empty one too) go to the
// read lowering; blocks that write must pass the schema guard first.

#include <vector>
#include <string>

#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// Every plan built here has `explain` false.
[[nodiscard]] Result<StatementPlan, std::string> execute_query_block(Database& db,
                                                                     const std::vector<ql::analyzer::Clause>& clauses);

}  // namespace nuxo::core
