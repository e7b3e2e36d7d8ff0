#pragma once
// A script's analysed statements compiled for the runtime, which caches the
// result per script text: the clause lists of query-bearing statements
// normalised (statement_compilation.h), then every statement validated
// (statement_validation.h). The first refusal fails the whole script, so
// nothing of a script runs unless all of it compiles.

#include <vector>

#include "core/errors.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

[[nodiscard]] Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> compile_statements(
    const std::vector<ql::analyzer::AnalyzedStatement>& statements);

}  // namespace nuxo::core
