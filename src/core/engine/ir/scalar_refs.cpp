#include "core/engine/ir/scalar_refs.h"

#include <unordered_map>
#include <variant>

#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using SlotMap = std::unordered_map<VarSlot, VarSlot>;

void rewrite_expr(IRExprIdT& expr, const SlotMap& slots) {
  ql::guarded_recursion([&] {
    if (auto* var = std::get_if<IRExprIdT::Var>(&expr.node)) {
      if (auto slot = slots.find(var->name); slot != slots.end()) var->name = slot->second;
    }
    for_each_child(expr, [&](IRExprIdT& child) { rewrite_expr(child, slots); });
  });
}

void rewrite_operand(IROperandIdT& operand, const SlotMap& slots) {
  if (auto* e = std::get_if<IROperandIdT::Expr>(&operand.node)) rewrite_expr(e->expr, slots);
}

void rewrite_filter(IRFilterIdT& filter, const SlotMap& slots) {
  using F = IRFilterIdT;
  ql::guarded_recursion([&] {
    std::visit(ql::Overloaded{
                   [&](F::Pred& p) {
                     rewrite_operand(p.predicate.lhs, slots);
                     if (p.predicate.rhs) rewrite_operand(*p.predicate.rhs, slots);
                   },
                   // Graph variables by slot and a WHERE in the name form: no
                   // scalar slot inside.
                   [](F::ExistsPattern&) {},
                   [](F::ExistsSubquery&) {},
                   [&](F::And& a) {
                     for (F& child : a.children) rewrite_filter(child, slots);
                   },
                   [&](F::Or& o) {
                     for (F& child : o.children) rewrite_filter(child, slots);
                   },
                   [&](F::Not& n) { rewrite_filter(*n.child, slots); },
               },
               filter.node);
  });
}

}  // namespace

NameMap scalar_placeholders(const std::vector<std::string>& scalar_vars) {
  NameMap placeholders;
  for (const std::string& name : scalar_vars) {
    if (!name.empty() && !placeholders.contains(name)) {
      placeholders.emplace(name, -static_cast<VarSlot>(placeholders.size()) - 1);
    }
  }
  return placeholders;
}

void rewrite_filter_scalar_refs(IRFilterIdT& filter, const NameMap& placeholders, const NameMap& scalar_slots) {
  SlotMap slots;
  for (const auto& [name, placeholder] : placeholders) {
    if (auto slot = scalar_slots.find(name); slot != scalar_slots.end()) slots.emplace(placeholder, slot->second);
  }
  if (!slots.empty()) rewrite_filter(filter, slots);
}

}  // namespace nuxo::core
