#pragma once
// Variables written with the empty name (``). Lowering reads "" as the name
// of an anonymous pattern part, so before lowering every variable named ""
// takes kEmptyVariableName instead. Users cannot declare a name beginning
// with "__" (the analyzer refuses it), so the new name is the user's alone;
// the engine's other "__" names stay its own (is_engine_name).

#include <string>
#include <string_view>

#include "ql/analyzer/analyzed_statement.h"
#include "ql/analyzer/semantic_error.h"

namespace nuxo::core {

using ql::analyzer::kEmptyVariableName;

// The name as the user wrote it: "" for kEmptyVariableName, else `name`.
std::string_view written_name(std::string_view name);

// True for the names the engine invents (beginning with "__"), which hold no
// user variable; false for kEmptyVariableName.
bool is_engine_name(std::string_view name);

// The RETURN item * stands for when it lists the variable `name`: the
// variable, with its column named as written.
ql::analyzer::ExprE return_star_item(const std::string &name);

// `statement` with every variable named "" renamed to kEmptyVariableName,
// where declared and where read. RETURN items keep their column names: a
// bare `` item is aliased "", an explicit AS `` stays, and ORDER BY keys of a
// RETURN that names a column "" keep reading that column.
ql::analyzer::AnalyzedStatement rename_empty_variables(ql::analyzer::AnalyzedStatement statement);

}  // namespace nuxo::core
