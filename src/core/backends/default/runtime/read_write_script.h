#pragma once
// The staged road of a statement: its clauses cut into groups (each ending
// with a RETURN) and query blocks, every block lowered into a staged segment
// and run through the binding, write and projection stages, the ops of all
// blocks in one plan. Between blocks the previous block's binds table is
// carried into the next block's binding stage; one name counter numbers
// every binds table of the statement, starting past those still present on
// the connection.
//
// Built so far: the read-only road (blocks without writes), for the blocks
// that the native read paths decline.

#include <cstdint>
#include <span>

#include "core/backends/default/runtime/op.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;
class Database;

// REQUIRES: parameters substituted. The plan runs between one BeginDeferred
// and one Commit.
[[nodiscard]] Result<StatementPlan, QueryError> run_read_write_script(Database& db,
                                                                     std::span<const ql::analyzer::Clause> clauses);

// The first binds table number of a statement on `conn` (1 when the
// temporary tables cannot be listed).
std::uint64_t first_binds_counter(const Connection& conn);

}  // namespace nuxo::core
