#pragma once
// Which names a projection item may read, and which output names a user
// sees.

#include <string_view>

#include "core/engine/empty_variable_name.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

// False for the names the engine invents (is_engine_name); RETURN * and
// WITH * expand to the visible names only.
inline bool is_user_visible_name(std::string_view name) { return !is_engine_name(name); }

// The first variable `expr` reads that is neither "*", a graph variable of
// the block, a known name nor the iterator of an enclosing comprehension:
// "undefined variable '<name>'". Names bound inside a pattern comprehension
// are not added; pattern predicates and subqueries are not looked into.
Status<QueryError> check_expr_vars_defined(const ql::analyzer::ExprE& expr, NameLookup graph_names,
                                           NameLookup known_names);

}  // namespace nuxo::core
