#pragma once
// Reading WITH aliases through: an expression over the names a WITH defines,
// rewritten over the expressions those names stand for (a WITH folded into
// the RETURN that follows it, ORDER BY keys of a projection), and the
// reference tests those rewrites need.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine/ir/filter.h"
#include "core/engine/ir/var_ref.h"
#include "core/engine/ir/var_resolution.h"
#include "ql/analyzer/clause.h"

namespace nuxo::core {

// Alias name -> the expression the alias stands for.
using AliasMap = std::unordered_map<std::string, ql::analyzer::ExprE, VarNameHash, std::equal_to<>>;

// A copy of `expr` with every variable named in `aliases` replaced by (a copy
// of) its expression, through operators, lists, aliases, function arguments,
// map values, property targets, CASE and list comprehensions (not the body
// of one whose iterator takes an alias's name); pattern comprehensions and
// patterns are copied as they are.
ql::analyzer::ExprE rewrite_expr_aliases(const ql::analyzer::ExprE& expr, const AliasMap& aliases);

// An ORDER BY key that names an alias stays as it is (it names a projected
// column); any other key is rewritten, not through CASE or comprehensions.
ql::analyzer::ExprE rewrite_order_key(const ql::analyzer::ExprE& key, const AliasMap& aliases);

// The same, with `inner_aliases` rewritten inside CASE and comprehensions.
ql::analyzer::ExprE rewrite_order_key(const ql::analyzer::ExprE& key, const AliasMap& aliases,
                                      const AliasMap& inner_aliases);

// An ORDER BY key that names an alias becomes the aliased expression; any
// other key is rewritten.
ql::analyzer::ExprE rewrite_order_item_aliases(const ql::analyzer::ExprE& key, const AliasMap& aliases);

// Same length, and pairwise the same direction and the same debug form of
// the keys after rewrite_order_key.
bool same_order_keys(const std::vector<ql::analyzer::OrderBy>& a, const std::vector<ql::analyzer::OrderBy>& b,
                     const AliasMap& aliases);

// Whether VarE(name) occurs (not looking into pattern comprehensions or
// patterns). A static property key is no variable reference.
bool expr_references_var(const ql::analyzer::ExprE& expr, std::string_view name);

// Whether a name of the set is read below the top of `expr`: the item
// itself, or the item under its AS, does not count.
bool expr_references_any_name(const ql::analyzer::ExprE& expr, NameLookup names);

// The operand with its variable names renamed.
IROperandT rename_operand_vars(const IROperandT& operand, const RenameMap& renames);

}  // namespace nuxo::core
