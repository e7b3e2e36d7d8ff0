/*
 * Prices a single level of an expression tree by the form of its top node, as a table of constants
 * and a dispatch over the node. Operands are not visited, so whoever walks the tree adds these
 * costs along a path and compares the sum with kExpressionDepthBudget. With the 960 of that
 * budget, 73 chained property lookups on a variable cost 73 * 13 + 1 = 950 and fit, while 74 cost
 * 963 and do not.
 */
#include "ql/analyzer/expression_cost.h"

#include <variant>

#include "ql/support/overloaded.h"
#include "ql/syntax/atom.h"

namespace nuxo::ql::analyzer {
namespace {

// Levels of SQL expression one level of each form compiles to, measured
// with the operands that compile deepest (properties and variables rather
// than constants, which fold).
constexpr std::size_t kLeaf = 1;           // a variable, literal or parameter
constexpr std::size_t kBoolean = 1;        // AND, OR, XOR (a chain of one counts once)
constexpr std::size_t kAdd = 1;            // +
constexpr std::size_t kArithmetic = 2;     // - * / % ^
constexpr std::size_t kComparison = 4;     // = <> < > <= >= IN
constexpr std::size_t kStringMatch = 10;   // STARTS WITH, ENDS WITH, CONTAINS
constexpr std::size_t kNot = 1;
constexpr std::size_t kSign = 2;           // unary - and +
constexpr std::size_t kNullTest = 4;       // IS [NOT] NULL
constexpr std::size_t kLabelTest = 4;
constexpr std::size_t kProperty = 13;      // .name
constexpr std::size_t kIndex = 14;         // [index], [from..to]
constexpr std::size_t kCollection = 1;     // list and map literals
constexpr std::size_t kCase = 2;
constexpr std::size_t kFunction = 2;
constexpr std::size_t kSubquery = 20;      // comprehensions, quantifiers, EXISTS

using syntax::InfixOperator;

// The default takes the comparisons and IN. It also takes any operator added to the enum later,
// which would be priced at 4 with no complaint from the compiler, so a new operator needs its own
// case when it compiles deeper.
std::size_t infix_cost(InfixOperator op) {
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
    default:
      return kComparison;
  }
}

// Parentheses add 0 because the expression inside them is a level with its own cost: ((a)) costs
// 1, the same as a. The generic lambda at the end prices every atom not named above it as a leaf,
// so a new atom that holds sub-expressions must be named here or it counts as 1.
std::size_t atom_cost(const syntax::Atom& atom) {
  return std::visit(Overloaded{
                        [](const syntax::Parenthesized&) -> std::size_t { return 0; },
                        [](const syntax::ListLiteral&) -> std::size_t { return kCollection; },
                        [](const syntax::MapLiteral&) -> std::size_t { return kCollection; },
                        [](const syntax::CaseExpression&) -> std::size_t { return kCase; },
                        [](const syntax::ListComprehension&) -> std::size_t { return kSubquery; },
                        [](const Box<syntax::PatternComprehension>&) -> std::size_t { return kSubquery; },
                        [](const syntax::Quantifier&) -> std::size_t { return kSubquery; },
                        [](const syntax::FunctionInvocation&) -> std::size_t { return kFunction; },
                        [](const syntax::ExistentialSubquery&) -> std::size_t { return kSubquery; },
                        [](const auto&) -> std::size_t { return kLeaf; },
                    },
                    atom.node);
}

}  // namespace

// There is no generic lambda here, unlike in atom_cost, so a new alternative of the expression
// node fails to compile until it is given a price.
std::size_t expression_level_cost(const syntax::Expression& expression) {
  return std::visit(Overloaded{
                        [](const syntax::InfixOperation& x) { return infix_cost(x.op); },
                        [](const syntax::PrefixOperation& x) -> std::size_t {
                          // Every prefix operator other than NOT is priced as a sign.
                          return x.op == syntax::PrefixOperator::Not ? kNot : kSign;
                        },
                        [](const syntax::NullTest&) -> std::size_t { return kNullTest; },
                        [](const syntax::Accessor& x) -> std::size_t {
                          return std::holds_alternative<syntax::Accessor::PropertyLookup>(x.form) ? kProperty : kIndex;
                        },
                        [](const syntax::LabelTest&) -> std::size_t { return kLabelTest; },
                        [](const Box<syntax::Atom>& x) { return atom_cost(*x); },
                    },
                    expression.node);
}

}  // namespace nuxo::ql::analyzer
