/*
 * Prices one level of an expression by the form of its node. expression_level_cost dispatches on
 * the node, handing operators to the two operator functions and atoms to atom_cost. Nothing here
 * descends into children or adds costs up, so summing along a path is the caller's work.
 */
#include "ql/syntax/expression_cost.h"

#include <variant>

#include "ql/support/overloaded.h"
#include "ql/syntax/atom.h"

namespace nuxo::ql::syntax {
namespace {

constexpr std::size_t kBoolean = 1;        // AND, OR, XOR
constexpr std::size_t kAdd = 1;            // +
constexpr std::size_t kArithmetic = 2;     // - * / % ^
constexpr std::size_t kComparison = 4;     // = <> < > <= >= IN
// At 10 a level, 96 nested levels come to 960, exactly kExpressionDepthBudget.
constexpr std::size_t kStringMatch = 10;   // STARTS WITH, ENDS WITH, CONTAINS
constexpr std::size_t kNot = 1;
constexpr std::size_t kSign = 2;           // unary - and +

// The generic lambda takes each atom type without an overload of its own, so a new atom type costs
// kLeafCost until it is listed. Parenthesized is 0 for its own level only; the expression inside
// is priced separately.
std::size_t atom_cost(const Atom& atom) {
  return std::visit(Overloaded{
                        [](const Parenthesized&) -> std::size_t { return 0; },
                        [](const ListLiteral&) -> std::size_t { return kCollectionCost; },
                        [](const MapLiteral&) -> std::size_t { return kCollectionCost; },
                        [](const CaseExpression&) -> std::size_t { return kCaseCost; },
                        [](const ListComprehension&) -> std::size_t { return kSubqueryCost; },
                        [](const Box<PatternComprehension>&) -> std::size_t { return kSubqueryCost; },
                        [](const Quantifier&) -> std::size_t { return kSubqueryCost; },
                        [](const FunctionInvocation&) -> std::size_t { return kFunctionCost; },
                        [](const ExistentialSubquery&) -> std::size_t { return kSubqueryCost; },
                        [](const auto&) -> std::size_t { return kLeafCost; },
                    },
                    atom.node);
}

}  // namespace

// Sees a single operator, not its place in a chain: both nodes of a AND b AND c get 1 here, so
// discounting later links is up to the caller.
std::size_t infix_level_cost(InfixOperator op) {
  switch (op) {
    case InfixOperator::Or:
    case InfixOperator::Xor:
    case InfixOperator::And:
      return kBoolean;
    case InfixOperator::Add:
      return kAdd;
    case InfixOperator::StartsWith:
    case InfixOperator::EndsWith:
    case InfixOperator::Contains:
      return kStringMatch;
    case InfixOperator::Subtract:
    case InfixOperator::Multiply:
    case InfixOperator::Divide:
    case InfixOperator::Modulo:
    case InfixOperator::Power:
      return kArithmetic;
    // Equality, ordering and IN land here, as would an enumerator added without its own case.
    default:
      return kComparison;
  }
}

std::size_t prefix_level_cost(PrefixOperator op) { return op == PrefixOperator::Not ? kNot : kSign; }

std::size_t expression_level_cost(const Expression& expression) {
  return std::visit(Overloaded{
                        [](const InfixOperation& x) { return infix_level_cost(x.op); },
                        [](const PrefixOperation& x) { return prefix_level_cost(x.op); },
                        [](const NullTest&) -> std::size_t { return kNullTestCost; },
                        [](const Accessor& x) -> std::size_t {
                          // Index and Slice share one cost. For a.b[0] the path through the bases
                          // is 14 for the index, 13 for the property and 1 for the variable, 28 in
                          // all.
                          return std::holds_alternative<Accessor::PropertyLookup>(x.form) ? kPropertyCost
                                                                                          : kIndexCost;
                        },
                        [](const LabelTest&) -> std::size_t { return kLabelTestCost; },
                        [](const Box<Atom>& x) { return atom_cost(*x); },
                    },
                    expression.node);
}

}  // namespace nuxo::ql::syntax
