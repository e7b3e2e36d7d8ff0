/*
 * Decides whether a WITH and its RETURN can become one projection, then builds it. The WITH's
 * aliases are gathered into a map first, fusible() checks them against both clauses, and the
 * RETURN's items are expanded and rewritten before the sort keys, because the WITH's keys are
 * compared with the finished items. The WITH is dropped when its SKIP or LIMIT moves over and
 * handed back otherwise.
 */
#include "core/engine/ir/with_return_fusion.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/empty_variable_name.h"
#include "core/engine/ir/aggregate_hoisting.h"
#include "core/engine/ir/alias_rewrite.h"
#include "core/engine/ir/projection_scope_check.h"
#include "ql/analyzer/debug_print.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

bool fusible(const With& with, const Return& ret, const AliasMap& aliases, const NameSet& alias_names) {
  if (aliases.empty()) return false;
  // An alias defined over its own name, as in WITH a + 1 AS a, would give the name two meanings
  // once its expression is put in its place.
  for (const auto& [name, expr] : aliases) {
    if (expr_references_var(expr, name)) return false;
  }
  const bool with_aggregates = std::any_of(with.exprs.begin(), with.exprs.end(), hybrid_expr_has_aggregate);
  const bool return_aggregates = std::any_of(ret.exprs.begin(), ret.exprs.end(), hybrid_expr_has_aggregate);
  // An aggregate over an aggregate cannot be computed in one projection: WITH count(n) AS c RETURN
  // sum(c) would become sum(count(n)).
  if (with_aggregates && return_aggregates) return false;
  for (const ExprE& item : ret.exprs) {
    if (expr_references_any_name(item, alias_names)) return false;
  }
  // The second window counts rows the first one left, and a single projection holds one SKIP and
  // one LIMIT. WITH SKIP 5 before RETURN LIMIT 3 is refused as well.
  if ((with.skip || with.limit) && (ret.skip || ret.limit)) return false;
  if (!with.order_by.empty() && !ret.order_by.empty() && !same_order_keys(with.order_by, ret.order_by, aliases)) {
    return false;
  }
  return true;
}

// RETURN * lists the names the WITH projects; once the WITH is folded in,
// they are its items, in written order.
std::vector<ExprE> expand_star(const std::vector<ExprE>& items, const With& with) {
  const auto star = [](const ExprE& item) {
    const auto* var = std::get_if<VarE>(&item.node);
    return var != nullptr && var->name == "*";
  };
  // With a star in the WITH itself, the projected names cannot be read off its items, so the
  // RETURN's star is kept.
  if (std::any_of(with.exprs.begin(), with.exprs.end(), star)) return items;
  std::vector<ExprE> out;
  for (const ExprE& item : items) {
    if (!star(item)) {
      out.push_back(item);
      continue;
    }
    for (const ExprE& projected : with.exprs) {
      const auto* alias = std::get_if<AliasE>(&projected.node);
      const auto* plain = std::get_if<VarE>(&projected.node);
      // An alias gives its own name and a bare variable its name; an item with neither is left out
      // of the expansion, as is a name users should not see.
      const std::string* name = alias != nullptr ? &alias->name : plain != nullptr ? &plain->name : nullptr;
      if (name != nullptr && is_user_visible_name(*name)) out.push_back(return_star_item(*name));
    }
  }
  return out;
}

// A WITH key taken over by the RETURN: a name the RETURN projects with the
// same expression stays; any other alias reads the aliased expression, as
// the RETURN does not project it (or projects something else under it).
ExprE with_key_over_return(const ExprE& key, const AliasMap& aliases, const std::vector<ExprE>& return_items) {
  if (const auto* var = std::get_if<VarE>(&key.node)) {
    const auto it = aliases.find(var->name);
    const auto same_item = [&](const ExprE& item) {
      const auto* alias = std::get_if<AliasE>(&item.node);
      return alias != nullptr && alias->name == var->name && ql::debug_text(*alias->expr) == ql::debug_text(it->second);
    };
    // The end check has to stay first, since same_item dereferences the iterator. Expressions
    // count as the same when their debug texts are equal.
    if (it != aliases.end() && std::any_of(return_items.begin(), return_items.end(), same_item)) return key;
  }
  return rewrite_order_item_aliases(key, aliases);
}

}  // namespace

FusedProjection fuse_with_into_return(const With& with, const Return& ret) {
  AliasMap aliases;
  NameSet alias_names;
  for (const ExprE& item : with.exprs) {
    if (const auto* alias = std::get_if<AliasE>(&item.node)) {
      // If an alias occurs twice, the later expression replaces the earlier one.
      aliases.insert_or_assign(alias->name, *alias->expr);
      alias_names.insert(alias->name);
    }
  }
  if (!fusible(with, ret, aliases, alias_names)) return {with, ret};

  Return fused = ret;
  fused.exprs = expand_star(ret.exprs, with);
  for (ExprE& item : fused.exprs) {
    const auto* var = std::get_if<VarE>(&item.node);
    if (auto it = var != nullptr ? aliases.find(var->name) : aliases.end(); it != aliases.end()) {
      // Wrapped in an alias again so that the result column keeps the name the RETURN gave it.
      item = AliasE{it->second, it->first};
    } else {
      item = rewrite_expr_aliases(item, aliases);
    }
  }
  for (OrderBy& key : fused.order_by) key.expr = rewrite_order_item_aliases(key.expr, aliases);
  std::vector<OrderBy> with_keys = with.order_by;
  // Must follow the item loop above, because the keys are matched against the rewritten items.
  for (OrderBy& key : with_keys) key.expr = with_key_over_return(key.expr, aliases, fused.exprs);

  if (with.skip || with.limit) {
    if (fused.order_by.empty()) fused.order_by = with_keys;
    // fusible() has ruled out a window on both sides, so the RETURN has neither SKIP nor LIMIT
    // here and takes both from the WITH.
    if (!fused.skip) fused.skip = with.skip;
    if (!fused.limit) fused.limit = with.limit;
    return {std::nullopt, std::move(fused)};
  }
  if (!with.order_by.empty()) {
    if (fused.order_by.empty()) fused.order_by = with_keys;
    NameSet keyed;
    for (const OrderBy& key : fused.order_by) {
      if (const auto* var = std::get_if<VarE>(&key.expr.node)) keyed.insert(var->name);
    }
    std::vector<OrderBy> added;
    // Aliased items that are not sort keys yet are appended as ascending tie-breakers: keys a DESC
    // with items a and b give a DESC, b ASC. Only a key that is a bare variable counts as already
    // present.
    for (const ExprE& item : fused.exprs) {
      const auto* alias = std::get_if<AliasE>(&item.node);
      if (alias != nullptr && !keyed.contains(alias->name)) added.push_back(OrderBy{VarE{alias->name}, SortOrder::Asc});
    }
    fused.order_by.insert(fused.order_by.end(), added.begin(), added.end());
  }
  return {with, std::move(fused)};
}

}  // namespace nuxo::core
