#pragma once
// The WHERE builder: an analysed WHERE to a name-form filter, split into
// per-variable filters (conditions over one node or relationship variable
// that a per-element test can evaluate, keyed by that variable) and one
// global filter for the rest. The builder knows the query's variables only
// through the caller's classifier.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

using VarNameSet = std::set<std::string, std::less<>>;

// exists(<pattern>) and exists(<property>): the one-argument test WHERE
// takes.
inline constexpr std::string_view kExistsFunction = "exists";

// An expression with the graph variables whose element it reads.
struct LoweredExpr {
  IRExprT expr;
  VarNameSet vars;
};

struct LeafFilter {
  VarNameSet vars;
  IRFilterT filter;
};

struct WhereFilterSplit {
  VarFilterGroups per_var;
  std::optional<IRFilterT> global;
};

// Every successful split of a WHERE holds at least one filter.
Result<WhereFilterSplit, QueryError> lower_where_to_filter(const ql::analyzer::ExprE& expr, VarClassifier classify);

// The split folded into one filter: the per-variable filters, then the
// global one.
Result<IRFilterT, QueryError> lower_where_clause(const ql::analyzer::ExprE& expr, VarClassifier classify);

// A WHERE operand as an expression; nothing for what a WHERE cannot compute.
std::optional<LoweredExpr> lower_where_scalar_expr(const ql::analyzer::ExprE& expr, VarClassifier classify);

// Whether a per-element test of one variable can evaluate `filter`.
bool is_var_local_filter(const IRFilterT& filter);

std::optional<IRFilterT> and_fold_var_filters(VarFilterGroups groups);

}  // namespace nuxo::core
