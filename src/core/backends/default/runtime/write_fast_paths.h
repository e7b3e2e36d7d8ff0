#pragma once
// The write fast paths of a query statement, asked before the dispatcher
// while the small-write switch is on: the MERGE chain, then the small-write
// fast path. A plan taken here gets the housekeeping of every write plan
// (secondary-index dirty triggers, temp-name cleanup, statement clock); an
// empty plan changes nothing and opens no transaction.

#include <optional>

#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// None when no fast path takes the statement (the dispatcher plans it). The
// schema guard runs first, so a refused statement writes no dictionary row.
[[nodiscard]] Result<std::optional<StatementPlan>, std::string> write_fast_path_plan(
    Database& db, const ql::analyzer::AnalyzedStatement& statement);

}  // namespace nuxo::core
