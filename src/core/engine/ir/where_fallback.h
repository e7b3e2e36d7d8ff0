#pragma once
// The fallback lowering of a MATCH's WHERE, used when the WHERE builder
// refuses it: the analysed expression goes straight to an id-form filter.
// AND, OR and NOT become And, Or and Not of two members or one; every other
// node is a leaf, taken only in the forms a per-element test can evaluate
// (property against literal, bind column or property; null tests; string
// operators and IN against a literal; bare boolean properties; labels;
// pattern predicates; boolean literals).

#include <optional>

#include "core/engine/ir/filter.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

// `names` resolves every variable (pattern slots, then the outer scope);
// `node_slots` / `edge_slots` tell node and relationship variables apart.
struct FallbackScope {
  const NameMap& names;
  const NameMap& node_slots;
  const NameMap& edge_slots;
};

Result<IRFilterIdT, QueryError> lower_where_fallback(const ql::analyzer::ExprE& expr,
                                                            const FallbackScope& scope);

// One leaf; refusals are invalid queries carrying the rule's text.
Result<IRFilterIdT, QueryError> lower_where_leaf(const ql::analyzer::ExprE& leaf, const FallbackScope& scope);

PropOp flip_comparison_op(PropOp op);

// The operator of a two-operand comparison; nothing for IS [NOT] NULL.
std::optional<PropOp> comparison_prop_op(ql::analyzer::ComparisonOp op);

}  // namespace nuxo::core
