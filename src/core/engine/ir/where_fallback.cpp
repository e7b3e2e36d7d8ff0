#include "core/engine/ir/where_fallback.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/exists_pattern.h"
#include "core/engine/refusal.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;
using FI = IRFilterIdT;
using OI = IROperandIdT;

std::optional<VarKind> classify(const FallbackScope& scope, std::string_view name) {
  if (scope.node_slots.contains(name)) return VarKind::Node;
  if (scope.edge_slots.contains(name)) return VarKind::Edge;
  return std::nullopt;
}

std::optional<OI> leaf_prop_operand(const qa::ExprE& expr, const FallbackScope& scope) {
  const auto* general = std::get_if<qa::GeneralOpE>(&expr.node);
  if (!general) return std::nullopt;
  const auto* access = std::get_if<qa::PropertyAccess>(&general->op);
  if (!access) return std::nullopt;
  const auto* var = std::get_if<qa::VarE>(&(*access->object).node);
  if (!var) return std::nullopt;
  std::optional<VarKind> kind = classify(scope, var->name);
  auto slot = scope.names.find(var->name);
  if (!kind || slot == scope.names.end()) return std::nullopt;
  const qa::ExprE& key = *access->key;
  if (const auto* name = std::get_if<qa::VarE>(&key.node)) return OI(OI::Prop{*kind, slot->second, name->name});
  if (const auto* literal = std::get_if<qa::ValueE>(&key.node)) {
    if (const auto* text = std::get_if<StringV>(&literal->value)) return OI(OI::Prop{*kind, slot->second, text->value});
  }
  return std::nullopt;
}

const PrimV* leaf_literal_operand(const qa::ExprE& expr) {
  const auto* value = std::get_if<qa::ValueE>(&expr.node);
  return value ? &value->value : nullptr;
}

std::optional<OI> leaf_bindcol_operand(const qa::ExprE& expr, const FallbackScope& scope) {
  const auto* var = std::get_if<qa::VarE>(&expr.node);
  if (!var || scope.names.contains(var->name)) return std::nullopt;
  return OI(OI::BindCol{var->name});
}

FI pred(OI lhs, PropOp op, std::optional<OI> rhs) { return FI::Pred{IRPredicateIdT{std::move(lhs), op, std::move(rhs)}}; }

// Property against a literal; a null literal leaves the right side absent.
FI prop_against_literal(OI prop, PropOp op, const PrimV& literal) {
  if (std::holds_alternative<NullV>(literal)) {
    if (op == PropOp::Eq) return pred(std::move(prop), PropOp::IsNull, std::nullopt);
    if (op == PropOp::Ne) return pred(std::move(prop), PropOp::IsNotNull, std::nullopt);
    return pred(std::move(prop), op, std::nullopt);
  }
  return pred(std::move(prop), op, OI(OI::Const{literal}));
}

Result<FI, QueryError> lower_comparison_leaf(const qa::ExprE& lhs, const qa::ExprE& rhs, PropOp op,
                                            const FallbackScope& scope) {
  std::optional<OI> left = leaf_prop_operand(lhs, scope);
  std::optional<OI> right = leaf_prop_operand(rhs, scope);
  if (left) {
    if (const PrimV* literal = leaf_literal_operand(rhs)) return prop_against_literal(std::move(*left), op, *literal);
  }
  if (right) {
    if (const PrimV* literal = leaf_literal_operand(lhs)) {
      return prop_against_literal(std::move(*right), flip_comparison_op(op), *literal);
    }
  }
  if (left) {
    if (std::optional<OI> bind = leaf_bindcol_operand(rhs, scope)) return pred(std::move(*left), op, std::move(bind));
  }
  if (right) {
    if (std::optional<OI> bind = leaf_bindcol_operand(lhs, scope)) {
      return pred(std::move(*right), flip_comparison_op(op), std::move(bind));
    }
  }
  if (left && right) return pred(std::move(*left), op, std::move(right));
  return Err(refuse(msg::kFallbackComparisonShape));
}

