#pragma once
// SET and REMOVE clauses of a staged block: each analysed item (an
// assignment, a += assignment, a label addition or removal) becomes one
// write item over the block's variables, its value lowered and resolved to
// the block's slots. Errors are invalid queries.

#include <optional>
#include <vector>

#include "core/engine/ir/dynamic_value_lowering.h"
#include "core/engine/ir/set_item.h"
#include "core/engine/ir/var_resolution.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

// `walks`: the block's variable-length relationship variables: SET refuses
// them as targets; in values they are their relationship lists.
[[nodiscard]] Result<std::vector<IRSetItemT>, QueryError> lower_set_clause(
    const std::vector<ql::analyzer::ExprE>& items, const VarScopes& scopes, const NameSet* walks = nullptr);

// A written property value in the id form (SET's, and CREATE's where its
// own value lowering has no form): a variable of `walks` reads as the row's
// relationship list, a row field of its name.
[[nodiscard]] Result<IRExprIdT, QueryError> lower_written_value(const ql::analyzer::ExprE& expr, const VarScopes& scopes,
                                                                const NameSet* walks);
// The same for a value that reads a variable of `walks` (size(r), r[0].w,
// [x IN r | type(x)]); none for any other value or one this lowering
// refuses: the caller keeps its own answer.
[[nodiscard]] std::optional<IRExprIdT> lower_value_over_walks(const ql::analyzer::ExprE& expr, const VarScopes& scopes,
                                                              const NameSet* walks);

// A property value CREATE or MERGE stores: its own small value language
// first; a value over `walks`, or one that language has no form for, as a
// SET value; else the first refusal.
[[nodiscard]] Result<IRExprIdT, QueryError> lower_stored_value(const ql::analyzer::ExprE& expr,
                                                               const DynamicValueScopes& scopes, const NameSet* walks);

// The node and relationship variables an item reads or changes (the
// target, a copied entity, graph accesses of its values), by name.
void collect_set_item_vars(const IRSetItemT& item, const std::vector<std::string>& node_vars,
                           const std::vector<std::string>& rel_vars, std::vector<std::string>& out);

}  // namespace nuxo::core
