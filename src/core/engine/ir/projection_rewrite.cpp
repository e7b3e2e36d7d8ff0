/*
 * Carries filters and expressions over to the names that a projection gives its items. Filters are
 * rebuilt as renamed copies through a map from old to new names. Expressions are matched by text:
 * projection_text_map prints the source of the projected items as keys with their aliases as
 * values, graph_expr_text prints an expression node, and a node whose text is a key becomes a
 * variable named by the alias. The two must print the same thing character for character, or a
 * reference is silently left unreplaced.
 */
#include "core/engine/ir/projection_rewrite.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/alias_rewrite.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using E = IRExprT;
using G = GraphRefT;
using F = IRFilterT;

// One lookup, not a chain: with a to b and b to c in the map, `a` becomes `b`. This lets a map
// swap two names. An unlisted name is returned unchanged.
std::string renamed(const std::string& name, const RenameMap& renames) {
  auto it = renames.find(name);
  return it != renames.end() ? it->second : name;
}

// Both names of a two-name reference through the map.
IRPatternCorrelationT remap_var_pair(const IRPatternCorrelationT& c, const RenameMap& renames) {
  return IRPatternCorrelationT{renamed(c.alias, renames), c.kind, renamed(c.var, renames)};
}

IRFilterT rename_filter(const IRFilterT& filter, const RenameMap& renames) {
  return ql::guarded_recursion([&] {
    return std::visit(
        ql::Overloaded{
            [&](const F::Pred& x) {
              // The right side can be absent, and then stays absent in the copy.
              std::optional<IROperandT> rhs;
              if (x.predicate.rhs) rhs = rename_operand_vars(*x.predicate.rhs, renames);
              return F(F::Pred{
                  IRPredicateT{rename_operand_vars(x.predicate.lhs, renames), x.predicate.op, std::move(rhs)}});
            },
            [&](const F::ExistsPattern& x) {
              // Works on a copy, so the input filter keeps its names; labels, types and property
              // values carry over untouched.
              IRExistsPatternT pattern = x.pattern;
              for (IRPatternElemT& element : pattern.elements) {
                // Node and Edge both have a `correlation` field, so one generic lambda serves
                // both. Elements without a correlation stay as copied.
                std::visit(
                    [&](auto& e) {
                      if (e.correlation) e.correlation = remap_var_pair(*e.correlation, renames);
                    },
                    element.node);
              }
              // The first star opens the optional, the second the box that holds the filter.
              if (pattern.where_) **pattern.where_ = rename_filter(**pattern.where_, renames);
              return F(F::ExistsPattern{std::move(pattern)});
            },
            [&](const F::ExistsSubquery& x) {
              IRExistsSubqueryT subquery = x.subquery;
              // Only the correlations are renamed; the rest of the subquery is copied as it is.
              for (IRPatternCorrelationT& c : subquery.correlations) c = remap_var_pair(c, renames);
              return F(F::ExistsSubquery{std::move(subquery)});
            },
            [&](const F::And& x) {
              std::vector<F> children;
              children.reserve(x.children.size());
              for (const F& child : x.children) children.push_back(rename_filter(child, renames));
              return F(F::And{std::move(children)});
            },
            [&](const F::Or& x) {
              std::vector<F> children;
              children.reserve(x.children.size());
              for (const F& child : x.children) children.push_back(rename_filter(child, renames));
              return F(F::Or{std::move(children)});
            },
            [&](const F::Not& x) { return F(F::Not{rename_filter(*x.child, renames)}); },
        },
        filter.node);
  });
}

// The variable a printed form starts with.
const std::string* printed_var(const E& e) {
  // Must cover the same kinds as graph_expr_text. A kind printed there but answered with null here
  // would be taken for non-local, and a comprehension's own variable could be replaced.
  if (const auto* x = std::get_if<E::Var>(&e.node)) return &x->name;
  if (const auto* x = std::get_if<E::RowField>(&e.node)) return &x->alias;
  if (const auto* x = std::get_if<E::RuntimeNodeRef>(&e.node)) return &x->var;
  if (const auto* x = std::get_if<E::RuntimeEdgeRef>(&e.node)) return &x->var;
  if (const auto* x = std::get_if<E::RuntimePathRef>(&e.node)) return &x->var;
  if (const auto* x = std::get_if<E::Graph>(&e.node)) {
    // Each graph reference has to have a `var` field for this to compile.
    return std::visit([](const auto& ref) { return &ref.var; }, x->ref.node);
  }
  return nullptr;
}

