/*
 * Walks the expressions inside a lowered filter and replaces numbers in them: scalar placeholders
 * by slots, or path ids by other path ids. One shared walk, for_each_filter_expr, reaches the
 * expressions, and each rewrite passes it a visitor that edits nodes in place. The placeholders
 * have to be made first, since the scalar rewrite matches them to slots by name.
 */
#include "core/engine/ir/scalar_refs.h"

#include <unordered_map>
#include <variant>

#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using SlotMap = std::unordered_map<VarSlot, VarSlot>;

// Each expression of `filter`'s comparisons, `visit` applied to every node.
template <class Visit>
void for_each_filter_expr(IRFilterIdT& filter, const Visit& visit) {
  using F = IRFilterIdT;
  // Takes itself as a parameter because a lambda has no name to recurse by. The node is visited
  // before its children, so the children walked are those it has after the visit.
  const auto expr = [&](auto& self, IRExprIdT& e) -> void {
    ql::guarded_recursion([&] {
      visit(e);
      for_each_child(e, [&](IRExprIdT& child) { self(self, child); });
    });
  };
  const auto operand = [&](IROperandIdT& o) {
    if (auto* e = std::get_if<IROperandIdT::Expr>(&o.node)) expr(expr, e->expr);
  };
  // Guarded apart from the expression walk, since nested AND, OR and NOT recurse here without
  // entering an expression.
  ql::guarded_recursion([&] {
    std::visit(ql::Overloaded{
                   [&](F::Pred& p) {
                     operand(p.predicate.lhs);
                     if (p.predicate.rhs) operand(*p.predicate.rhs);
                   },
                   // Graph variables by slot and a WHERE in the name form: no
                   // scalar slot or path inside.
                   [](F::ExistsPattern&) {},
                   [](F::ExistsSubquery&) {},
                   [&](F::And& a) {
                     for (F& child : a.children) for_each_filter_expr(child, visit);
                   },
                   [&](F::Or& o) {
                     for (F& child : o.children) for_each_filter_expr(child, visit);
                   },
                   [&](F::Not& n) { for_each_filter_expr(*n.child, visit); },
               },
               filter.node);
  });
}

void rewrite_filter(IRFilterIdT& filter, const SlotMap& slots) {
  for_each_filter_expr(filter, [&](IRExprIdT& e) {
    if (auto* var = std::get_if<IRExprIdT::Var>(&e.node)) {
      // A new slot is not looked up again: with -1 to 3 and 3 to 5 in the map, a reference at -1
      // ends at 3.
      if (auto slot = slots.find(var->name); slot != slots.end()) var->name = slot->second;
    }
  });
}

}  // namespace

NameMap scalar_placeholders(const std::vector<std::string>& scalar_vars) {
  NameMap placeholders;
  for (const std::string& name : scalar_vars) {
    if (!name.empty() && !placeholders.contains(name)) {
      // The number comes from the map's size before the insert, so skipped names use none up: a,
      // b, a, c gives -1, -2 and -3.
      placeholders.emplace(name, -static_cast<VarSlot>(placeholders.size()) - 1);
    }
  }
  return placeholders;
}

// Joins the two maps on the name: a at -1 and a at slot 4 turn -1 into 4. A name with no slot
// keeps its placeholder in the filter.
void rewrite_filter_scalar_refs(IRFilterIdT& filter, const NameMap& placeholders, const NameMap& scalar_slots) {
  SlotMap slots;
  for (const auto& [name, placeholder] : placeholders) {
    if (auto slot = scalar_slots.find(name); slot != scalar_slots.end()) slots.emplace(placeholder, slot->second);
  }
  if (!slots.empty()) rewrite_filter(filter, slots);
}

void rewrite_filter_path_refs(IRFilterIdT& filter, const std::unordered_map<VarSlot, VarSlot>& paths) {
  if (paths.empty()) return;
  const auto renumber = [&](VarSlot& path) {
    if (auto to = paths.find(path); to != paths.end()) path = to->second;
  };
  for_each_filter_expr(filter, [&](IRExprIdT& e) {
    // A node holds one alternative, so at most one renumber runs on it and an id is not mapped
    // twice. Ids missing from the map stay as they are.
    if (auto* ref = std::get_if<IRExprIdT::RuntimePathRef>(&e.node)) renumber(ref->var);
    if (auto* graph = std::get_if<IRExprIdT::Graph>(&e.node)) {
      using GI = GraphRef<VarSlot>;
      if (auto* nodes = std::get_if<GI::PathNodes>(&graph->ref.node)) renumber(nodes->var);
      if (auto* rels = std::get_if<GI::PathRels>(&graph->ref.node)) renumber(rels->var);
      if (auto* length = std::get_if<GI::PathLength>(&graph->ref.node)) renumber(length->var);
    }
  });
}

}  // namespace nuxo::core
