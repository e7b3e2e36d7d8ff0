#pragma once
// Tests on analysed expressions that the block split uses to decide whether
// two adjacent blocks may be rewritten into one another (a LIMIT pushed
// below an aggregation, a WITH fused into the RETURN after it). None of
// them looks into pattern comprehensions, pattern predicates or subqueries,
// except collect_free_names, which refuses them. A
// static property key (which the analyser writes as a VarE) is never taken
// for a variable.

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ir/var_ref.h"
#include "ql/analyzer/expression.h"
#include "ql/analyzer/pattern.h"

namespace nuxo::core {

// Whether an aggregate call (any aggregate of the registry) occurs.
bool expr_has_aggregate_call(const ql::analyzer::ExprE& expr);

// Whether VarE(name) occurs; a comprehension over the same name only has its
// source searched.
bool expr_mentions_name(const ql::analyzer::ExprE& expr, std::string_view name);

// Like expr_mentions_name for a set of names, except that the expression
// itself (or the aliased expression of a top-level AliasE) does not count
// while `top` holds.
bool expr_mentions_name_nested(const ql::analyzer::ExprE& expr, const NameSet& names, bool top);

// Adds every variable `expr` reads (not "*", not in `bound`) to `into`; the
// base of a property access with a static key counts, the key does not.
// False when the expression holds a pattern comprehension, a pattern
// predicate or a subquery (its names cannot be told).
bool collect_free_names(const ql::analyzer::ExprE& expr, NameSet& into, const NameSet& bound);

// The named node and relationship variables of the patterns.
NameSet pattern_var_names(const std::vector<ql::analyzer::Pattern>& patterns);

}  // namespace nuxo::core
