/*
 * Lowers the projection of a WITH or RETURN clause into output items, sort keys, a WITH filter and
 * SKIP and LIMIT values. Both clause forms are put into one common shape and given to a single
 * lowering object, whose steps share a list of items and must run in order: `*` is expanded, sort
 * keys may add hidden items, and the items are then lowered together with those keys. Different
 * kinds of item take different roads, so each result remembers the item it came from and a final
 * sort restores the written order. A separate walk finds graph patterns in an expression, which
 * decides the form of the WITH filter.
 */
#include "core/engine/ir/staged_projection.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/engine/empty_variable_name.h"
#include "core/engine/engine_messages.h"
#include "core/engine/ir/aggregate_hoisting.h"
#include "core/engine/ir/alias_rewrite.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/expr_shapes.h"
#include "core/engine/ir/projection_names.h"
#include "core/engine/ir/projection_rewrite.h"
#include "core/engine/ir/projection_scope_check.h"
#include "core/engine/ir/scalar_expr.h"
#include "core/engine/ir/var_resolution.h"
#include "core/engine/ir/where_builder.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/debug_print.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

// Greater than any real item index, so sort_by_origin() puts the extracted aggregates after the
// written items.
constexpr std::size_t kNoOrigin = std::numeric_limits<std::size_t>::max();

const AliasE* as_alias(const ExprE& e) { return std::get_if<AliasE>(&e.node); }

// The error of an item lowered with its aggregates taken out, quoting each
// aggregate call as written instead of its hidden name; the last taken out
// first, so that "__agg_1" never matches inside "__agg_10".
QueryError with_aggregates_written(QueryError error, const std::vector<ExprE>& extracted) {
  for (std::size_t i = extracted.size(); i-- > 0;) {
    const AliasE* hoisted = as_alias(extracted[i]);
    // An entry that is not an alias has no hidden name to look for in the message.
    if (hoisted == nullptr) continue;
    const std::string written = cypher_text(*hoisted->expr);
    // The search resumes after the text just inserted, so that text is not searched again and the
    // loop ends even if it contains the hidden name.
    for (std::size_t at = error.message.find(hoisted->name); at != std::string::npos;
         at = error.message.find(hoisted->name, at + written.size())) {
      error.message.replace(at, hoisted->name.size(), written);
    }
  }
  return error;
}

// The names that the projection may read besides the scalars: graph
// variables, paths, variable-length and OPTIONAL MATCH names.
class InScopeNames {
 public:
  explicit InScopeNames(const ProjectionContext& c) : c_(c) {}
  // Scalars are left out on purpose: lower_items() recognises a carried scalar by this returning
  // false for its name.
  bool contains(std::string_view name) const {
    return c_.node_slots.contains(name) || c_.rel_slots.contains(name) || c_.path_slots.contains(name) ||
           c_.varlen_names.contains(name) || c_.optional_names.contains(name);
  }

 private:
  const ProjectionContext& c_;
};

// The block's variables by slot (the inverse of a slot map).
std::vector<std::string> names_by_slot(const NameMap& slots) {
  // The slot map {a: 0, c: 2} gives ["a", "", "c"]: a slot without a name stays an empty string,
  // and negative slots are skipped.
  std::vector<std::string> names;
  for (const auto& [name, slot] : slots) {
    if (slot < 0) continue;
    if (static_cast<std::size_t>(slot) >= names.size()) names.resize(static_cast<std::size_t>(slot) + 1);
    names[static_cast<std::size_t>(slot)] = name;
  }
  return names;
}

// The kind of an aggregate call taken out of a larger item: the
// one-argument aggregates and the two percentiles (value, percentile).
std::optional<AggKind> extracted_aggregate_kind(const FunctionE& call) {
  static constexpr std::pair<std::string_view, AggKind> kinds[] = {
      {"collect", AggKind::Collect}, {"sum", AggKind::Sum}, {"avg", AggKind::Avg},
      {"min", AggKind::Min},         {"max", AggKind::Max}, {"count", AggKind::Count},
      {"percentileDisc", AggKind::PercentileDisc}, {"percentileCont", AggKind::PercentileCont},
  };
  for (const auto& [name, kind] : kinds) {
    // Names match without regard to ASCII case, so `COUNT` and `count` give the same kind.
    if (!types::ascii_iequals(call.name, name)) continue;
    const bool percentile = kind == AggKind::PercentileDisc || kind == AggKind::PercentileCont;
    // A known name with the wrong number of arguments gives none: sum() takes one,
    // percentileCont() takes two. Callers count on this when they read args[0], and args[1] of a
    // percentile.
    if (call.args.size() != (percentile ? 2u : 1u)) return std::nullopt;
    return kind;
  }
  return std::nullopt;
}

// A variable, a literal, a parameter or a variable's property.
bool leaf_operand(const ExprE& e) {
  if (std::holds_alternative<VarE>(e.node) || std::holds_alternative<ValueE>(e.node) ||
      std::holds_alternative<ParameterE>(e.node)) {
    return true;
  }
  // `n.age` is a leaf, but `n.a.b` is not, because the object of its outer access is not a plain
  // variable.
  const auto* op = std::get_if<GeneralOpE>(&e.node);
  const auto* access = op != nullptr ? std::get_if<PropertyAccess>(&op->op) : nullptr;
  return access != nullptr && std::holds_alternative<VarE>(access->object->node) &&
         (std::holds_alternative<ValueE>(access->key->node) || std::holds_alternative<VarE>(access->key->node));
}

