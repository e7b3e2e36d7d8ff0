#pragma once
// The statement dispatcher: one compiled statement of a script, its
// parameters already substituted, to the plan the stream runs. Commands are
// planned here; query blocks go to execute_query_block.

#include <vector>
#include <string>

#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// The plan of one statement, or the error text that fails it. Builders'
// errors pass through without added context.
[[nodiscard]] Result<StatementPlan, std::string> dispatch_statement(Database& db,
                                                                    const ql::analyzer::AnalyzedStatement& statement);

// A query: its block's plan, with the temp cleanup in front and the clock op
// where the plan reads a clock table.
[[nodiscard]] Result<StatementPlan, std::string> plan_query_statement(Database& db,
                                                                      const std::vector<ql::analyzer::Clause>& clauses);

}  // namespace nuxo::core
