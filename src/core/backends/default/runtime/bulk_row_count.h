#pragma once
// RETURN count(*) after a set-wise bound-row write: the batch leaves the
// number of rows that reach the RETURN in a one-row temporary table, and the
// statement answers from it instead of taking the staged road.

#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"

namespace nuxo::core {

struct BoundRowPrefix;

// The output name of `RETURN count(*)` or `RETURN count(v)` with v never
// null on a row of the write (not a renamed row field); one item, no
// DISTINCT, ORDER BY or paging. None for any other RETURN.
std::optional<std::string> bulk_row_count_return(const ql::analyzer::Return& ret, const BoundRowPrefix& prefix);

// The statement that stores the value of `count_select` (a SELECT of one
// count) as the rows reaching the RETURN.
std::string bulk_row_count_sql(std::string_view count_select);

// Creates the count table (zero rows counted) after the plan's first begin
// and answers it under `column` before its commit.
void answer_bulk_row_count(StatementPlan& plan, const std::string& column);

// Puts `yield` and then `cleanup_sql` before the plan's last commit: the
// result is read while the statement can still be undone.
void yield_before_commit(StatementPlan& plan, Op::YieldSelect yield, std::string cleanup_sql);

}  // namespace nuxo::core
