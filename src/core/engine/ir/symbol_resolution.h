#pragma once
// Name-form filter operands and expressions to the id form, against one
// name map (slot filters) or the four scopes of a block (the global filter).
// The one-map conversion comes in two modes: lenient, for sides whose names
// were validated earlier (a missing name becomes slot 0), and strict (a
// missing name is an internal error naming the construct). In both, a
// property of a name the map lacks reads the field of an outer row value.

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/var_resolution.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

Result<IRExprIdT, QueryError> resolve_filter_sym(const IRExprT& expr, const NameMap& names);
Result<IRExprIdT, QueryError> resolve_expr_strict(const IRExprT& expr, const NameMap& names);

// One operand of a global-filter comparison.
Result<IROperandIdT, QueryError> resolve_filter_sym_global_with_unwind(const IROperandT& operand,
                                                                      const VarScopes& scopes);

// The first reference of `filter` that no scope covers, as the user-facing
// text; nothing when all are known.
std::optional<std::string> check_global_filter_refs(const IRFilterT& filter, const VarScopes& scopes);

// Graph(EdgeId) of the name when `is_relationship`, else Graph(NodeId).
IRExprT make_named_ref_expr(std::string name, bool is_relationship);

}  // namespace nuxo::core
