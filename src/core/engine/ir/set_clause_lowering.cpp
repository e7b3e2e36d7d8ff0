/*
 * Lowers SET and REMOVE items to IR set items, and single written values to expressions in the id
 * form. lower_set_clause runs SetClauseLowering over the items in order; right-hand values pass
 * through value to lower_written_value, which lowers by name, checks the variables and then
 * resolves them to slots. Names are looked up as nodes, then relationships, then scalars, while
 * the names in the walks set, variable-length relationship lists, are read from the row by name.
 * collect_set_item_vars goes the other way, from a lowered item back to the names of the graph
 * variables it touches.
 */
#include "core/engine/ir/set_clause_lowering.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/expr_children.h"
#include "core/engine/ir/expr_rewrite.h"
#include "core/engine/ir/set_expr_lowering.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/diagnostics/report_renderer.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"
#include "ql/diagnostics/messages.h"
#include "types/codec/storage_refusals.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

QueryError set_refusal(std::string message) { return QueryError::invalid_query(std::move(message)); }

class SetClauseLowering {
 public:
  SetClauseLowering(const VarScopes& scopes, const NameSet* walks) : scopes_(scopes), walks_(walks) {}

  // Chooses by operator: `=` and `+=` share assign and differ in the replace flag, and the two
  // label operators share labels and differ in the remove flag. An expression that is no general
  // operator, or holds another one, is refused.
  Result<IRSetItemT, QueryError> item(const ExprE& expr) const {
    const auto* general = std::get_if<GeneralOpE>(&expr.node);
    if (general == nullptr) return Err(set_refusal("Unsupported item in SET clause"));
    return std::visit(
        ql::Overloaded{
            [&](const Assign& a) { return assign(*a.target, *a.value, /*replace=*/true); },
            [&](const PlusAssign& a) -> Result<IRSetItemT, QueryError> {
              // `n.x += 1` has to stop here: assign tries the property form first and does not
              // look at replace there, so it would come out as `n.x = 1`.
              if (!std::holds_alternative<VarE>(a.target->node)) {
                return Err(set_refusal("`+=` in SET is only allowed on a variable"));
              }
              return assign(*a.target, *a.value, /*replace=*/false);
            },
            [&](const AddLabels& l) { return labels(expr, *l.target, l.labels, false); },
            [&](const RemoveLabels& l) { return labels(expr, *l.target, l.labels, true); },
            [&](const auto&) -> Result<IRSetItemT, QueryError> {
              return Err(set_refusal("Unsupported item in SET clause"));
            },
        },
        general->op);
  }

 private:
  const VarScopes& scopes_;
  // May be null, which counts as a set with no names.
  const NameSet* walks_;

  // Called once the graph and scalar lookups have failed. A walk name gets its own message, so
  // that a variable the query does bind is not reported as unknown.
  QueryError unknown_set_variable(std::string_view name) const {
    // A relationship list is never written as one entity.
    if (walks_ != nullptr && walks_->contains(name)) {
      return set_refusal("not supported in a write clause: SET on variable-length relationship variable '" +
                         ql::visible_text(name) + "'");
    }
    return set_refusal("Unknown variable '" + std::string(name) + "' in SET");
  }

  // Nodes are asked first, so a name in both maps counts as a node. An empty result does not mean
  // the name is unknown: it may still be a scalar, a path or a walk.
  std::optional<VarKind> graph_kind(std::string_view name) const {
    if (scopes_.nodes.find(name) != scopes_.nodes.end()) return VarKind::Node;
    if (scopes_.rels.find(name) != scopes_.rels.end()) return VarKind::Edge;
    return std::nullopt;
  }
  bool is_scalar(std::string_view name) const { return scopes_.scalars.find(name) != scopes_.scalars.end(); }