// An item that is, under its aliases, a leaf operand or a call over leaf
// operands: no aggregate sits below its top, so there is nothing to hoist.
bool only_leaves_below_top(const ExprE& item) {
  // `sum(n.age) AS s` passes, while `sum(n.age) + 1` and `collect(n.x + 1)` do not. A false answer
  // is harmless for an item without aggregates: it only sends the item through the hoisting pass.
  const ExprE* e = &item;
  while (const AliasE* alias = as_alias(*e)) e = &*alias->expr;
  if (const auto* call = std::get_if<FunctionE>(&e->node)) {
    return std::all_of(call->args.begin(), call->args.end(), leaf_operand);
  }
  return leaf_operand(*e);
}

// One object lowers one clause, and run() is meant to be called once, since the steps append to
// the member lists. The registry, clause and context are held by reference and must outlive the
// object.
class ProjectionLowering {
 public:
  ProjectionLowering(const FunctionRegistry& registry, const ProjectionClause& clause, const ProjectionContext& c)
      : registry_(registry),
        clause_(clause),
        c_(c),
        in_scope_(c),
        scalars_(c.scalar_names.begin(), c.scalar_names.end()),
        graph_{c.node_slots, c.rel_slots} {}

  // The first failing step ends the run and its error is returned. Names are checked after `*` is
  // expanded and before order_keys() adds hidden items of its own.
  Result<StagedProjection, QueryError> run() {
    expand_star();
    if (auto r = refuse_internal_names(); !r) return Err(std::move(r).error());
    if (auto r = order_keys(); !r) return Err(std::move(r).error());
    if (auto r = lower_items(); !r) return Err(std::move(r).error());
    post_aggregation_aliases();
    sort_by_origin();

    StagedProjection out;
    out.is_with = clause_.is_with;
    out.distinct = clause_.distinct;
    // Aggregation is reported if a lowering step noted it or if an output item is itself an
    // aggregate.
    out.has_aggregation = aggregating_ || std::any_of(items_.begin(), items_.end(), [](const Output& o) {
                            return std::holds_alternative<ReturnItem::Agg>(o.item.node);
                          });
    out.order_by = std::move(order_by_);
    out.items.reserve(items_.size());
    for (Output& o : items_) out.items.push_back(std::move(o.item));
    if (clause_.is_with && clause_.where != nullptr) {
      auto where = lower_where(*clause_.where);
      if (!where) return Err(std::move(where).error());
      out.where_filter = std::move(*where);
    }
    // SKIP is lowered before LIMIT, so when both are bad the error for SKIP is returned. A null
    // pointer means the clause does not have that part, and its output stays unset.
    for (auto [value, target] : {std::pair{clause_.skip, &out.skip}, std::pair{clause_.limit, &out.limit}}) {
      if (value == nullptr) continue;
      auto lowered = skip_limit(*value);
      if (!lowered) return Err(std::move(lowered).error());
      *target = std::move(*lowered);
    }
    return out;
  }

 private:
  struct Output {
    ReturnItem item;
    std::size_t origin;  // index of the expanded item, kNoOrigin for extracted aggregates
  };

  // `*` becomes the visible graph variables in name order, then the visible
  // scalars in slot order; a later `*` adds nothing new.
  void expand_star() {
    // Without a `*` the clause's items are read in place and nothing is copied.
    items_in_ = clause_.items;
    const auto star = [](const ExprE& item) {
      const VarE* var = as_var(item);
      return var != nullptr && var->name == "*";
    };
    if (std::none_of(clause_.items.begin(), clause_.items.end(), star)) return;
    owned_items_.clear();
    owns_items_ = true;
    // An ordered set gives the name order, and holds a name once even if it occurs in more than
    // one of the slot maps.
    std::optional<std::set<std::string>> graph_names;  // read at the first `*`
    NameSet expanded;
    for (const ExprE& item : clause_.items) {
      if (!star(item)) {
        owned_items_.push_back(item);
        continue;
      }
      if (!graph_names) {
        graph_names.emplace();
        for (const NameMap* slots : {&c_.node_slots, &c_.rel_slots, &c_.path_slots}) {
          for (const auto& [name, slot] : *slots) {
            if (is_user_visible_name(name)) graph_names->insert(name);
          }
        }
      }
      auto add = [&](const std::string& name) {
        if (!expanded.insert(name).second) return;
        // WITH takes the bare variable, while RETURN takes the item that return_star_item() builds
        // for the name.
        owned_items_.push_back(clause_.is_with ? ExprE(VarE{name}) : return_star_item(name));
      };
      for (const std::string& name : *graph_names) add(name);
      for (const std::string& name : c_.scalar_names) {
        if (is_user_visible_name(name)) add(name);
      }
    }
    // Set after the last push_back, since a growing vector may move its storage and leave the span
    // dangling.
    items_in_ = owned_items_;
  }

