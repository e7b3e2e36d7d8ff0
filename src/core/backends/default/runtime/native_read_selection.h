#pragma once
// The native read planners of read-only blocks and the order in which they
// are tried. Every planner answers with a plan, an error, or nothing (it
// declines, and the block goes on to the next road).

#include <optional>
#include <span>

#include "core/backends/default/runtime/op.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

using NativePlan = Result<std::optional<StatementPlan>, QueryError>;

// The single-node, single-relationship, literal-endpoint and variable-length
// reads of a MATCH ... RETURN block, in their order.
[[nodiscard]] NativePlan native_match_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

// Blocks with OPTIONAL MATCH, WITH, UNWIND or an index query: the reads keyed
// by UNWIND rows, the node, relationship and literal-endpoint reads, the
// optional reads, the WITH read and the UNWIND list read, in this order.
[[nodiscard]] NativePlan native_chain_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

// Whether a clause sends the block to native_chain_read.
bool is_chain_clause(const ql::analyzer::Clause& clause);

}  // namespace nuxo::core