  // A SET value in the id form. A bare node or relationship is no value a
  // property can hold.
  Result<IRExprIdT, QueryError> value(const ExprE& expr) const {
    if (const auto* var = std::get_if<VarE>(&expr.node); var != nullptr && graph_kind(var->name)) {
      return Err(set_refusal("Bare graph variable '" + var->name +
                             "' not allowed as scalar SET RHS (use a property or id())"));
    }
    // Catches a path variable standing alone; a path inside a larger expression goes on to the
    // lowering below.
    if (const auto* var = std::get_if<VarE>(&expr.node); var != nullptr && scopes_.paths.contains(var->name)) {
      return Err(set_refusal(ql::msg::invalid_property_type(types::kPathElement)));
    }
    return lower_written_value(expr, scopes_, walks_);
  }

  // The property form is tried first. For `v.age = 1` a graph variable v gives a SetPropertyItem
  // with its kind; a scalar v gives a SetEntityPropertyItem, which has no kind because the scope
  // does not tell what the carried value is. Without a property on the left, the target must be a
  // bare graph variable and the right side a map source.
  Result<IRSetItemT, QueryError> assign(const ExprE& target, const ExprE& rhs, bool replace) const {
    if (auto property = match_var_property(target)) {
      auto& [var, key] = *property;
      std::optional<VarKind> kind = graph_kind(var);
      // Comes before the right side is lowered, so an unknown target is reported ahead of a fault
      // in the value.
      if (!kind && !is_scalar(var)) return Err(unknown_set_variable(var));
      auto lowered = value(rhs);
      if (!lowered) return Err(std::move(lowered).error());
      if (kind) return IRSetItemT(SetPropertyItem{*kind, var, key, std::move(*lowered)});
      return IRSetItemT(SetEntityPropertyItem{var, key, std::move(*lowered)});
    }
    const auto* target_var = std::get_if<VarE>(&target.node);
    if (target_var == nullptr) return Err(set_refusal("Unsupported SET assignment LHS"));
    const std::string& var = target_var->name;
    std::optional<VarKind> kind = graph_kind(var);
    if (!kind) {
      // Whole-map assignment exists only for graph variables; a carried value
      // takes its properties one key at a time.
      if (is_scalar(var)) {
        return Err(set_refusal("SET " + var + (replace ? " = " : " += ") +
                               "needs a node or relationship variable; '" + var +
                               "' is a carried value (set its properties one by one: SET " + var + ".key = value)"));
      }
      return Err(unknown_set_variable(var));
    }
    return map_assign(*kind, var, rhs, replace);
  }

  // Tries the sources in turn. `SET n = {a: 1, b: 2}` gives a SetMapItem with two entries, `SET n
  // += m` with m a node gives a SetFromEntityItem, and the same with m a scalar gives a
  // SetFromRowItem. The replace flag is carried in the item in each case.
  Result<IRSetItemT, QueryError> map_assign(VarKind kind, const std::string& var, const ExprE& rhs,
                                            bool replace) const {
    // Aliases are peeled off so that the tests see the expression beneath; rhs stays untouched for
    // the error text.
    const ExprE* e = &rhs;
    while (const auto* alias = std::get_if<AliasE>(&e->node)) e = &*alias->expr;
    if (const auto* map = std::get_if<MapE>(&e->node)) {
      // An empty literal still gives an item, one without entries. A repeated key gives two
      // entries in source order, as nothing is merged here.
      SetMapItem out{kind, var, replace, {}};
      for (const MapEntry& entry : map->entries) {
        auto lowered = value(entry.value);
        if (!lowered) return Err(std::move(lowered).error());
        out.entries.emplace_back(entry.key, std::move(*lowered));
      }
      return IRSetItemT(std::move(out));
    }
    // properties(s) or s itself, s a node or relationship.
    const VarE* source = std::get_if<VarE>(&e->node);
    // `properties(s)` puts s in source and is from then on matched like a bare s. The name is
    // compared without regard to ASCII case. With DISTINCT, another argument count or an argument
    // that is no variable, source is null.
    if (const auto* call = std::get_if<FunctionE>(&e->node);
        call != nullptr && !call->distinct && call->args.size() == 1 && types::ascii_iequals(call->name, "properties")) {
      source = std::get_if<VarE>(&call->args[0].node);
    }
    if (source != nullptr) {
      if (std::optional<VarKind> source_kind = graph_kind(source->name)) {
        return IRSetItemT(SetFromEntityItem{kind, var, replace, *source_kind, source->name});
      }
    }
    // A map carried in the row: a scalar, or a field of one.
    const bool row_value = (source != nullptr && is_scalar(source->name)) ||
                           [&] {
                             // `SET n = s.x` passes with s a scalar, but not with s a plain graph
                             // variable, whose property is not taken as a map.
                             auto property = match_var_property(*e);
                             return property && is_scalar(property->first);
                           }();
    if (row_value) {
      // Lowers the whole expression and not just source, so for `properties(s)` over a scalar the
      // call stays part of the value.
      auto lowered = value(*e);
      if (!lowered) return Err(std::move(lowered).error());
      return IRSetItemT(SetFromRowItem{kind, var, replace, std::move(*lowered)});
    }
    return Err(set_refusal(
        "SET <var> map assignment currently requires a map literal, properties(<var>), or a graph variable; got " +
        ql::analyzer::cypher_text(rhs)));
  }

