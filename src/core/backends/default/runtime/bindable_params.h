#pragma once
// Which parameters of a read can stand as bound SQL parameters of a kept
// plan: those whose value only ever reaches the SQL as a literal compared
// with stored values, never a value the planner acts on.
//
// A reference is bindable as the value of a property map entry of a MATCH
// pattern (or of a pattern predicate in its WHERE), or as one side of a
// comparison in a MATCH WHERE whose other side is a variable's property,
// under AND, OR, XOR and NOT alone. SKIP, LIMIT, ranges, projections,
// function arguments and every other place are planned with the value.

#include <optional>
#include <string>
#include <vector>

#include "ql/analyzer/analyzed_statement.h"

namespace nuxo::core {

// The names of the statement's parameters, each once in source order, when
// the statement is a read-only query with at least one parameter and every
// reference is bindable; none otherwise.
std::optional<std::vector<std::string>> bindable_param_names(const ql::analyzer::AnalyzedStatement& statement);

}  // namespace nuxo::core