  // Adds an item, after a copy of the clause's items when they are still
  // read in place.
  void add_item(ExprE item) {
    // The copy happens at the first added item only. Repeating it later would assign owned_items_
    // from a span over itself.
    if (!owns_items_) {
      owned_items_.assign(items_in_.begin(), items_in_.end());
      owns_items_ = true;
    }
    owned_items_.push_back(std::move(item));
    // The span must be taken again after each push_back, which may move the items. Iterators and
    // references into items_in_ obtained before this call must not be used after it.
    items_in_ = owned_items_;
  }

  // The projection stage hides items by these names; a user column must
  // never take one.
  Status<QueryError> refuse_internal_names() const {
    for (const ExprE& item : items_in_) {
      // Only an alias or a bare variable brings a name from the query; for another kind of item
      // `name` stays null and there is nothing to check.
      const std::string* name = nullptr;
      if (const AliasE* alias = as_alias(item)) name = &alias->name;
      if (const VarE* var = as_var(item)) name = &var->name;
      if (name != nullptr && is_internal_projection_name(*name)) {
        return Err(QueryError::invalid_query(msg::reserved_projection_name(*name)));
      }
    }
    return {};
  }

  // Makes each sort key a variable that names an output column. A key that is no column yet is
  // matched to an aliased item with the same expression, then to a property returned without AS,
  // and failing both becomes a new hidden item. The keys are checked for undefined names once the
  // item list is complete.
  Status<QueryError> order_keys() {
    if (clause_.order_by.empty()) return {};
    AliasMap aliases;  // read through everywhere, inside CASE and comprehensions too
    NameSet outputs;
    for (const ExprE& item : items_in_) {
      if (const AliasE* alias = as_alias(item)) {
        // If two items share an alias, the later one is the one that sort keys see.
        aliases.insert_or_assign(alias->name, *alias->expr);
        outputs.insert(alias->name);
      } else if (const VarE* var = as_var(item)) {
        outputs.insert(var->name);
      }
    }
    std::size_t hidden = 0;
    // Columns such as `n.age` returned without AS. They are neither scalars nor aliases, so the
    // name check below would not know them if they were not gathered here.
    NameSet implicit;
    for (const OrderBy& written : clause_.order_by) {
      OrderBy key{rewrite_order_key(written.expr, aliases, aliases), written.order};
      // A key is a column of the projection: a variable the projection
      // leaves out is sorted by as a hidden item, as other expressions are.
      const VarE* var = as_var(key.expr);
      // A key that is already the name of an output column is kept as it is.
      if (var == nullptr || !outputs.contains(var->name)) {
        // With `n.age AS a` in the projection, a key `n.age` becomes the variable `a`. Hidden
        // items are searched too, so a second key with the same expression reuses the first one's
        // `__ob_` column.
        auto same = std::find_if(items_in_.begin(), items_in_.end(), [&](const ExprE& item) {
          const AliasE* alias = as_alias(item);
          return alias != nullptr && *alias->expr == key.expr;
        });
        if (same != items_in_.end()) {
          key.expr = VarE{as_alias(*same)->name};
        } else if (auto column = unaliased_property_column(key.expr)) {
          // ORDER BY n.k of a returned n.k sorts by that column.
          key.expr = VarE{*column};
          implicit.insert(std::move(*column));
        } else {
          std::string name;
          // The counter runs across all keys and passes over names already in use: the first
          // hidden item is `__ob_1`, or `__ob_2` if `__ob_1` is taken.
          do {
            name = "__ob_" + std::to_string(++hidden);
          } while (outputs.contains(name));
          outputs.insert(name);
          // This invalidates the iterator `same`, which is not read again for this key.
          add_item(AliasE{key.expr, name});
          key.expr = VarE{name};
        }
      }
      keys_.push_back(std::move(key));
    }
    // Built after the loop, so that the aliases of the hidden items just added are known as well.
    NameSet known = scalars_;
    known.insert(implicit.begin(), implicit.end());
    for (const ExprE& item : items_in_) {
      if (const AliasE* alias = as_alias(item)) known.insert(alias->name);
    }
    for (const OrderBy& key : keys_) {
      if (auto r = check_expr_vars_defined(key.expr, in_scope_, known); !r) return r;
    }
    return {};
  }

  // The output name of an item written without AS that is the property
  // access `key`: its spelling.
  std::optional<std::string> unaliased_property_column(const ExprE& key) const {
    // With `RETURN n.age`, the key `n.age` gives the column name spelled from that expression.
    // With `RETURN n.age AS a` it gives none, since that column is called `a`.
    const auto* op = std::get_if<GeneralOpE>(&key.node);
    const auto* access = op != nullptr ? std::get_if<PropertyAccess>(&op->op) : nullptr;
    if (access == nullptr || as_var(*access->object) == nullptr) return std::nullopt;
    const bool returned = std::any_of(items_in_.begin(), items_in_.end(),
                                      [&](const ExprE& item) { return as_alias(item) == nullptr && item == key; });
    return returned ? projection_expr_text(key) : std::nullopt;
  }