  Result<IRSetItemT, QueryError> labels(const ExprE& item, const ExprE& target, const std::vector<std::string>& names,
                                        bool remove) const {
    const auto* var = std::get_if<VarE>(&target.node);
    if (var == nullptr) {
      return Err(set_refusal(remove ? "REMOVE labels needs a variable on the left"
                                    : "SET labels needs a variable on the left"));
    }
    // A graph variable wins over a scalar of the same name. A carried value is accepted without
    // knowing what it holds; a relationship variable is refused, since its kind is known here.
    std::optional<VarKind> kind = graph_kind(var->name);
    if (!kind && is_scalar(var->name)) {
      // Joins the target's text, the clause word and the item's text. The set item keeps this
      // string because it does not hold the expression it came from.
      std::string place = ql::analyzer::cypher_text(target) + (remove ? " in REMOVE " : " in SET ") +
                          ql::analyzer::cypher_text(item);
      return IRSetItemT(SetEntityLabelsItem{var->name, names, remove, std::move(place)});
    }
    if (!kind) return Err(unknown_set_variable(var->name));
    if (*kind != VarKind::Node) return Err(set_refusal("'" + var->name + "' is not a node variable"));
    return IRSetItemT(SetLabelsItem{var->name, names, remove});
  }
};

// Compiles only while each alternative of the reference has a var member. For the path forms that
// number is a path id and not a graph slot, so the kind must be checked before it is used as an
// index.
template <class Ref>
VarSlot set_value_graph_slot(const Ref& ref) {
  return std::visit([](const auto& access) { return access.var; }, ref.node);
}

// Start and end node forms count as Edge because their var is the relationship's slot. The last
// lambda gives no kind for whatever is not listed, path forms included; a new graph form needs its
// own case here, or its variable is left out of the collected names.
std::optional<VarKind> set_value_graph_kind(const GraphRef<VarSlot>& ref) {
  using G = GraphRef<VarSlot>;
  return std::visit(ql::Overloaded{
                        [](const G::NodeId&) -> std::optional<VarKind> { return VarKind::Node; },
                        [](const G::Labels&) -> std::optional<VarKind> { return VarKind::Node; },
                        [](const G::HasLabel&) -> std::optional<VarKind> { return VarKind::Node; },
                        [](const G::Prop& p) -> std::optional<VarKind> { return p.kind; },
                        [](const G::Keys& k) -> std::optional<VarKind> { return k.kind; },
                        [](const G::Properties& p) -> std::optional<VarKind> { return p.kind; },
                        [](const G::KeyValueStrings& k) -> std::optional<VarKind> { return k.kind; },
                        [](const G::EdgeId&) -> std::optional<VarKind> { return VarKind::Edge; },
                        [](const G::StartNodeId&) -> std::optional<VarKind> { return VarKind::Edge; },
                        [](const G::EndNodeId&) -> std::optional<VarKind> { return VarKind::Edge; },
                        [](const G::StartNodeProp&) -> std::optional<VarKind> { return VarKind::Edge; },
                        [](const G::EndNodeProp&) -> std::optional<VarKind> { return VarKind::Edge; },
                        [](const G::EdgeType&) -> std::optional<VarKind> { return VarKind::Edge; },
                        [](const auto&) -> std::optional<VarKind> { return std::nullopt; },
                    },
                    ref.node);
}

