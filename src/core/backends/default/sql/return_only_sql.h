#pragma once
// Expression SQL of a RETURN without MATCH: constants, parameters (already
// substituted as constants), operators, functions and list comprehensions.
// The only names in scope are the iteration variables of enclosing list
// comprehensions, each bound to a json_each row ("__lc{depth}"). A refusal is
// an invalid query: "RETURN-only unsupported scalar expr: {expr}".

#include <string>
#include <vector>

#include "core/backends/default/sql/expr_sql_writer.h"
#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// With `constants`, a long constant list is bound there instead of written.
[[nodiscard]] Result<std::string, QueryError> return_only_scalar_sql(
    const IRExprT& expr, const std::vector<ComprehensionBinding>& bindings = {}, BoundConstants* constants = nullptr);
[[nodiscard]] Result<std::string, QueryError> return_only_json_element_sql(
    const IRExprT& expr, const std::vector<ComprehensionBinding>& bindings = {});
// Constants, lists and maps only; anything else is refused.
[[nodiscard]] Result<std::string, QueryError> return_only_json_value_sql(const IRExprT& expr);
// A list constant is a run-time JSON value (tag 0x03), not a stored list.
[[nodiscard]] Result<std::string, QueryError> return_only_const_sql(const PrimV& value);

}  // namespace nuxo::core