  Result<IRExprT, QueryError> scalar(const ExprE& e) const { return lower_scalar_expr(e, graph_); }

  // Sorts the items by kind: those with an aggregate taken out, counts over a scalar's property,
  // plain reads of scalars, and the rest, which go to lower_return_items() together with the sort
  // keys. The results are then joined under distinct names where scalars are concerned, and the
  // last loops supply aliased items still without a column and report those that nothing supplied.
  Status<QueryError> lower_items() {
    // The counter and the list of extracted calls serve the whole clause, so that hidden names
    // taken from different items do not collide.
    std::size_t agg_counter = 0;
    std::vector<ExprE> extracted;
    std::vector<std::size_t> kept_origin;
    std::vector<Output> counts;        // count(x.k) over scalars
    std::vector<Output> scalars;  // variables and properties of scalars, post-aggregation items

    for (std::size_t i = 0; i < items_in_.size(); ++i) {
      const ExprE& item = items_in_[i];
      // Runs for each item before it is lowered, hidden sort items included, so an undefined
      // variable is reported ahead of other faults in the same item.
      if (auto r = check_expr_vars_defined(item, in_scope_, scalars_); !r) return r;
      std::optional<HoistedAggregates> hoisting;
      if (!only_leaves_below_top(item)) {
        hoisting = hoist_nested_aggregates(item, registry_, agg_counter, extracted, true);
      }
      // `count(n) + 1 AS c` becomes a scalar over the hidden aggregate's name plus 1. It is marked
      // PostAgg because that name has a value only after aggregation, and the call itself waits in
      // `extracted`.
      if (hoisting && hoisting->hoisted) {
        const AliasE* alias = as_alias(hoisting->expr);
        auto lowered = scalar(alias != nullptr ? *alias->expr : hoisting->expr);
        if (!lowered) return Err(with_aggregates_written(std::move(lowered).error(), extracted));
        std::string name;
        // The column is named by its alias, else by its text, else by its position: `expr_2` for
        // the third item.
        if (const AliasE* written = as_alias(item)) {
          name = written->name;
        } else if (auto text = expr_display_text(item)) {
          name = std::move(*text);
        } else {
          name = "expr_" + std::to_string(i);
        }
        scalars.push_back({ReturnItem::Scalar{std::move(*lowered), std::move(name), ScalarPhase::PostAgg}, i});
        aggregating_ = true;
        continue;
      }
      if (const AliasE* alias = as_alias(item)) {
        // Tested before the item is kept, because count(x.k) over a scalar `x` is built here and
        // not by lower_return_items().
        if (auto count = count_of_var_property(*alias->expr, in_scope_)) {
          auto agg = count_item(*alias->expr, *count, alias->name);
          if (!agg) return Err(std::move(agg).error());
          counts.push_back({std::move(*agg), i});
          aggregating_ = true;
          continue;
        }
        const VarE* var = as_var(*alias->expr);
        // `x AS y` and `x.k AS y` over a scalar `x` are not recorded in any list here; the loop
        // over aliased items near the end adds them if the name `y` is still free.
        if (var_property_ref(*alias->expr, in_scope_) || (var != nullptr && !in_scope_.contains(var->name))) {
          continue;  // lowered with the other aliased items at the end
        }
      } else if (const VarE* var = as_var(item); var != nullptr && !in_scope_.contains(var->name)) {
        // A bare variable that is not a graph name is a carried scalar, and keeps its own name as
        // the column name.
        scalars.push_back({ReturnItem::Scalar{IRExprT::Var{var->name}, var->name, ScalarPhase::PreAgg}, i});
        continue;
      } else if (auto count = count_of_var_property(item, in_scope_)) {
        auto agg = count_item(item, *count, count->display);
        if (!agg) return Err(std::move(agg).error());
        counts.push_back({std::move(*agg), i});
        aggregating_ = true;
        continue;
      } else if (auto property = var_property_ref(item, in_scope_)) {
        auto lowered = scalar(item);
        if (!lowered) return Err(std::move(lowered).error());
        // If the expression has no display text, the name is built from its parts, as in `x.k`.
        std::string name = expr_display_text(item).value_or(property->first + "." + property->second);
        scalars.push_back({ReturnItem::Scalar{std::move(*lowered), std::move(name), ScalarPhase::PreAgg}, i});
        continue;
      }
      // The outer optional says whether the item is such a percentile at all; the inner result
      // says whether it could be lowered.
      if (auto percentile = distinct_percentile_item(item)) {
        if (!*percentile) return Err(std::move(*percentile).error());
        counts.push_back({std::move(**percentile), i});
        aggregating_ = true;
        continue;
      }
      // Graph variables, ordinary aggregates and general expressions end up here. The index
      // recorded is the position in the full item list.
      kept_origin.push_back(i);
    }

    // Items kept in full are read in place; a copy is made only of a subset.
    std::span<const ExprE> kept = items_in_;
    // Declared outside the branch because `kept` may point into it until the lowering below has
    // finished.
    std::vector<ExprE> kept_subset;
    if (kept_origin.size() != items_in_.size()) {
      kept_subset.reserve(kept_origin.size());
      for (std::size_t i : kept_origin) kept_subset.push_back(items_in_[i]);
      kept = kept_subset;
    }
    const ReturnItemsScope scope{c_.node_slots, c_.rel_slots, c_.path_slots, c_.varlen_names, c_.varlen_path_slots};
    auto lowered = lower_return_items(registry_, kept, keys_, scope, DroppedItems::Report);
    if (!lowered) return Err(std::move(lowered).error());
    for (std::size_t k = 0; k < lowered->items.size(); ++k) {
      // Origins come back as positions among the kept items and are mapped to the full list: if
      // items 0 and 2 were kept, origin 1 means item 2.
      items_.push_back({std::move(lowered->items[k]), kept_origin[lowered->origins[k]]});
    }
    order_by_ = std::move(lowered->order_keys);
    aggregating_ = aggregating_ || lowered->has_aggregate;
    for (Output& o : counts) items_.push_back(std::move(o));
    // The reasons are held back and not returned at once, because a later step may still supply
    // the column.
    std::vector<std::pair<std::size_t, QueryError>> dropped;
    for (auto& [k, reason] : lowered->dropped) dropped.emplace_back(kept_origin[k], std::move(reason));

    // Runs before the taken names are collected, so the hidden aggregates' names are among them.
    if (!extracted.empty()) {
      if (auto r = extracted_aggregates(extracted, scope); !r) return r;
    }

    NameSet aliases = outputs();
    for (Output& o : scalars) {
      // A scalar whose name is already an output column is left out, so `RETURN x, x` over a
      // scalar `x` yields one column.
      if (aliases.insert(return_item_alias(o.item)).second) items_.push_back(std::move(o));
    }
    // Reached when no road gave a column. Items without a name are then lowered as plain scalars
    // called `expr_` plus their index; aliased ones are left to the next loop.
    if (items_.empty()) {
      for (std::size_t i = 0; i < items_in_.size(); ++i) {
        if (as_alias(items_in_[i]) != nullptr || as_var(items_in_[i]) != nullptr) continue;
        std::string name = "expr_" + std::to_string(i);
        if (aliases.contains(name)) continue;
        auto expr = scalar(items_in_[i]);
        if (!expr) return Err(std::move(expr).error());
        aliases.insert(name);
        items_.push_back({ReturnItem::Scalar{std::move(*expr), std::move(name), ScalarPhase::PreAgg}, i});
      }
    }
    // Picks up the aliased scalars put off above, and any kept item with an alias for which the
    // item lowering gave no column. An alias already present is skipped.
    for (std::size_t i = 0; i < items_in_.size(); ++i) {
      const AliasE* alias = as_alias(items_in_[i]);
      if (alias == nullptr || aliases.contains(alias->name)) continue;
      auto expr = scalar(*alias->expr);
      if (!expr) return Err(std::move(expr).error());
      aliases.insert(alias->name);
      items_.push_back({ReturnItem::Scalar{std::move(*expr), alias->name, ScalarPhase::PreAgg}, i});
    }

    // No column may vanish: an item whose lowering yielded nothing and that
    // no later step supplied fails with the reason it was dropped.
    for (auto& [i, reason] : dropped) {
      const auto origin = i;  // clang 14 cannot capture a structured binding
      // The match is by origin and not by name, so a column from a different item with the same
      // name does not count as supplying this one.
      const bool supplied = std::any_of(items_.begin(), items_.end(), [&](const Output& o) { return o.origin == origin; });
      if (!supplied) return Err(std::move(reason));
    }
    return {};
  }

