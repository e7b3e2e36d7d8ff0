#pragma once
// A script's analysed statements compiled for the runtime, which caches the
// result per script text: the clause lists of query-bearing statements
// normalised (statement_compilation.h), then every statement validated
// (statement_validation.h). The first refusal fails the whole script, so
// nothing of a script runs unless all of it compiles.

#include <string_view>
#include <vector>

#include "core/errors.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

// The whole script parsed and analysed by the front end, then compiled. A
// script the front end refuses is a ParseError carrying its report; a
// refused operand an InvalidQuery.
[[nodiscard]] Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> compile_script(std::string_view text);

// The compilation steps alone, over analysed statements.
[[nodiscard]] Result<std::vector<ql::analyzer::AnalyzedStatement>, QueryError> compile_statements(
    std::vector<ql::analyzer::AnalyzedStatement> statements);

}  // namespace nuxo::core
