#pragma once
// Bulk node MERGE over bound rows: UNWIND rows AS r MERGE (n:L {k: r.f})
// [SET n.x = value ...]. Every row finds the nodes of its key or the one
// node created for the first row of that key; keys compare as Cypher values
// (1 and 1.0 are one key, '1' another) and a NULL key fails the statement.

#include <optional>
#include <span>
#include <string>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

Result<std::optional<StatementPlan>, std::string> bulk_node_merge_plan(Database& db,
                                                                        std::span<const ql::analyzer::Clause> clauses,
                                                                        const BoundRowPrefix& prefix);

}  // namespace nuxo::core