// `locals`: the variables of the comprehensions around `e`, which read
// their element, never an output item of the same name.
void rewrite_aliases_in_place(E& e, const TextMap& texts, std::vector<std::string>& locals) {
  ql::guarded_recursion([&] {
    // A node with a text is compared as a whole and not searched further. With the key "n.age"
    // mapped to "a", n.age becomes the variable a; with only the key "n", n.age stays as it is.
    if (std::optional<std::string> text = graph_expr_text(e)) {
      const std::string* var = printed_var(e);
      const bool local = var != nullptr && std::find(locals.begin(), locals.end(), *var) != locals.end();
      // `var` points into `e` and is no longer valid after this assignment, so the local check has
      // to be finished before it.
      if (auto it = texts.find(*text); it != texts.end() && !local) e = E::Var{it->second};
      return;
    }
    if (auto* c = std::get_if<E::ListComprehension>(&e.node)) {
      // The source is read outside the comprehension, so it is rewritten before the iterator
      // becomes a local: in [x IN x WHERE x > 1] only the second x can be replaced.
      rewrite_aliases_in_place(*c->source, texts, locals);
      locals.push_back(c->iterator_alias);
      if (c->condition) rewrite_aliases_in_place(**c->condition, texts, locals);
      if (c->transform) rewrite_aliases_in_place(**c->transform, texts, locals);
      // Removes just the entry pushed above. An outer comprehension with the same iterator name
      // keeps its own entry, which a set of names would lose.
      locals.pop_back();
      return;
    }
    for_each_child(e, [&](E& child) { rewrite_aliases_in_place(child, texts, locals); });
  });
}

}  // namespace

IRFilterT rewrite_pred_vars(const IRFilterT& filter, const RenameMap& renames) {
  return rename_filter(filter, renames);
}

TextMap projection_text_map(std::span<const ReturnItem> items, std::span<const std::string> node_names,
                            std::span<const std::string> rel_names, const NameMap& path_slots) {
  auto name_at = [](std::span<const std::string> names, VarSlot slot) -> const std::string* {
    // A negative slot is tested before the cast, which would turn it into a huge index. Unnamed
    // and out-of-range slots give null, and `put` then adds no entry.
    if (slot < 0 || static_cast<std::size_t>(slot) >= names.size() || names[slot].empty()) return nullptr;
    return &names[slot];
  };
  auto path_name = [&](VarSlot slot) -> const std::string* {
    // The map goes from name to slot, so the reverse lookup has to scan it.
    for (const auto& [name, index] : path_slots) {
      if (index == slot) return &name;
    }
    return nullptr;
  };
  TextMap texts;
  auto put = [&](const std::string* name, std::string_view before, std::string_view after, const std::string& alias) {
    // The key is built from three parts, such as "id(" + "n" + ")" for id(n). If two items print
    // alike, the later one wins: n AS a, n AS b maps "n" to "b".
    if (name != nullptr) texts.insert_or_assign(std::string(before) + *name + std::string(after), alias);
  };
  for (const ReturnItem& item : items) {
    std::visit(ql::Overloaded{
                   [&](const ReturnItem::Node& x) { put(name_at(node_names, x.var), "", "", x.alias); },
                   [&](const ReturnItem::NodeProperty& x) { put(name_at(node_names, x.var), "", "." + x.key, x.alias); },
                   [&](const ReturnItem::NodeId& x) { put(name_at(node_names, x.var), "id(", ")", x.alias); },
                   [&](const ReturnItem::Edge& x) { put(name_at(rel_names, x.var), "", "", x.alias); },
                   [&](const ReturnItem::EdgeProperty& x) { put(name_at(rel_names, x.var), "", "." + x.key, x.alias); },
                   [&](const ReturnItem::EdgeId& x) { put(name_at(rel_names, x.var), "id(", ")", x.alias); },
                   [&](const ReturnItem::EdgeType& x) { put(name_at(rel_names, x.var), "type(", ")", x.alias); },
                   [&](const ReturnItem::Path& x) { put(path_name(x.var), "", "", x.alias); },
                   [&](const ReturnItem::PathNodes& x) { put(path_name(x.var), "nodes(", ")", x.alias); },
                   [&](const ReturnItem::PathRels& x) { put(path_name(x.var), "relationships(", ")", x.alias); },
                   [&](const ReturnItem::PathLength& x) { put(path_name(x.var), "length(", ")", x.alias); },
                   [&](const ReturnItem::Scalar& x) {
                     // Scalars of any other phase get no entry, so expressions that match them
                     // stay unreplaced.
                     if (x.phase != ScalarPhase::PreAgg) return;
                     if (std::optional<std::string> text = graph_expr_text(x.expr)) {
                       texts.insert_or_assign(std::move(*text), x.alias);
                     }
                   },
                   [](const ReturnItem::Agg&) {},
               },
               item.node);
  }
  return texts;
}

