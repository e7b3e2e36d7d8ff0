#pragma once
// Column names spelled from analysed expressions, for projection items
// written without AS. Two spellings exist: the item builder's
// (projection_expr_text: arithmetic without spaces, count() as count(*)) and
// the staged projection's (expr_display_text: operators with spaces). An
// expression without a spelling has no text; inside a spelled expression
// such an operand is shown in its debug form.

#include <optional>
#include <string>

#include "core/engine/ir/return_item.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {

std::optional<std::string> projection_expr_text(const ql::analyzer::ExprE& expr);
std::string projection_expr_text_or_debug(const ql::analyzer::ExprE& expr);

// "-x", "a+b", "a*b", ... REQUIRES: `expr` is an ArithmeticE.
std::string arith_expr_text(const ql::analyzer::ArithmeticE& expr);

// Without an explicit alias, names `item` by projection_expr_text of `expr`
// when it has one.
void set_default_item_alias(ReturnItem& item, const ql::analyzer::ExprE& expr,
                            const std::optional<std::string>& explicit_alias);

std::optional<std::string> expr_display_text(const ql::analyzer::ExprE& expr);
// The display text, or the debug form of the expression.
std::string expr_display_name(const ql::analyzer::ExprE& expr);

// The text of a literal as a column name: null, true, 42, 2.5, 'it''s', [1, 2].
std::string literal_text(const PrimV& value);

}  // namespace nuxo::core