struct StringOpTexts {
  PropOp op;
  std::string_view no_prop;
  std::string_view no_literal;
};

std::optional<StringOpTexts> string_op(qa::BooleanOp op) {
  switch (op) {
    case qa::BooleanOp::In: return StringOpTexts{PropOp::In, msg::kFallbackInNeedsProp, msg::kFallbackInNeedsList};
    case qa::BooleanOp::StartsWith:
      return StringOpTexts{PropOp::StartsWith, msg::kFallbackStartsWithNeedsProp, msg::kFallbackStartsWithNeedsLiteral};
    case qa::BooleanOp::EndsWith:
      return StringOpTexts{PropOp::EndsWith, msg::kFallbackEndsWithNeedsProp, msg::kFallbackEndsWithNeedsLiteral};
    case qa::BooleanOp::Contains:
      return StringOpTexts{PropOp::Contains, msg::kFallbackContainsNeedsProp, msg::kFallbackContainsNeedsLiteral};
    case qa::BooleanOp::And:
    case qa::BooleanOp::Or:
    case qa::BooleanOp::Xor:
    case qa::BooleanOp::Not:
      return std::nullopt;
  }
  return std::nullopt;
}

Result<FI, QueryError> pattern_predicate(const qa::PatternPredicateE& pattern, const FallbackScope& scope) {
  auto slot_of = [&](const std::string& name, VarKind kind) -> Result<VarSlot, QueryError> {
    auto slot = scope.names.find(name);
    if (slot == scope.names.end()) {
      return Err(refuse(kind == VarKind::Node ? msg::pattern_predicate_unknown_node(name)
                                              : msg::pattern_predicate_unknown_edge(name)));
    }
    return slot->second;
  };
  auto out = lower_exists_pattern<VarSlot>(
      pattern.pattern, [&](std::string_view name) { return classify(scope, name); }, slot_of);
  if (!out) return Err(std::move(out).error());
  return FI(FI::ExistsPattern{std::move(out).value()});
}

}  // namespace

PropOp flip_comparison_op(PropOp op) {
  switch (op) {
    case PropOp::Lt: return PropOp::Gt;
    case PropOp::Lte: return PropOp::Gte;
    case PropOp::Gt: return PropOp::Lt;
    case PropOp::Gte: return PropOp::Lte;
    case PropOp::Eq:
    case PropOp::Ne:
    case PropOp::In:
    case PropOp::StartsWith:
    case PropOp::EndsWith:
    case PropOp::Contains:
    case PropOp::IsNull:
    case PropOp::IsNotNull:
    case PropOp::Exists:
    case PropOp::NotExists:
      return op;
  }
  return op;
}

std::optional<PropOp> comparison_prop_op(qa::ComparisonOp op) {
  switch (op) {
    case qa::ComparisonOp::Equals: return PropOp::Eq;
    case qa::ComparisonOp::NotEquals: return PropOp::Ne;
    case qa::ComparisonOp::LessThan: return PropOp::Lt;
    case qa::ComparisonOp::LessThanOrEqual: return PropOp::Lte;
    case qa::ComparisonOp::GreaterThan: return PropOp::Gt;
    case qa::ComparisonOp::GreaterThanOrEqual: return PropOp::Gte;
    case qa::ComparisonOp::IsNull:
    case qa::ComparisonOp::IsNotNull: return std::nullopt;
  }
  return std::nullopt;
}

