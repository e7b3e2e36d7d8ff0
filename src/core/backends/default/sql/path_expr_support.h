#pragma once
// Whether a projection expression can be computed over the rows of a special
// read form that joins only the nodes of one path (and the path itself):
// it reads only those nodes (ids, labels, properties) and the path's nodes,
// relationships and length, never a relationship of its own, a row field, a
// run-time reference, a list comprehension or a pattern count.

#include <string_view>

#include "core/engine/ir/expr.h"
#include "ql/support/function_ref.h"

namespace nuxo::core {

using PathNameTest = ql::FunctionRef<bool(std::string_view)>;

// `is_node`: the name of a node the form joins; `is_path`: the name of the
// form's path variable.
bool path_expr_supported(const IRExprT& expr, PathNameTest is_node, PathNameTest is_path);
// The expression reads the path variable.
bool expr_uses_path(const IRExprT& expr, PathNameTest is_path);

}  // namespace nuxo::core