  // count(x.k) over a scalar x.
  Result<ReturnItem, QueryError> count_item(const ExprE& call, const CountOfVarProperty& count,
                                            std::string alias) const {
    // `call` must be the bare count call with its alias removed, as both callers pass it; std::get
    // throws for another kind of expression.
    auto arg = scalar(std::get<FunctionE>(call.node).args[0]);
    if (!arg) return Err(std::move(arg).error());
    return ReturnItem(ReturnItem::Agg{
        AggItem{AggKind::Count, AggArg::Expr{std::move(*arg)}, std::nullopt, count.distinct, std::move(alias)}});
  }

  // In a block that writes, a percentile over DISTINCT values keeps its
  // DISTINCT (the item lowering refuses it outright): the projection stage
  // answers for it.
  std::optional<Result<ReturnItem, QueryError>> distinct_percentile_item(const ExprE& item) const {
    const AliasE* alias = as_alias(item);
    const ExprE& expr = alias != nullptr ? *alias->expr : item;
    const auto* call = std::get_if<FunctionE>(&expr.node);
    // Outside a writing block this gives none, and the item goes on to lower_return_items().
    if (!c_.writes || call == nullptr || !call->distinct) return std::nullopt;
    const std::optional<AggKind> kind = extracted_aggregate_kind(*call);
    // Passing this test also proves that the call has two arguments, so args[0] and args[1] below
    // exist.
    if (kind != AggKind::PercentileDisc && kind != AggKind::PercentileCont) return std::nullopt;
    auto arg = scalar(call->args[0]);
    if (!arg) return Result<ReturnItem, QueryError>(Err(std::move(arg).error()));
    auto percentile = scalar(call->args[1]);
    if (!percentile) return Result<ReturnItem, QueryError>(Err(std::move(percentile).error()));
    std::string name = alias != nullptr ? alias->name : expr_display_text(item).value_or(call->name);
    return Result<ReturnItem, QueryError>(ReturnItem(ReturnItem::Agg{
        AggItem{*kind, AggArg::Expr{std::move(*arg)}, std::move(*percentile), true, std::move(name)}}));
  }

