#pragma once
// SET and REMOVE clauses of a staged block: each analysed item (an
// assignment, a += assignment, a label addition or removal) becomes one
// write item over the block's variables, its value lowered and resolved to
// the block's slots. Errors are invalid queries.

#include <vector>

#include "core/engine/ir/set_item.h"
#include "core/engine/ir/var_resolution.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

// `walks`: the block's variable-length relationship variables, whose lists
// SET refuses.
[[nodiscard]] Result<std::vector<IRSetItemT>, QueryError> lower_set_clause(
    const std::vector<ql::analyzer::ExprE>& items, const VarScopes& scopes, const NameSet* walks = nullptr);

// The node and relationship variables an item reads or changes (the
// target, a copied entity, graph accesses of its values), by name.
void collect_set_item_vars(const IRSetItemT& item, const std::vector<std::string>& node_vars,
                           const std::vector<std::string>& rel_vars, std::vector<std::string>& out);

}  // namespace nuxo::core