std::optional<std::string> graph_expr_text(const IRExprT& expr) {
  auto graph = [](const G& ref) -> std::string {
    // Node and edge ids share the form id(x), as they do in the text map. Changing a form here
    // means changing the matching `put` call too.
    return std::visit(ql::Overloaded{
                          [](const G::NodeId& r) { return "id(" + r.var + ")"; },
                          [](const G::EdgeId& r) { return "id(" + r.var + ")"; },
                          [](const G::StartNodeId& r) { return "id(startNode(" + r.var + "))"; },
                          [](const G::EndNodeId& r) { return "id(endNode(" + r.var + "))"; },
                          [](const G::StartNodeProp& r) { return "startNode(" + r.var + ")." + r.key; },
                          [](const G::EndNodeProp& r) { return "endNode(" + r.var + ")." + r.key; },
                          [](const G::EdgeType& r) { return "type(" + r.var + ")"; },
                          [](const G::Prop& r) { return r.var + "." + r.key; },
                          [](const G::Labels& r) { return "labels(" + r.var + ")"; },
                          [](const G::HasLabel& r) { return r.var + ":" + r.label; },
                          [](const G::Keys& r) { return "keys(" + r.var + ")"; },
                          [](const G::Properties& r) { return "properties(" + r.var + ")"; },
                          [](const G::KeyValueStrings& r) { return "keyValueStrings(" + r.var + ")"; },
                          [](const G::PathNodes& r) { return "nodes(" + r.var + ")"; },
                          [](const G::PathRels& r) { return "relationships(" + r.var + ")"; },
                          [](const G::PathLength& r) { return "length(" + r.var + ")"; },
                      },
                      ref.node);
  };
  if (const auto* x = std::get_if<E::Var>(&expr.node)) return x->name;
  if (const auto* x = std::get_if<E::RuntimeNodeRef>(&expr.node)) return x->var;
  if (const auto* x = std::get_if<E::RuntimeEdgeRef>(&expr.node)) return x->var;
  if (const auto* x = std::get_if<E::RuntimePathRef>(&expr.node)) return x->var;
  // Without a field the row's alias stands alone, so it matches the same key as a whole variable
  // of that name.
  if (const auto* x = std::get_if<E::RowField>(&expr.node)) return x->field ? x->alias + "." + *x->field : x->alias;
  if (const auto* x = std::get_if<E::Graph>(&expr.node)) return graph(x->ref);
  // No text tells the rewriter to descend into the children, so a compound such as n.age + 1 has
  // its parts replaced one by one.
  return std::nullopt;
}

IRExprT rewrite_filter_aliases(IRExprT expr, const TextMap& texts) {
  std::vector<std::string> locals;
  // `expr` is the function's own value, so it can be changed in place; with an empty map the walk
  // is skipped, as nothing could match.
  if (!texts.empty()) rewrite_aliases_in_place(expr, texts, locals);
  return expr;
}

}  // namespace nuxo::core
