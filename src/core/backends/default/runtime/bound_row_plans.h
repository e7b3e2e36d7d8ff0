#pragma once
// The bound-row write plans: statements that UNWIND a row-batch or
// list-of-maps parameter and write from its rows, run set-wise with one batch
// over all rows instead of through the staged pipeline.

#include <optional>
#include <string>
#include <string_view>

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

// A statement that begins with UNWIND $p AS r over the rows of a row batch
// or list of maps, reads them only as r.key, and that no bound-row write
// takes: planned over UNWIND BIND of a temporary table that the plan fills
// with the rows (the table exists, empty, from planning on), so that no row
// is written into SQL text. None when it does not fit.
Result<std::optional<StatementPlan>, std::string> bound_rows_statement_plan(
    Database& db, const ql::analyzer::AnalyzedStatement& statement, const QueryParams& params);

// The temporary table of bound_rows_statement_plan.
inline constexpr std::string_view kParamRowsTable = "__nuxo_param_rows";

// Whether `statement` is a query that begins with UNWIND over a parameter
// holding a row batch or a list: what the plans may take.
bool leads_with_row_parameter(const ql::analyzer::AnalyzedStatement& statement, const QueryParams& params);

}  // namespace nuxo::core
