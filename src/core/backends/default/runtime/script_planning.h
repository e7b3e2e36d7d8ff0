#pragma once
// The way from a script text to the statements a stream runs: the compiled
// script from the handle's cache (compiled on a miss), then the run's
// parameters bound to every statement. Each statement is planned later, when
// the stream reaches it.

#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/runtime/script_front_end.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

class Database;
class QueryParams;

// Fails the whole script, before anything runs, at a compile, parameter or
// validation error.
Result<PendingStatements, std::string> plan_script(Database& db, std::string_view text, const QueryParams& params);
// plan_script() for a text the handle's cache does not hold.
Result<PendingStatements, std::string> plan_new_script(Database& db, std::string_view text, const QueryParams& params);

// The run's copy of a compiled statement: its parameters replaced by their
// values, then validated again. The cached statement is not touched.
[[nodiscard]] Result<ql::analyzer::AnalyzedStatement, std::string> bind_statement(
    const ql::analyzer::AnalyzedStatement& statement, const QueryParams& params);

// The plan of a write fast path that takes the whole statement, or none when
// the statement does not fit one (the dispatcher then plans it).
[[nodiscard]] Result<std::optional<StatementPlan>, std::string> statement_fast_path_plan(
    Database& db, const ql::analyzer::AnalyzedStatement& statement);

// A bound statement's plan on the database as it stands now: a fast path's
// when one takes it, else the dispatcher's.
[[nodiscard]] Result<StatementPlan, std::string> plan_bound_statement(
    Database& db, const ql::analyzer::AnalyzedStatement& statement);

}  // namespace nuxo::core