// Appends a name for each graph reference found, the node's own before its children's, without
// removing duplicates: `n.x + n.y` adds n twice. The two lists must be in the slot order the
// expression was resolved with.
void set_value_vars(const IRExprIdT& expr, const std::vector<std::string>& node_vars,
                    const std::vector<std::string>& rel_vars, std::vector<std::string>& out) {
  ql::guarded_recursion([&] {
    if (const auto* graph = std::get_if<IRExprIdT::Graph>(&expr.node)) {
      const VarSlot slot = set_value_graph_slot(graph->ref);
      const std::optional<VarKind> kind = set_value_graph_kind(graph->ref);
      // With an empty kind this picks rel_vars, but the test on kind below keeps it from being
      // read.
      const auto& list = kind == VarKind::Node ? node_vars : rel_vars;
      // A slot outside the list, negative ones included, is skipped: with two names in the list,
      // slot 2 adds nothing.
      if (kind && slot >= 0 && static_cast<std::size_t>(slot) < list.size()) {
        out.push_back(list[static_cast<std::size_t>(slot)]);
      }
    }
    for_each_child(expr, [&](const IRExprIdT& child) { set_value_vars(child, node_vars, rel_vars, out); });
  });
}

}  // namespace

// The order of the steps matters: walk names become row reads before the check, and names become
// slots after it, so that a variable the scopes lack is refused by the check before any slot
// lookup.
Result<IRExprIdT, QueryError> lower_written_value(const ExprE& expr, const VarScopes& scopes, const NameSet* walks) {
  const auto classify = [&](std::string_view name) -> std::optional<VarKind> {
    if (scopes.nodes.find(name) != scopes.nodes.end()) return VarKind::Node;
    if (scopes.rels.find(name) != scopes.rels.end()) return VarKind::Edge;
    return std::nullopt;
  };
  auto lowered = lower_set_function_call(expr, classify);
  if (!lowered) return Err(std::move(lowered).error());
  // A walk's list is read by name from the row; the check knows its name.
  NameMap readable = scopes.scalars;
  if (walks != nullptr) {
    for (const VarName& walk : *walks) {
      // A name that is already a scalar or graph variable keeps that meaning and is not turned
      // into a walk read.
      if (scopes.scalars.contains(walk) || classify(walk)) continue;
      *lowered = rewrite_expr_tree(std::move(*lowered), walk);
      readable.emplace(walk, VarSlot{-1});
    }
  }
  const VarScopes checked_scopes{scopes.nodes, scopes.rels, scopes.paths, readable};
  if (auto checked = check_expr_vars(*lowered, checked_scopes); !checked) return Err(std::move(checked).error());
  // Given the caller's scopes and not checked_scopes, so the -1 entries made for the check cannot
  // end up as slots in the result.
  return resolve_vars(*lowered, scopes);
}

namespace {

// Looks for a walk read whole, a row read with no field whose alias is a walk name. Children are
// searched too, so a walk passed to a function counts.
bool reads_walk(const IRExprIdT& expr, const NameSet& walks) {
  return ql::guarded_recursion([&] {
    if (const auto* row = std::get_if<IRExprIdT::RowField>(&expr.node); row && !row->field && walks.contains(row->alias)) {
      return true;
    }
    bool found = false;
    // The loop still runs over the remaining children after a hit, but the short-circuit spares
    // descending into them.
    for_each_child(expr, [&](const IRExprIdT& child) { found = found || reads_walk(child, walks); });
    return found;
  });
}

}  // namespace

