#pragma once
// Variables whose written names the engine cannot use as they are. Lowering
// reads "" as the name of an anonymous pattern part, and SQLite gives no
// column of a subquery the name `true` or `false`; before lowering such
// variables take the names of ql::analyzer::lowered_variable_name. Users
// cannot declare a name beginning with "__" (the analyzer refuses it), so
// the new names are the user's alone; the engine's other "__" names stay its
// own (is_engine_name).

#include <string>
#include <string_view>

#include "ql/analyzer/analyzed_statement.h"
#include "ql/analyzer/semantic_error.h"

namespace nuxo::core {

using ql::analyzer::kEmptyVariableName;

// The name as the user wrote it: "" for kEmptyVariableName, `true` for the
// renamed `true`, else `name`.
std::string_view written_name(std::string_view name);

// True for the names the engine invents (beginning with "__"), which hold no
// user variable; false for the renamed user variables.
bool is_engine_name(std::string_view name);

// The RETURN item * stands for when it lists the variable `name`: the
// variable, with its column named as written.
ql::analyzer::ExprE return_star_item(const std::string &name);

// `statement` with every variable whose name the engine cannot use renamed,
// where declared and where read. RETURN items keep their column names: a
// bare item of such a variable is aliased as written, an explicit alias
// stays, and an ORDER BY key of a RETURN keeps reading a column it names.
ql::analyzer::AnalyzedStatement rename_unusable_variables(ql::analyzer::AnalyzedStatement statement);

}  // namespace nuxo::core