  // The aggregate calls taken out of larger items, as hidden items. Each
  // must yield its item: the larger item reads it by name.
  Status<QueryError> extracted_aggregates(const std::vector<ExprE>& extracted, const ReturnItemsScope& scope) {
    // The general item lowering goes first. Calls it gave no item for are then built by hand in
    // the loop below, and a call it dropped that is still missing after that fails with the
    // recorded reason.
    auto lowered = lower_return_items(registry_, extracted, {}, scope, DroppedItems::Report);
    if (!lowered) return Err(std::move(lowered).error());
    aggregating_ = aggregating_ || lowered->has_aggregate;
    NameSet names = item_alias_set(lowered->items);
    // Marked as having no origin, since these are not columns of the query and must sort after the
    // written ones.
    for (ReturnItem& item : lowered->items) items_.push_back({std::move(item), kNoOrigin});
    for (const ExprE& call_item : extracted) {
      const AliasE& alias = std::get<AliasE>(call_item.node);
      const auto* call = std::get_if<FunctionE>(&alias.expr->node);
      std::optional<AggKind> kind = call != nullptr ? extracted_aggregate_kind(*call) : std::nullopt;
      // A call of no known aggregate kind is passed over here; if it was reported as dropped, the
      // loop at the end returns its error.
      if (!kind || names.contains(alias.name)) continue;
      const VarE* star = as_var(call->args[0]);
      std::optional<AggArg> arg;
      // count(*) arrives as a variable named `*`, which stands for whole rows and must not be
      // lowered as a scalar.
      if (star != nullptr && star->name == "*") {
        arg = AggArg::Star{};
      } else {
        auto expr = scalar(call->args[0]);
        if (!expr) return Err(std::move(expr).error());
        arg = AggArg::Expr{std::move(*expr)};
      }
      std::optional<IRExprT> percentile;
      // Only the percentiles get this far with two arguments, because extracted_aggregate_kind()
      // checked the number for each kind.
      if (call->args.size() == 2) {
        auto p = scalar(call->args[1]);
        if (!p) return Err(std::move(p).error());
        percentile = std::move(*p);
      }
      names.insert(alias.name);
      items_.push_back(
          {ReturnItem::Agg{AggItem{*kind, std::move(*arg), std::move(percentile), call->distinct, alias.name}},
           kNoOrigin});
      aggregating_ = true;
    }
    for (const auto& [k, reason] : lowered->dropped) {
      if (!names.contains(std::get<AliasE>(extracted[k].node).name)) return Err(reason);
    }
    return {};
  }

  // Computed afresh from items_ on each call, so names added later are not in a set returned
  // earlier.
  NameSet outputs() const {
    NameSet names;
    for (const Output& o : items_) names.insert(return_item_alias(o.item));
    return names;
  }

  // Rewrites the expressions that run after aggregation with a text map of the output columns. The
  // map is built from all items before the first one is rewritten, so the order of the rewrites
  // does not change what they see.
  void post_aggregation_aliases() {
    const auto post_aggregation = [](const Output& o) {
      const auto* s = std::get_if<ReturnItem::Scalar>(&o.item.node);
      return s != nullptr && s->phase == ScalarPhase::PostAgg;
    };
    // Avoids copying the whole item list when nothing runs after aggregation.
    if (std::none_of(items_.begin(), items_.end(), post_aggregation)) return;
    std::vector<ReturnItem> plain;
    plain.reserve(items_.size());
    for (const Output& o : items_) plain.push_back(o.item);
    const TextMap texts = projection_text_map(plain, names_by_slot(c_.node_slots), names_by_slot(c_.rel_slots),
                                              c_.path_slots);
    if (texts.empty()) return;
    for (Output& o : items_) {
      if (auto* s = std::get_if<ReturnItem::Scalar>(&o.item.node); s != nullptr && s->phase == ScalarPhase::PostAgg) {
        s->expr = rewrite_filter_aliases(std::move(s->expr), texts);
      }
    }
  }

  // Written order: every output item sorts by the item it comes from; the
  // extracted aggregates go last.
  void sort_by_origin() {
    // The sort is stable because outputs can share an origin: the extracted aggregates all have
    // kNoOrigin and keep the order in which they were added.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Output& a, const Output& b) { return a.origin < b.origin; });
  }