// Empty stands for three cases: there are no walks, the lowering failed, or the value reads no
// walk. The error is dropped, so a caller that wants a message needs one from elsewhere, as
// lower_stored_value has from its first attempt.
std::optional<IRExprIdT> lower_value_over_walks(const ExprE& expr, const VarScopes& scopes, const NameSet* walks) {
  if (walks == nullptr || walks->empty()) return std::nullopt;
  auto lowered = lower_written_value(expr, scopes, walks);
  if (!lowered || !reads_walk(*lowered, *walks)) return std::nullopt;
  return std::move(*lowered);
}

// Tries the string-function lowering, then a value over walks, then the general lowering. When the
// general one fails as well, the first error is returned and the later one is dropped.
Result<IRExprIdT, QueryError> lower_stored_value(const ExprE& expr, const DynamicValueScopes& scopes,
                                               const NameSet* walks) {
  auto value = lower_string_function(expr, scopes);
  if (value) return value;
  // DynamicValueScopes is read here for nodes, relationships and scalars, so the later attempts
  // run with no path names in scope.
  const NameMap no_paths;
  const VarScopes var_scopes{scopes.nodes, scopes.rels, no_paths, scopes.scalars};
  if (auto walk_value = lower_value_over_walks(expr, var_scopes, walks)) return std::move(*walk_value);
  // An error of any other sort is final: the general lowering must not get a chance to accept what
  // the first attempt refused for a definite reason.
  if (!msg::is_unsupported_dynamic_expr(value.error().message)) return value;
  auto general = lower_written_value(expr, var_scopes, walks);
  if (!general) return value;
  return general;
}

// All or nothing: the first refusal drops the items lowered so far. On success there is one set
// item for each expression, in clause order.
Result<std::vector<IRSetItemT>, QueryError> lower_set_clause(const std::vector<ExprE>& items,
                                                             const VarScopes& scopes, const NameSet* walks) {
  const SetClauseLowering lowering(scopes, walks);
  std::vector<IRSetItemT> out;
  out.reserve(items.size());
  for (const ExprE& expr : items) {
    auto lowered = lowering.item(expr);
    if (!lowered) return Err(std::move(lowered).error());
    out.push_back(std::move(*lowered));
  }
  return out;
}

// `SET n.x = n.y + m.z` appends n, n and m: the target first, then the value's variables,
// duplicates kept. Items that target a carried value do not add its name, since it is no graph
// variable, though graph variables in an assigned value still count.
void collect_set_item_vars(const IRSetItemT& item, const std::vector<std::string>& node_vars,
                           const std::vector<std::string>& rel_vars, std::vector<std::string>& out) {
  std::visit(ql::Overloaded{
                 [&](const SetPropertyItem& s) {
                   out.push_back(s.var);
                   set_value_vars(s.value, node_vars, rel_vars, out);
                 },
                 [&](const SetEntityPropertyItem& s) { set_value_vars(s.value, node_vars, rel_vars, out); },
                 [&](const SetMapItem& m) {
                   out.push_back(m.var);
                   for (const auto& [key, value] : m.entries) set_value_vars(value, node_vars, rel_vars, out);
                 },
                 [&](const SetFromEntityItem& c) {
                   out.push_back(c.var);
                   out.push_back(c.source);
                 },
                 [&](const SetFromRowItem& r) {
                   out.push_back(r.var);
                   set_value_vars(r.value, node_vars, rel_vars, out);
                 },
                 [&](const SetLabelsItem& l) { out.push_back(l.var); },
                 [](const SetEntityLabelsItem&) {},
             },
             item);
}

}  // namespace nuxo::core
