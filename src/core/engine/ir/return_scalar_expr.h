#pragma once
// The scalar lowering of RETURN and WITH items (the item builder's, for
// every item that is not a bound variable, a property of one or an
// aggregate): one analysed expression to one IR expression in the name form,
// knowing the block only by its node, relationship and path variable names.

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

struct ReturnScope {
  NameLookup nodes;
  NameLookup rels;
  NameLookup paths;
};

Result<IRExprT, QueryError> lower_return_scalar_expr(const ql::analyzer::ExprE& expr, const ReturnScope& scope);

}  // namespace nuxo::core
