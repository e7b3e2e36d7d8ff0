#pragma once
// Shapes of analysed expressions that the block and projection lowerings
// recognise or read as constants, and the variable classifications they
// share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

// The variable an expression names, if it is one.
inline const ql::analyzer::VarE* as_var(const ql::analyzer::ExprE& e) {
  return std::get_if<ql::analyzer::VarE>(&e.node);
}

// Node with its slot when the node map has the name, else relationship with
// its slot, else nothing.
std::optional<std::pair<VarKind, VarSlot>> classify_var_with_id(std::string_view name, const NameMap& nodes,
                                                                const NameMap& rels);

// Node when the node set has the name, else Edge when the relationship set
// has it, else nothing.
std::optional<VarKind> classify_graph_var_with(std::string_view name, NameLookup nodes, NameLookup rels);

// coalesce(a, b, c) as IfNull(a, IfNull(b, c)); one argument is itself.
Result<IRExprT, QueryError> lower_coalesce(std::vector<IRExprT> args);

// Whether `transform` is exactly k + '->' + m[k] for the iterator k and the
// map variable m.
bool is_key_value_string_transform(const ql::analyzer::ExprE& transform, std::string_view iterator,
                                   std::string_view map_var);

// An integer literal, or constant arithmetic folding to an integer; else the
// refusal "range() in UNWIND expects integer arguments".
Result<std::int64_t, QueryError> unwind_range_int_arg(const ql::analyzer::ExprE& expr);

// The constant number `expr` folds to, as a float.
std::optional<double> const_numeric_value(const ql::analyzer::ExprE& expr);

}  // namespace nuxo::core
