#pragma once
// A read segment's global filter as one condition of its main SELECT's
// WHERE: comparisons through the engine's Cypher comparison functions over
// the property rows the segment joined for the filter, label tests through
// the label dictionary, AND / OR / NOT as SQL connectives. Every variable of
// the filter must be among the ids the SELECT joins; a filter the lowering
// should not have produced is an internal error naming what broke.

#include <string>

#include "core/backends/default/sql/existential_where_sql.h"
#include "core/backends/default/sql/global_filter_context.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/engine/ir/filter.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The condition, or the empty text when the tree constrains nothing (an And
// or Or whose children are all empty, a Not over such a tree). Children and
// operands are written in order, so node aliases are numbered in that order.
// Pattern predicates turn their names into ids through `ids` (the read
// emitters pass the handle's cached flavour).
[[nodiscard]] Result<std::string, QueryError> global_pred_sql(const IRFilterIdT& tree, const GlobalFilterContext& ctx,
                                                              const DictIdResolver& ids);

// One operand of a comparison; `is_null` is set for the literal NULL alone.
[[nodiscard]] Result<SqlLiteral, QueryError> global_access_expr(const IROperandIdT& operand,
                                                                const GlobalFilterContext& ctx);

}  // namespace nuxo::core
