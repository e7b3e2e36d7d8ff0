#pragma once
// The values that the writes of a staged block compute per row: the
// computed properties of CREATE patterns. A small language only: literals,
// lists, arithmetic, variables, property access on a variable, temporal
// calls and lower/toLower, trim and substring; anything else is refused.
// Variables are resolved to the block's slots while lowering.

#include "core/engine/ir/expr.h"
#include "core/engine/ir/unstorable_lists.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

struct DynamicValueScopes {
  const NameMap& scalars;
  const NameMap& nodes;
  const NameMap& rels;
  // Scalars holding a list that no property can store (refused); may be null.
  const UnstorableLists* unstorable_lists = nullptr;
  // The block's path variables (no stored value); may be null.
  const NameMap* paths = nullptr;
};

// The expression in the id form: a scalar variable reads its slot, a node or
// relationship variable its id, v.k a row field of a scalar or a property of
// a graph variable. Errors are invalid queries.
[[nodiscard]] Result<IRExprIdT, QueryError> lower_string_function(const ql::analyzer::ExprE& expr,
                                                                  const DynamicValueScopes& scopes);

}  // namespace nuxo::core
