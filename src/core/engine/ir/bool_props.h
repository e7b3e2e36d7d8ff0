#pragma once
// Bare boolean property tests in a WHERE of a block with writes. For the
// variables of a name set, a property used as a condition (WHERE row.active)
// becomes an explicit comparison with true, and a negation over such a test
// the comparison with the opposite literal (NOT row.active: row.active =
// false), so that later stages meet only comparisons.

#include <optional>

#include "core/engine/ir/var_ref.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {

// Whether `expr` is v.key with v a variable of `names`.
bool is_set_var_property(const ql::analyzer::ExprE& expr, NameLookup names);

// `expr` with every property test of `names` that stands in boolean
// position (the top when `boolean_position`, and the operands of AND, OR,
// XOR and NOT) compared with true; IN and the string operators are not
// entered.
ql::analyzer::ExprE make_bool_props_explicit(const ql::analyzer::ExprE& expr, NameLookup names,
                                             bool boolean_position);
std::optional<ql::analyzer::ExprE> make_bool_props_explicit_opt(const std::optional<ql::analyzer::ExprE>& expr,
                                                                NameLookup names);

// `expr` with NOT pushed into the comparisons of property tests of `names`
// with a boolean literal, double negations dropped.
ql::analyzer::ExprE push_not_into_bool_props(const ql::analyzer::ExprE& expr, NameLookup names);

// Both rewrites, the first in boolean position; absent stays absent.
std::optional<ql::analyzer::ExprE> normalize_bool_props(const std::optional<ql::analyzer::ExprE>& where,
                                                        NameLookup names);

}  // namespace nuxo::core
