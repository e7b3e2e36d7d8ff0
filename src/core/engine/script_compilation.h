#pragma once
// A script's analysed statements compiled for the runtime, which caches the
// result per script text: the clause lists of query-bearing statements
// normalised (statement_compilation.h), then every statement validated
// (statement_validation.h). Any refusal fails the whole script, so nothing
// of a script runs unless all of it compiles.

#include <string_view>
#include <vector>

#include "core/errors.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

// The whole script parsed and analysed by the front end, each statement
// compiled and validated as it is analysed. A script the front end or the
// validation refuses is a ParseError carrying the report of every refusal,
// located (a refusal of the validation at its statement).
[[nodiscard]] Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> compile_script(std::string_view text);

// The compilation steps alone, over analysed statements.
[[nodiscard]] Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> compile_statements(
    std::vector<ql::analyzer::AnalyzedStatement> statements);

}  // namespace nuxo::core