  // Lowers the WHERE of a WITH in terms of the variables before the projection. Aliases that stand
  // for a plain variable are gathered first, the condition is lowered with those names accepted,
  // and the result is then renamed back to the variables.
  Result<ProjectionFilter, QueryError> lower_where(const ExprE& where) const {
    RenameMap renames;
    for (const ExprE& item : items_in_) {
      const AliasE* alias = as_alias(item);
      // Hidden sort items are not names that a WHERE can refer to, so they must not enter the
      // rename map.
      if (alias == nullptr || alias->name.starts_with("__ob_")) continue;
      const ExprE* inner = &*alias->expr;
      while (const AliasE* nested = as_alias(*inner)) inner = &*nested->expr;
      // `n AS m` records m -> n, also when `n` is a scalar. `n.age AS a` records nothing, because
      // `a` is a computed column and not another name for a variable.
      if (const VarE* var = as_var(*inner)) renames.insert_or_assign(alias->name, var->name);
    }
    // An alias of a graph variable is lowered as that variable (m.age of
    // `n AS m` is a property of the node), then renamed to it.
    NameSet nodes;
    NameSet rels;
    for (const auto& [alias, target] : renames) {
      // With `n AS m` and `n` a node, `m` counts as a node while the condition is lowered. Without
      // this `m.age` would be taken for a field of an ordinary value.
      if (c_.node_slots.contains(target)) nodes.insert(alias);
      if (c_.rel_slots.contains(target)) rels.insert(alias);
    }
    // These views only refer to the slot maps and to the local sets, so they must not outlive this
    // call.
    const WithAliases node_names{c_.node_slots, nodes};
    const WithAliases rel_names{c_.rel_slots, rels};
    // A condition with a graph pattern needs the filter form, split by variable; other conditions
    // become a single scalar expression.
    if (expr_contains_pattern(where)) {
      const GraphVarScope scope{node_names, rel_names};
      auto split = lower_where_to_filter(where, [&](std::string_view name) { return classify_graph_var(scope, name); });
      if (!split) return Err(std::move(split).error());
      // The parts that concern one variable are joined by AND first, and the part that belongs to
      // no single variable is merged in after them.
      std::optional<IRFilterT> filter = and_fold_var_filters(std::move(split->per_var));
      if (split->global) filter = merge_and_filter(std::move(filter), std::move(*split->global));
      // The split may leave nothing to test, and the projection then has no filter.
      if (!filter) return ProjectionFilter(ProjectionFilter::None{});
      if (renames.empty()) return ProjectionFilter(ProjectionFilter::Filter{std::move(*filter)});
      return ProjectionFilter(ProjectionFilter::Filter{rewrite_pred_vars(*filter, renames)});
    }
    auto lowered = lower_scalar_expr(where, GraphVarScope{node_names, rel_names});
    if (!lowered) return Err(std::move(lowered).error());
    return ProjectionFilter(ProjectionFilter::Scalar{rewrite_filter_expr_vars(std::move(*lowered), renames)});
  }

  // The block's graph variables and the aliases that stand for them.
  struct WithAliases {
    const NameMap& slots;
    const NameSet& aliases;
    bool contains(std::string_view name) const { return slots.contains(name) || aliases.contains(name); }
  };

  Result<IRExprT, QueryError> skip_limit(const ExprE& value) const {
    // Constant arithmetic is settled here, so `SKIP 1 + 2` becomes the constant 3 and is not
    // lowered as an expression.
    if (std::optional<PrimV> folded = fold_const_arith(value)) return IRExprT(IRExprT::Const{std::move(*folded)});
    auto lowered = scalar(value);
    if (!lowered) return lowered;
    if (!referenced_vars(*lowered)) return Err(QueryError::invalid_query(std::string(msg::kSkipLimitDependsOnVariables)));
    return lowered;
  }

  const FunctionRegistry& registry_;
  const ProjectionClause& clause_;
  const ProjectionContext& c_;
  InScopeNames in_scope_;
  NameSet scalars_;
  // Holds node and relationship names only; paths and variable-length names are known to in_scope_
  // but not here.
  GraphVarScope graph_;

  // The items, `*` expanded and hidden ORDER BY items included: the
  // clause's own until one of those changes them, then owned_items_.
  std::span<const ExprE> items_in_;
  std::vector<ExprE> owned_items_;
  // False while items_in_ still points at the clause's own items; it tells add_item() whether a
  // copy is due.
  bool owns_items_ = false;
  std::vector<OrderBy> keys_;    // rewritten ORDER BY keys
  // In the order the steps produced them until sort_by_origin() has run.
  std::vector<Output> items_;
  std::vector<ProjectionOrderKey> order_by_;
  // Set as soon as a step meets an aggregate, and never cleared.
  bool aggregating_ = false;
};

// Declared ahead because any_pattern() and contains_pattern() call each other.
bool contains_pattern(const ExprE& e);

bool any_pattern(const std::vector<ExprE>& items) {
  return std::any_of(items.begin(), items.end(), contains_pattern);
}

