/*
 * Builds operator nodes bottom-up from finished operands and reads the span of any node. The fold
 * functions take operands by value and box them into the new node, which owns them and keeps
 * copies of their spans.
 */
#include "ql/syntax/expression.h"

#include <utility>

#include "ql/syntax/atom.h"

namespace nuxo::ql::syntax {

TokenRange expr_span(const Expression& e) {
  struct SpanOf {
    TokenRange operator()(const InfixOperation& n) const { return n.span; }
    TokenRange operator()(const PrefixOperation& n) const { return n.span; }
    TokenRange operator()(const NullTest& n) const { return n.span; }
    TokenRange operator()(const Accessor& n) const { return n.span; }
    TokenRange operator()(const LabelTest& n) const { return n.span; }
    TokenRange operator()(const Box<Atom>& n) const { return n->span; }
  };
  return std::visit(SpanOf{}, e.node);
}

Expression atom_expression(Atom atom) { return Expression{box(std::move(atom))}; }

Expression fold_infix_operation(Expression left, InfixOperator op, TokenRange operator_span, Expression right) {
  // Both spans are read before the operands are boxed, because the moves leave left and right
  // without usable nodes.
  TokenRange left_span = expr_span(left);
  TokenRange right_span = expr_span(right);
  return Expression{InfixOperation{
      .left = box(std::move(left)),
      .right = box(std::move(right)),
      .span = span_union(left_span, right_span),
      .operator_span = operator_span,
      .left_span = left_span,
      .right_span = right_span,
      .op = op,
  }};
}

Expression fold_prefix_operators(std::span<const PrefixItem> items, Expression operand) {
  // Runs from the last item to the first, so the operator nearest the operand binds first: NOT - x
  // becomes Minus over x, then Not over that.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    TokenRange operand_span = expr_span(operand);
    operand = Expression{PrefixOperation{
        .operand = box(std::move(operand)),
        .span = span_union(it->span, operand_span),
        .operator_span = it->span,
        .operand_span = operand_span,
        .op = it->op,
    }};
  }
  return operand;
}

}  // namespace nuxo::ql::syntax
