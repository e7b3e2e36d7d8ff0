#pragma once
// Placeholder IR shapes for expressions, predicates and pattern elements:
// only the parts that the dictionary name walk reads. The lowering stages
// will replace them with the full IR.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/ir/prim_value.h"

namespace nuxo::core {

struct IRExprT;
struct IRPredicateT;
struct IRClauseT;

using IRExprPtr = std::shared_ptr<const IRExprT>;
using IRPredicatePtr = std::shared_ptr<const IRPredicateT>;

struct IRPropertyEntryT {
  std::string key;
  IRExprPtr value;
};

// One element of a pattern inside an expression or predicate.
struct IRPatternElementT {
  enum class Kind : std::uint8_t { Node, Relationship };
  Kind kind = Kind::Node;
  std::vector<std::string> names;  // labels of a node, types of a relationship
  std::vector<IRPropertyEntryT> properties;
};

struct IRVarE {
  std::string name;
};
struct IRConstE {
  PrimV value;
};
// Property access on a variable or on any expression.
struct IRPropertyE {
  IRExprPtr base;
  std::string key;
};
struct IRLabelTestE {
  IRExprPtr base;
  std::string label;
};
// Pattern predicate or pattern count.
struct IRPatternE {
  std::vector<IRPatternElementT> elements;
  IRPredicatePtr where;
};
struct IRExistsE {
  std::vector<IRClauseT> body;
};
// Every other node (operators, function calls, lists, maps, CASE): only its
// operands matter here.
struct IROpE {
  std::vector<IRExprT> operands;
};

struct IRExprT {
  std::variant<IRVarE, IRConstE, IRPropertyE, IRLabelTestE, IRPatternE, IRExistsE, IROpE> node;
};

// Comparison operands.
struct IRPropOperand {
  std::string var;
  std::string key;
};
struct IRRowFieldOperand {
  std::string name;
};
struct IRLabelOperand {
  std::string var;
  std::string label;
};
struct IRConstOperand {};
struct IRBindColOperand {
  std::string column;
};
using IROperandT =
    std::variant<IRPropOperand, IRRowFieldOperand, IRLabelOperand, IRConstOperand, IRBindColOperand, IRExprT>;

struct IRComparisonP {
  IROperandT lhs;
  IROperandT rhs;
};
struct IRExistsPatternT {
  std::vector<IRPatternElementT> elements;
  IRPredicatePtr where_;
};
struct IRExistsSubqueryT {
  std::vector<IRClauseT> body;
};
struct IRAndP {
  std::vector<IRPredicateT> children;
};
struct IROrP {
  std::vector<IRPredicateT> children;
};
struct IRNotP {
  IRPredicatePtr child;
};

struct IRPredicateT {
  std::variant<IRComparisonP, IRExistsPatternT, IRExistsSubqueryT, IRAndP, IROrP, IRNotP> node;
};

// SET item kinds.
struct IRSetPropertyT {
  std::string var;
  std::string key;
  IRExprT value;
};
struct IRAddLabelT {
  std::string var;
  std::string label;
};
struct IRRemoveLabelT {
  std::string var;
  std::string label;
};
struct IRSetMapT {
  std::string var;
  IRExprT map;
};
using IRSetItemT = std::variant<IRSetPropertyT, IRAddLabelT, IRRemoveLabelT, IRSetMapT>;

// One clause of an existential subquery body.
struct IRClauseT {
  std::vector<std::vector<IRPatternElementT>> patterns;
  IRPredicatePtr where;
  std::vector<IRSetItemT> set_items;
  std::vector<IRExprT> expressions;
};

}  // namespace nuxo::core