Result<FI, QueryError> lower_where_leaf(const qa::ExprE& leaf, const FallbackScope& scope) {
  if (const auto* cmp = std::get_if<qa::ComparisonOpE>(&leaf.node)) {
    if (std::optional<PropOp> op = comparison_prop_op(cmp->op)) {
      return lower_comparison_leaf(cmp->operands[0], cmp->operands[1], *op, scope);
    }
    const bool is_null = cmp->op == qa::ComparisonOp::IsNull;
    std::optional<OI> prop = leaf_prop_operand(cmp->operands[0], scope);
    if (!prop) return Err(refuse(is_null ? msg::kFallbackIsNullNeedsProp : msg::kFallbackIsNotNullNeedsProp));
    return pred(std::move(*prop), is_null ? PropOp::IsNull : PropOp::IsNotNull, std::nullopt);
  }
  if (const auto* op = std::get_if<qa::BooleanOpE>(&leaf.node)) {
    if (std::optional<StringOpTexts> texts = string_op(op->op)) {
      std::optional<OI> prop = leaf_prop_operand(op->operands[0], scope);
      if (!prop) return Err(refuse(texts->no_prop));
      const PrimV* literal = leaf_literal_operand(op->operands[1]);
      if (!literal) return Err(refuse(texts->no_literal));
      return pred(std::move(*prop), texts->op, OI(OI::Const{*literal}));
    }
  }
  if (const auto* general = std::get_if<qa::GeneralOpE>(&leaf.node)) {
    if (std::holds_alternative<qa::PropertyAccess>(general->op)) {
      std::optional<OI> prop = leaf_prop_operand(leaf, scope);
      if (!prop) return Err(refuse(msg::kFallbackBareProperty));
      return pred(std::move(*prop), PropOp::Eq, OI(OI::Const{BoolV{true}}));
    }
    if (const auto* labels = std::get_if<qa::AddLabels>(&general->op)) {
      const auto* var = std::get_if<qa::VarE>(&(*labels->target).node);
      std::optional<VarKind> kind = var ? classify(scope, var->name) : std::nullopt;
      auto slot = var ? scope.names.find(var->name) : scope.names.end();
      if (kind != VarKind::Node || slot == scope.names.end() || labels->labels.empty()) {
        return Err(refuse(msg::kFallbackLabelOnNode));
      }
      std::vector<FI> tests;
      for (const std::string& label : labels->labels) {
        tests.push_back(pred(OI(OI::Label{slot->second, label}), PropOp::Eq, OI(OI::Const{BoolV{true}})));
      }
      if (tests.size() == 1) return std::move(tests.front());
      return FI(FI::And{std::move(tests)});
    }
  }
  if (const auto* pattern = std::get_if<qa::PatternPredicateE>(&leaf.node)) return pattern_predicate(*pattern, scope);
  if (const auto* value = std::get_if<qa::ValueE>(&leaf.node)) {
    if (std::holds_alternative<NullV>(value->value) || std::holds_alternative<BoolV>(value->value)) {
      return pred(OI(OI::Const{value->value}), PropOp::Eq, OI(OI::Const{BoolV{true}}));
    }
  }
  return Err(refuse(msg::kFallbackLeafKind));
}

Result<FI, QueryError> lower_where_fallback(const qa::ExprE& expr, const FallbackScope& scope) {
  return ql::guarded_recursion([&]() -> Result<FI, QueryError> {
    const auto* op = std::get_if<qa::BooleanOpE>(&expr.node);
    if (!op) return lower_where_leaf(expr, scope);
    switch (op->op) {
      case qa::BooleanOp::And:
      case qa::BooleanOp::Or: {
        auto lhs = lower_where_fallback(op->operands[0], scope);
        if (!lhs) return lhs;
        auto rhs = lower_where_fallback(op->operands[1], scope);
        if (!rhs) return rhs;
        std::vector<FI> both;
        both.push_back(std::move(lhs).value());
        both.push_back(std::move(rhs).value());
        if (op->op == qa::BooleanOp::And) return FI(FI::And{std::move(both)});
        return FI(FI::Or{std::move(both)});
      }
      case qa::BooleanOp::Xor:
        return Err(refuse(msg::kFallbackXor));
      case qa::BooleanOp::Not: {
        auto inner = lower_where_fallback(op->operands[0], scope);
        if (!inner) return inner;
        return FI(FI::Not{std::move(inner).value()});
      }
      case qa::BooleanOp::In:
      case qa::BooleanOp::StartsWith:
      case qa::BooleanOp::EndsWith:
      case qa::BooleanOp::Contains:
        return lower_where_leaf(expr, scope);
    }
    return lower_where_leaf(expr, scope);
  });
}

}  // namespace nuxo::core
