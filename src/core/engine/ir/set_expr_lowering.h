#pragma once
// The expression lowering of SET positions: MERGE's ON CREATE / ON MATCH
// values, map assignments to a variable, and the constant SKIP/LIMIT check.
// One procedure over a variable classifier; only the graph-variable forms
// depend on it. Its function table is its own (not the registry's).

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "ql/support/function_ref.h"
#include "types/result.h"

namespace nuxo::core {

// Node, relationship, or neither for a variable name.
using SetExprClassifier = ql::FunctionRef<std::optional<VarKind>(std::string_view)>;

// Neither, for every name: every variable is an ordinary value.
std::optional<VarKind> classify_never(std::string_view name);

Result<IRExprT, QueryError> lower_set_function_call(const ql::analyzer::ExprE& expr, SetExprClassifier classify);

// The variable name and key of v.key (key a string literal or a name).
std::optional<std::pair<std::string, std::string>> match_var_property(const ql::analyzer::ExprE& expr);

}  // namespace nuxo::core
