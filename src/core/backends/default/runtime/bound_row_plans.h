#pragma once
// The bound-row write plans: statements that UNWIND a row-batch or
// list-of-maps parameter and write from its rows, run set-wise with one batch
// over all rows instead of through the staged pipeline.

#include <optional>
#include <string>

#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

class Database;
class QueryParams;

// The plan of the first bound-row write that takes `statement` (its
// parameters not substituted), wrapped as every write plan is; none when no
// shape fits, the small-write switch is off, or the stored schema predates
// the graph-shape statistics.
Result<std::optional<StatementPlan>, std::string> bound_row_write_plans(
    Database& db, const ql::analyzer::AnalyzedStatement& statement, const QueryParams& params);

// Whether `statement` is a query that begins with UNWIND over a parameter
// holding a row batch or a list: what the plans may take.
bool leads_with_row_parameter(const ql::analyzer::AnalyzedStatement& statement, const QueryParams& params);

}  // namespace nuxo::core
