#pragma once
// The clause list of a statement normalised for block splitting and
// lowering: each run of adjacent MATCH clauses becomes one Match, and each
// run of adjacent CREATE clauses one Create.
//
// In a merged Match, a group separator (an empty Pattern) follows the
// patterns of every merged clause that holds a relationship, except the last
// clause of the run; MATCH lowering counts the separators to tell which
// relationships came from the same clause. The WHEREs of a run are joined
// with AND, nesting to the left.

#include <span>
#include <vector>

#include "ql/analyzer/analyzed_statement.h"

namespace nuxo::core {

// Built from copies; cannot fail.
std::vector<ql::analyzer::Clause> compile_statement(std::span<const ql::analyzer::Clause> clauses);

// The statement with compile_statement applied to each of its clause lists
// (Query, Union, Explain); any other statement unchanged. Taken by value: a
// caller done with the statement moves it in and nothing is copied.
ql::analyzer::AnalyzedStatement compile_analyzed_statement(ql::analyzer::AnalyzedStatement statement);

}  // namespace nuxo::core
