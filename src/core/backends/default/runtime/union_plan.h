#pragma once
// UNION and UNION ALL: every branch is planned as a read query; its final
// SELECT fills one temporary table, "__union_rows", with the branch number
// and the row's position in its branch, and one last SELECT over that table
// removes duplicates (UNION) or not (UNION ALL), keeping the branches in
// order and each branch's rows in their own order.

#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// The column name of one RETURN item: its alias, a variable's name, var.key,
// or a literal's text; anything else has no name a branch can be matched by.
Result<std::string, std::string> union_column_name(const ql::analyzer::ExprE& item);

// The column names of the branch's last RETURN.
Result<std::vector<std::string>, std::string> union_branch_columns(const std::vector<ql::analyzer::Clause>& clauses);

// The whole plan of the statement; every check fails before anything runs.
Result<StatementPlan, std::string> union_plan(Database& db, const ql::analyzer::Union& statement);

}  // namespace nuxo::core
