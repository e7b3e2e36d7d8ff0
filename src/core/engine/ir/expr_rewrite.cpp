/*
 * Rewrites and scans expression trees for the lowerings. Rewriting works on the tree itself:
 * rewrite_expr_tree owns its argument and hands back the changed tree, while rewrite_filter_tree
 * changes the caller's filter and uses the same expression walk for its operands. The scan in
 * collect only reads the analysed tree and appends to a list the caller owns, leaving out names
 * found in one of four lookups. Each walk recurses through ql::guarded_recursion because its depth
 * follows the nesting of the query.
 */
#include "core/engine/ir/expr_rewrite.h"

#include <utility>
#include <variant>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

// Whether any Var was rewritten.
bool rewrite_in_place(IRExprT& e, std::string_view name) {
  // `name` must not view a string inside the tree being rewritten, since matching Vars have their
  // names moved out along the way.
  return ql::guarded_recursion([&] {
    if (auto* var = std::get_if<IRExprT::Var>(&e.node)) {
      if (var->name != name) return false;
      // The RowField takes the name before the assignment replaces the Var, so `var` must not be
      // used after this line.
      e = IRExprT::RowField{std::move(var->name), std::nullopt};
      return true;
    }
    // The source is evaluated outside the nested comprehension, so `name` still means the outer
    // iterator there; elsewhere in it the name is the inner iterator and must stay a Var.
    if (auto* inner = std::get_if<IRExprT::ListComprehension>(&e.node); inner && inner->iterator_alias == name) {
      return rewrite_in_place(*inner->source, name);
    }
    bool any = false;
    // The recursive call stands left of ||, so a child is still rewritten after an earlier sibling
    // has set `any`. With the operands swapped, the walk would stop rewriting at the first hit.
    for_each_child(e, [&](IRExprT& child) { any = rewrite_in_place(child, name) || any; });
    return any;
  });
}

// `sets` must point to four lookups, the number that `add` reads.
void collect(const ql::analyzer::ExprE& e, std::vector<std::string>& out, const NameLookup* sets) {
  using namespace ql::analyzer;
  auto add = [&](const std::string& name) {
    for (int i = 0; i < 4; ++i) {
      if (sets[i].contains(name)) return;
    }
    out.push_back(name);
  };
  ql::guarded_recursion([&] {
    // Every expression kind is listed without a catch-all, so a new kind has to be placed here
    // before this compiles. The kinds with empty handlers, such as comparisons and CASE,
    // contribute no names and are not entered.
    std::visit(ql::Overloaded{
                   [&](const ListE& x) {
                     for (const ExprE& item : x.items) collect(item, out, sets);
                   },
                   [&](const ArithmeticE& x) {
                     for (const ExprE& operand : x.operands) collect(operand, out, sets);
                   },
                   [&](const AliasE& x) { collect(*x.expr, out, sets); },
                   [&](const VarE& x) { add(x.name); },
                   [&](const FunctionE& x) {
                     for (const ExprE& arg : x.args) collect(arg, out, sets);
                   },
                   [&](const GeneralOpE& x) {
                     // For n.age the base n is added and the key age is not. A base that is not
                     // itself a variable adds nothing.
                     if (const auto* access = std::get_if<PropertyAccess>(&x.op)) {
                       if (const auto* base = std::get_if<VarE>(&access->object->node)) add(base->name);
                     }
                   },
                   [&](const MapE& x) {
                     for (const MapEntry& entry : x.entries) collect(entry.value, out, sets);
                   },
                   [](const StringOpE&) {},
                   [](const ListOpE&) {},
                   [](const ValueE&) {},
                   [](const ListComprehensionE&) {},
                   [](const PatternComprehensionE&) {},
                   [](const CaseE&) {},
                   [](const ComparisonOpE&) {},
                   [](const BooleanOpE&) {},
                   [](const ParameterE&) {},
                   [](const ErrorE&) {},
                   [](const PatternPredicateE&) {},
                   [](const ExistentialSubqueryE&) {},
               },
               e.node);
  });
}

}  // namespace

IRExprT rewrite_expr_tree(IRExprT expr, std::string_view name) {
  // The flag is dropped because the caller gets the tree back either way.
  rewrite_in_place(expr, name);
  return expr;
}

bool rewrite_filter_tree(IRFilterT& filter, std::string_view name) {
  using F = IRFilterT;
  const auto operand = [&](IROperandT& o) {
    // A bare column is matched first; otherwise an Expr operand is walked in place. The remaining
    // operand kinds are left alone and count as not rewritten.
    if (const auto* column = std::get_if<IROperandT::BindCol>(&o.node); column && column->column == name) {
      o = IROperandT::Expr{IRExprT::RowField{std::string(name), std::nullopt}};
      return true;
    }
    auto* e = std::get_if<IROperandT::Expr>(&o.node);
    return e != nullptr && rewrite_in_place(e->expr, name);
  };
  const auto children = [&](std::vector<F>& list) {
    bool any = false;
    // As in rewrite_in_place, the call comes before || so that each child is visited.
    for (F& child : list) any = rewrite_filter_tree(child, name) || any;
    return any;
  };
  return ql::guarded_recursion([&] {
    return std::visit(ql::Overloaded{
                          [&](F::Pred& p) {
                            // The left result is kept in a variable so that the right side is
                            // rewritten too when the left has already matched. A unary comparison
                            // has no right side and reports the left result alone.
                            const bool lhs = operand(p.predicate.lhs);
                            return (p.predicate.rhs && operand(*p.predicate.rhs)) || lhs;
                          },
                          [&](F::And& a) { return children(a.children); },
                          [&](F::Or& o) { return children(o.children); },
                          [&](F::Not& n) { return rewrite_filter_tree(*n.child, name); },
                          [](auto&) { return false; },
                      },
                      filter.node);
  });
}

void collect_free_scalar_vars(const ql::analyzer::ExprE& expr, std::vector<std::string>& out, NameLookup nodes,
                              NameLookup rels, NameLookup paths, NameLookup bound) {
  // The order does not matter to the result, but the array length must match the loop bound in
  // collect.
  const NameLookup sets[] = {nodes, rels, paths, bound};
  collect(expr, out, sets);
}

ql::analyzer::ExprE fold_arith_expr(ql::analyzer::ExprE expr) {
  if (std::optional<PrimV> value = fold_const_arith(expr)) return ql::analyzer::ValueE{std::move(*value)};
  return expr;
}

}  // namespace nuxo::core