// True if a pattern comprehension, a pattern predicate or an existential subquery occurs at the
// top or in a part the walk enters, as in `size([(n)-->() | 1]) > 0`. The visitor has no catch-all
// arm, so a new expression kind does not compile until it is listed here.
bool contains_pattern(const ExprE& e) {
  return ql::guarded_recursion([&] {
    auto bound = [](const RangeBound& b) {
      // An open end of a slice, as in `xs[1..]`, holds no expression and so no pattern.
      const auto* present = std::get_if<Bound>(&b);
      return present != nullptr && contains_pattern(*present->expr);
    };
    return std::visit(
        ql::Overloaded{
            [](const PatternComprehensionE&) { return true; },
            [](const PatternPredicateE&) { return true; },
            [](const ExistentialSubqueryE&) { return true; },
            [](const StringOpE& x) { return any_pattern(x.operands); },
            [](const ListOpE& x) { return any_pattern(x.operands); },
            [](const ComparisonOpE& x) { return any_pattern(x.operands); },
            [](const BooleanOpE& x) { return any_pattern(x.operands); },
            [](const ArithmeticE& x) { return any_pattern(x.operands); },
            [](const FunctionE& x) { return any_pattern(x.args); },
            [](const AliasE& x) { return contains_pattern(*x.expr); },
            [](const MapE& x) {
              return std::any_of(x.entries.begin(), x.entries.end(),
                                 [](const MapEntry& entry) { return contains_pattern(entry.value); });
            },
            [](const CaseE& x) {
              // Both halves of an arm count: a pattern may stand in the WHEN part or in the THEN
              // part.
              auto arms = [](const std::vector<When>& when) {
                return std::any_of(when.begin(), when.end(), [](const When& arm) {
                  return contains_pattern(arm.predicate_or_value) || contains_pattern(*arm.result);
                });
              };
              return std::visit(ql::Overloaded{
                                    [&](const SCase& c) {
                                      // Only this form has a tested expression after CASE, which
                                      // has to be searched as well as the arms.
                                      return contains_pattern(*c.test) || arms(c.when) || contains_pattern(*c.else_);
                                    },
                                    [&](const GCase& c) { return arms(c.when) || contains_pattern(*c.else_); },
                                },
                                x.form);
            },
            [](const ListComprehensionE& x) {
              // The condition and the transform are optional: `[x IN xs]` has neither, and just
              // its source list is searched.
              return contains_pattern(*x.iterator.expression) || (x.condition && contains_pattern(**x.condition)) ||
                     (x.transform && contains_pattern(**x.transform));
            },
            [&](const GeneralOpE& x) {
              return std::visit(
                  ql::Overloaded{
                      [](const PlusPrime& o) { return contains_pattern(*o.lhs) || contains_pattern(*o.rhs); },
                      [](const PropertyAccess& o) { return contains_pattern(*o.object) || contains_pattern(*o.key); },
                      [](const ListAccess& o) { return contains_pattern(*o.list) || contains_pattern(*o.index); },
                      [&](const ListSlice& o) {
                        return contains_pattern(*o.list) || bound(o.range.start) || bound(o.range.end);
                      },
                      [](const Assign& o) { return contains_pattern(*o.target) || contains_pattern(*o.value); },
                      [](const PlusAssign& o) { return contains_pattern(*o.target) || contains_pattern(*o.value); },
                      [](const AddLabels& o) { return contains_pattern(*o.target); },
                      [](const RemoveLabels& o) { return contains_pattern(*o.target); },
                  },
                  x.op);
            },
            [](const ValueE&) { return false; },
            [](const ListE&) { return false; },
            [](const VarE&) { return false; },
            [](const ParameterE&) { return false; },
            [](const ErrorE&) { return false; },
        },
        e.node);
  });
}

}  // namespace

// Gives other code access to the recursive walk, which is local to this unit.
bool expr_contains_pattern(const ExprE& expr) { return contains_pattern(expr); }

Result<StagedProjection, QueryError> lower_projection_block(const FunctionRegistry& registry,
                                                            const ProjectionClause& clause,
                                                            const ProjectionContext& context) {
  return ProjectionLowering(registry, clause, context).run();
}

Result<StagedProjection, QueryError> lower_with_clause(const FunctionRegistry& registry, const With& with,
                                                       const ProjectionContext& context) {
  // A missing WHERE, SKIP or LIMIT becomes a null pointer, which run() reads as no such part. The
  // pointers lead into `with`, so the clause is used only while `with` is alive.
  const ProjectionClause clause{true,
                                with.exprs,
                                with.distinct,
                                with.where_ ? &with.where_->expr : nullptr,
                                with.order_by,
                                with.skip ? &with.skip->expr : nullptr,
                                with.limit ? &with.limit->expr : nullptr};
  return lower_projection_block(registry, clause, context);
}

Result<StagedProjection, QueryError> lower_return_clause(const FunctionRegistry& registry, const Return& ret,
                                                         const ProjectionContext& context) {
  // RETURN has no WHERE, so that pointer is null. The leading `false` also changes how `*` is
  // expanded, since RETURN names its star columns through return_star_item().
  const ProjectionClause clause{false,
                                ret.exprs,
                                ret.distinct,
                                nullptr,
                                ret.order_by,
                                ret.skip ? &ret.skip->expr : nullptr,
                                ret.limit ? &ret.limit->expr : nullptr};
  return lower_projection_block(registry, clause, context);
}

}  // namespace nuxo::core
