/*
 * Splits inline property maps into entries the pattern keeps and entries that become equality
 * tests in the WHERE. filter_operand() decides about each value, take_computed() divides one map
 * and appends its tests to a list shared by the whole clause, and rewrite_match() joins that list
 * into one condition.
 */
#include "core/engine/inline_props_where.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/engine/ir/arith_folding.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// Literals and parameters under arithmetic: constant once the parameters
// are substituted.
bool constant_arith(const qa::ExprE& e) {
  // Operand nesting is as deep as the query writes it, so each level goes through the stack guard.
  return ql::guarded_recursion([&] {
    if (std::holds_alternative<qa::ValueE>(e.node) || std::holds_alternative<qa::ParameterE>(e.node)) return true;
    const auto* arith = std::get_if<qa::ArithmeticE>(&e.node);
    if (arith == nullptr) return false;
    for (const qa::ExprE& operand : arith->operands) {
      if (!constant_arith(operand)) return false;
    }
    return true;
  });
}

// The forms the pattern filter compares with directly: a constant, a
// variable, or v.k of a variable.
bool filter_operand(const qa::ExprE& value) {
  if (std::holds_alternative<qa::VarE>(value.node) || constant_arith(value)) return true;
  // Arithmetic with other operands than literals and parameters still stays if it folds to a
  // constant.
  if (std::holds_alternative<qa::ArithmeticE>(value.node)) return fold_const_arith(value).has_value();
  const auto* general = std::get_if<qa::GeneralOpE>(&value.node);
  const auto* access = general != nullptr ? std::get_if<qa::PropertyAccess>(&general->op) : nullptr;
  // One step from a variable only: v.a passes, but in v.a.b the object is itself an access, so the
  // entry moves.
  if (access == nullptr || !std::holds_alternative<qa::VarE>((*access->object).node)) return false;
  const qa::ExprE& key = *access->key;
  if (std::holds_alternative<qa::VarE>(key.node)) return true;
  const auto* literal = std::get_if<qa::ValueE>(&key.node);
  return literal != nullptr && std::holds_alternative<StringV>(literal->value);
}

// Moves the entries of `properties` that are no filter operand to `moved`
// as var.key = value.
void take_computed(const std::string& var, std::vector<qa::MapEntry>& properties, std::vector<qa::ExprE>& moved) {
  std::vector<qa::MapEntry> kept;
  for (qa::MapEntry& entry : properties) {
    if (filter_operand(entry.value)) {
      kept.push_back(std::move(entry));
      continue;
    }
    qa::ExprE property = qa::GeneralOpE{qa::PropertyAccess{qa::VarE{var}, qa::ValueE{StringV{entry.key}}}};
    // For (n {id: r[1], name: 'x'}) this adds n.id = r[1], and the map keeps name.
    moved.push_back(qa::operation(qa::ComparisonOp::Equals, std::move(property), std::move(entry.value)));
  }
  properties = std::move(kept);
}

void rewrite_match(qa::Match& match) {
  std::vector<qa::ExprE> moved;
  for (qa::Pattern& pattern : match.pattern) {
    for (qa::PatternElement& element : pattern.pattern) {
      if (auto* node = std::get_if<qa::NodePattern>(&element.node)) {
        if (node->var) take_computed(*node->var, node->properties, moved);
      } else if (auto* rel = std::get_if<qa::RelationPattern>(&element.node)) {
        // With a range the variable stands for a list of relationships, so v.k = value would not
        // test each one.
        if (rel->var && !rel->range) take_computed(*rel->var, rel->properties, moved);
      }
    }
  }
  // Leaves an unaffected WHERE as it is, and guarantees that the condition below has a value when
  // it is dereferenced.
  if (moved.empty()) return;
  std::optional<qa::ExprE> where;
  // Joins to the left: tests a, b and c become (a AND b) AND c.
  for (qa::ExprE& test : moved) {
    where = where ? qa::operation(qa::BooleanOp::And, std::move(*where), std::move(test)) : std::move(test);
  }
  if (match.where_) where = qa::operation(qa::BooleanOp::And, std::move(*where), std::move(match.where_->expr));
  match.where_ = qa::Where{std::move(*where)};
}

}  // namespace

std::vector<qa::Clause> computed_inline_props_to_where(std::vector<qa::Clause> clauses) {
  for (qa::Clause& clause : clauses) {
    if (auto* match = std::get_if<qa::Match>(&clause.node)) {
      rewrite_match(*match);
    } else if (auto* optional = std::get_if<qa::OptionalMatch>(&clause.node)) {
      rewrite_match(optional->match_);
    }
  }
  return clauses;
}

}  // namespace nuxo::core
