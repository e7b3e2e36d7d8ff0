#pragma once
// The read-side expression lowering of staged blocks: one analysed
// expression to one IR expression (name form) over rows the block has
// already bound. WITH/RETURN items, ORDER BY keys, SKIP and LIMIT of staged
// projections, UNWIND lists and aggregate and percentile arguments all go
// through it with their caller's scope; anything it cannot lower is an
// invalid query naming the construct.

#include <optional>
#include <string_view>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

// The graph variables bound where the expression is evaluated; any other
// name is a scalar (a path, an UNWIND variable, a WITH alias, ...).
struct GraphVarScope {
  NameLookup nodes;
  NameLookup rels;
};

// Node when the node set has the name (asked first), else Edge when the
// relationship set has it.
std::optional<VarKind> classify_graph_var(const GraphVarScope& scope, std::string_view name);

Result<IRExprT, QueryError> lower_scalar_expr(const ql::analyzer::ExprE& expr, const GraphVarScope& scope);

// A node or relationship variable as its whole value (RuntimeNodeRef,
// RuntimeEdgeRef); anything else through lower_scalar_expr.
Result<IRExprT, QueryError> lower_ref_arg(const ql::analyzer::ExprE& expr, const GraphVarScope& scope);

}  // namespace nuxo::core
