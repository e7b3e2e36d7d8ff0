#pragma once
// Small tree walks that the expression lowerings share: reading a list
// comprehension's iterator from the current element, listing the scalar
// variables an aggregate argument reads, and folding constant arithmetic
// in place.

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/var_ref.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {

// Every Var named `name` becomes RowField { name } (its whole value). A nested
// comprehension over the same name rebinds it: only its source is rewritten.
IRExprT rewrite_expr_tree(IRExprT expr, std::string_view name);
// rewrite_expr_tree on every expression operand of the filter's comparisons,
// and a bare `name` operand (BindCol) made the same RowField; whether
// anything was rewritten.
bool rewrite_filter_tree(IRFilterT& filter, std::string_view name);

// Appends, in visit order (repeats kept), the variables that `expr` reads
// and that none of the sets holds: through lists, arithmetic, aliases,
// function arguments, map values and the base variable of a property access.
void collect_free_scalar_vars(const ql::analyzer::ExprE& expr, std::vector<std::string>& out, NameLookup nodes,
                              NameLookup rels, NameLookup paths, NameLookup bound);

// The literal `expr` folds to (fold_const_arith), else `expr` itself.
ql::analyzer::ExprE fold_arith_expr(ql::analyzer::ExprE expr);

}  // namespace nuxo::core
