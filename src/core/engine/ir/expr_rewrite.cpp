#include "core/engine/ir/expr_rewrite.h"

#include <utility>
#include <variant>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

void rewrite_in_place(IRExprT& e, std::string_view name) {
  ql::guarded_recursion([&] {
    if (auto* var = std::get_if<IRExprT::Var>(&e.node)) {
      if (var->name == name) e = IRExprT::RowField{std::move(var->name), std::nullopt};
      return;
    }
    if (auto* inner = std::get_if<IRExprT::ListComprehension>(&e.node); inner && inner->iterator_alias == name) {
      rewrite_in_place(*inner->source, name);
      return;
    }
    for_each_child(e, [&](IRExprT& child) { rewrite_in_place(child, name); });
  });
}

void collect(const ql::analyzer::ExprE& e, std::vector<std::string>& out, const NameLookup* sets) {
  using namespace ql::analyzer;
  auto add = [&](const std::string& name) {
    for (int i = 0; i < 4; ++i) {
      if (sets[i].contains(name)) return;
    }
    out.push_back(name);
  };
  ql::guarded_recursion([&] {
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
  rewrite_in_place(expr, name);
  return expr;
}

void collect_free_scalar_vars(const ql::analyzer::ExprE& expr, std::vector<std::string>& out, NameLookup nodes,
                              NameLookup rels, NameLookup paths, NameLookup bound) {
  const NameLookup sets[] = {nodes, rels, paths, bound};
  collect(expr, out, sets);
}

ql::analyzer::ExprE fold_arith_expr(ql::analyzer::ExprE expr) {
  if (std::optional<PrimV> value = fold_const_arith(expr)) return ql::analyzer::ValueE{std::move(*value)};
  return expr;
}

}  // namespace nuxo::core
