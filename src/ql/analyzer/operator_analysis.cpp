/*
 * Infers the kind of operator expressions, folds their value where the operands are known, and
 * builds the analysed expression. The entry points at the end analyse the operands through
 * `analyze_expression` and pass them to a result function, which checks them first and then moves
 * their expressions into the new node. Findings about an operand go to the context and do not stop
 * the analysis; a failure returned by an operand's own analysis does. A folded value is kept in
 * the kind, while the expression normally still holds the operation. Chained comparisons take a
 * separate path that analyses each operand once.
 */
#include "ql/analyzer/operator_analysis.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ql/analyzer/arithmetic_operands.h"
#include "ql/analyzer/boolean_operand.h"
#include "ql/analyzer/certain_kind.h"
#include "ql/analyzer/column_name.h"
#include "ql/analyzer/constant_folding.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {
namespace {

using syntax::InfixOperator;
using Integer = AtomicKind::Integer;
using Real = AtomicKind::Real;
using String = AtomicKind::String;
using Bool = AtomicKind::Bool;
using Null = AtomicKind::Null;

// 2^63, one more than the largest std::int64_t, hence held unsigned.
constexpr std::uint64_t kSmallestMagnitude = std::uint64_t{1} << 63;

// Rests on the declaration order of InfixOperator: the six comparisons have to stay together, with
// Equal first and GreaterOrEqual last.
bool is_comparison(InfixOperator op) { return op >= InfixOperator::Equal && op <= InfixOperator::GreaterOrEqual; }

bool is_dyn(const InferredType& kind) { return holds<InferredType::Dyn>(kind); }

// Null has no `value` member and counts as not known here. Callers that treat null as a known
// case, such as `equality` and `null_test_result`, test for it beforehand.
bool has_known_value(const InferredType& kind) {
  const auto* atomic = std::get_if<InferredType::Atomic>(&kind.kind);
  if (atomic == nullptr) return false;
  return std::visit(Overloaded{
                        [](const Null&) { return false; },
                        [](const auto& a) { return a.value.has_value(); },
                    },
                    atomic->kind.kind);
}

// The expected kinds of equality against anything but its own kind.
std::vector<InferredType> comparable_kinds() {
  return {{InferredType::Node{}}, {InferredType::Edge{}}, InferredType::integer(), InferredType::real(),
          InferredType::string(), InferredType::boolean()};
}
// Leaves out booleans, nodes and relationships, which `comparable_kinds` has: they can be equal
// but have no order.
std::vector<InferredType> orderable_kinds() {
  return {InferredType::integer(), InferredType::real(), InferredType::string()};
}

// The kind rules of one operation: `at` is the operation's context, which
// every finding about its operands carries.
class KindRules {
 public:
  KindRules(AnalysisContext& context, const ExpressionContext& at) : context_(context), at_(at) {}

  // Passes two places on: the operation that expected something else, and the operand that did not
  // fit.
  void mismatch(std::vector<InferredType> expected, const ExpressionAnalysis& operand) {
    report_type_mismatch(context_, std::move(expected), operand.kind, at_, operand.context);
  }

  // OR, XOR, AND.
  std::optional<bool> logical(InfixOperator op, const ExpressionAnalysis& lhs, const ExpressionAnalysis& rhs) {
    // Looks at the left operand first and returns at its mismatch, so at most one mismatch comes
    // from a call. Dyn passes on either side.
    const auto* l = atomic_if<Bool>(lhs.kind);
    const auto* r = atomic_if<Bool>(rhs.kind);
    if (l == nullptr && !is_dyn(lhs.kind)) {
      mismatch({InferredType::boolean()}, lhs);
      return std::nullopt;
    }
    if (r == nullptr && !is_dyn(rhs.kind)) {
      mismatch({InferredType::boolean()}, rhs);
      return std::nullopt;
    }
    // Both values are needed, even where one would decide: false AND x stays unknown when x is.
    if (l == nullptr || r == nullptr || !l->value || !r->value) return std::nullopt;
    const bool a = *l->value;
    const bool b = *r->value;
    // Callers pass one of the three logical operators, so what is neither Or nor Xor is And.
    return op == InfixOperator::Or ? (a || b) : op == InfixOperator::Xor ? (a != b) : (a && b);
  }

  // = (and, negated, <>). Equality with null folds as identity: a known
  // value is not null, and null is null.
  std::optional<bool> equality(const ExpressionAnalysis& lhs, const ExpressionAnalysis& rhs) {
    // The left operand picks the rule. When it is an integer, real, string or boolean, `same_kind`
    // does the rest, with the left kind as the one expected on the right.
    const InferredType& l = lhs.kind;
    const InferredType& r = rhs.kind;
    if (atomic_if<Integer>(l)) return same_kind<Integer>(lhs, rhs, InferredType::integer());
    if (atomic_if<Real>(l)) return same_kind<Real>(lhs, rhs, InferredType::real());
    if (atomic_if<String>(l)) return same_kind<String>(lhs, rhs, InferredType::string());
    if (atomic_if<Bool>(l)) return same_kind<Bool>(lhs, rhs, InferredType::boolean());
    // null = null folds to true and null = 5 to false. Against a value not known at analysis time
    // the result stays open, and no mismatch is recorded for a null on the left.
    if (atomic_if<Null>(l)) {
      if (atomic_if<Null>(r)) return true;
      if (has_known_value(r)) return false;
      return std::nullopt;
    }
    if (holds<InferredType::Node>(l) || holds<InferredType::Edge>(l)) {
      if (l.kind.index() != r.kind.index() && !atomic_if<Null>(r)) mismatch({l}, rhs);
      return std::nullopt;
    }
    if (is_dyn(l)) {
      if (!is_atomic(r) && !is_dyn(r)) mismatch(comparable_kinds(), rhs);
      return std::nullopt;
    }
    // Reached by left operands such as lists, maps and paths. The finding is about the left one,
    // and the right is not examined.
    mismatch(comparable_kinds(), lhs);
    return std::nullopt;
  }

  // <, >, <=, >=. Strings compare byte by byte, a proper prefix first.
  std::optional<bool> ordering(InfixOperator op, const ExpressionAnalysis& lhs, const ExpressionAnalysis& rhs) {
    const InferredType& l = lhs.kind;
    const InferredType& r = rhs.kind;
    // As in `equality`, the left kind decides what the right must be; `ordered` checks that and
    // folds the value.
    if (atomic_if<Integer>(l)) return ordered<Integer>(op, lhs, rhs, InferredType::integer());
    if (atomic_if<Real>(l)) return ordered<Real>(op, lhs, rhs, InferredType::real());
    if (atomic_if<String>(l)) return ordered<String>(op, lhs, rhs, InferredType::string());
    if (is_dyn(l)) {
      if (!atomic_if<Integer>(r) && !atomic_if<Real>(r) && !atomic_if<String>(r) && !is_dyn(r)) {
        mismatch(orderable_kinds(), rhs);
      }
      return std::nullopt;
    }
    // Booleans, nodes and a literal null on the left end here, as none of them has an order.
    mismatch(orderable_kinds(), lhs);
    return std::nullopt;
  }

  // STARTS WITH, ENDS WITH, CONTAINS.
  std::optional<bool> string_predicate(InfixOperator op, const ExpressionAnalysis& lhs,
                                       const ExpressionAnalysis& rhs) {
    const auto* l = atomic_if<String>(lhs.kind);
    const auto* r = atomic_if<String>(rhs.kind);
    if (l == nullptr && !is_dyn(lhs.kind)) {
      mismatch({InferredType::string()}, lhs);
      return std::nullopt;
    }
    if (r == nullptr && !is_dyn(rhs.kind)) {
      mismatch({InferredType::string()}, rhs);
      return std::nullopt;
    }
    // A Dyn operand is accepted but carries no text to test, so the predicate cannot be folded.
    if (l == nullptr || r == nullptr || !l->value || !r->value) return std::nullopt;
    const std::string& a = *l->value;
    const std::string& b = *r->value;
    // Both texts are known: 'abc' STARTS WITH 'ab' folds to true, 'abc' ENDS WITH 'ab' to false.
    // The default stands for CONTAINS, the one other operator passed in.
    switch (op) {
      case InfixOperator::StartsWith: return a.starts_with(b);
      case InfixOperator::EndsWith: return a.ends_with(b);
      default: return a.find(b) != std::string::npos;
    }
  }

  // The value of one comparison link; unknown after any mismatch.
  std::optional<bool> comparison(InfixOperator op, const ExpressionAnalysis& lhs, const ExpressionAnalysis& rhs) {
    switch (op) {
      case InfixOperator::Equal: return equality(lhs, rhs);
      case InfixOperator::NotEqual: {
        auto equal = equality(lhs, rhs);
        // An unknown equality stays unknown when negated; 1 <> 2 negates a known false into true.
        if (!equal) return std::nullopt;
        return !*equal;
      }
      default: return ordering(op, lhs, rhs);
    }
  }

 private:
  // The caller has already found the left operand to be of kind A, so `l` is not null and is used
  // without a test.
  template <class A>
  std::optional<bool> same_kind(const ExpressionAnalysis& lhs, const ExpressionAnalysis& rhs, InferredType expected) {
    const auto* l = atomic_if<A>(lhs.kind);
    if (const auto* r = atomic_if<A>(rhs.kind)) {
      if (!l->value || !r->value) return std::nullopt;
      return *l->value == *r->value;
    }
    // A known value is not null, so 5 = null folds to false. If the left is an integer of unknown
    // value the answer is left open. Either way null on the right is no mismatch.
    if (atomic_if<Null>(rhs.kind)) {
      if (l->value) return false;
      return std::nullopt;
    }
    if (!is_dyn(rhs.kind)) mismatch({std::move(expected)}, rhs);
    return std::nullopt;
  }

  // Also needs a left operand of kind A. Unlike `same_kind` it has no case for null: a right
  // operand that is neither of kind A nor Dyn is a mismatch.
  template <class A>
  std::optional<bool> ordered(InfixOperator op, const ExpressionAnalysis& lhs, const ExpressionAnalysis& rhs,
                              InferredType expected) {
    const auto* l = atomic_if<A>(lhs.kind);
    const auto* r = atomic_if<A>(rhs.kind);
    if (r == nullptr) {
      if (!is_dyn(rhs.kind)) mismatch({std::move(expected)}, rhs);
      return std::nullopt;
    }
    if (!l->value || !r->value) return std::nullopt;
    const auto& a = *l->value;
    const auto& b = *r->value;
    // `comparison` takes out = and <> before this, so the default can only be >=.
    switch (op) {
      case InfixOperator::LessThan: return a < b;
      case InfixOperator::GreaterThan: return a > b;
      case InfixOperator::LessOrEqual: return a <= b;
      default: return a >= b;
    }
  }

  AnalysisContext& context_;
  // Held by reference: the context given to the constructor must outlive the rules. Callers use a
  // local, or a temporary within a single statement.
  const ExpressionContext& at_;
};

// Expects an operator for which `is_comparison` holds; the default would turn any other into >=.
ComparisonOp comparison_op(InfixOperator op) {
  switch (op) {
    case InfixOperator::Equal: return ComparisonOp::Equals;
    case InfixOperator::NotEqual: return ComparisonOp::NotEquals;
    case InfixOperator::LessThan: return ComparisonOp::LessThan;
    case InfixOperator::GreaterThan: return ComparisonOp::GreaterThan;
    case InfixOperator::LessOrEqual: return ComparisonOp::LessThanOrEqual;
    default: return ComparisonOp::GreaterThanOrEqual;
  }
}

// A literal number, text, boolean or map: never a list, never null.
bool is_non_list_literal(const ExpressionAnalysis& operand) {
  // Goes by the construct as written, not just the kind, so a variable with a known value is not
  // taken for a literal.
  switch (operand.context.construct) {
    case Construct::MapLiteral: return true;
    case Construct::Literal:
    // -5 is a prefix operation and not a literal, so both share the test for a known value. An
    // operand without one, such as -x, is left to `is_certainly_no_list`.
    case Construct::PrefixOperation: {
      const auto* atomic = std::get_if<InferredType::Atomic>(&operand.kind.kind);
      if (atomic == nullptr) return false;
      return std::visit(Overloaded{
                            [](const AtomicKind::Null&) { return false; },
                            [](const auto& known) { return known.value.has_value(); },
                        },
                        atomic->kind.kind);
    }
    default: return false;
  }
}

// Whatever is certainly no list (literals are told apart by
// is_non_list_literal, which names them as written).
bool is_certainly_no_list(const AnalysisContext& context, const ExpressionAnalysis& operand) {
  // An Unknown operand may still turn out to be a list, and a Pattern is let through as well, so
  // neither is reported.
  const CertainKind kind = certain_kind(context, operand);
  return kind != CertainKind::Unknown && kind != CertainKind::List && kind != CertainKind::Pattern;
}

// An operand of AND, OR, XOR or NOT that is no boolean: a literal or an
// operation by its form, anything else by its certain kind.
void refuse_non_boolean(AnalysisContext& context, std::string_view word, const ExpressionAnalysis& operand,
                        const syntax::Expression& parsed) {
  using enum CertainKind;
  // When this has dealt with the operand, the check by kind is skipped, so the same operand is not
  // refused twice. It reads `operand.expr`, so it must run before that expression is moved into a
  // new node.
  if (refuse_non_boolean_operand(context, word, operand.expr, parsed)) return;
  (void)refuse_operand_kind(context, operand, parsed, word, "boolean operands",
                            {Node, Relationship, Path, Date, LocalTime, Time, LocalDateTime, DateTime, Duration});
}

// The kind and expression of a binary operation that is not a chain of
// comparisons, from its analysed operands. Kept out of the frames that
// recurse into the operands, which deep expressions stack by the thousand.
[[gnu::noinline]] ExpressionAnalysis binary_result(AnalysisContext& context, const syntax::InfixOperation& operation,
                                                   ExpressionAnalysis& lhs, ExpressionAnalysis& rhs) {
  // Lives in this frame because `rules` keeps a reference to it.
  const ExpressionContext at{Construct::InfixOperation, operation.span};
  KindRules rules(context, at);

  auto boolean = [&](std::optional<bool> value, ExprE expr) {
    return ExpressionAnalysis{InferredType::boolean(value), at, std::move(expr)};
  };
  auto logical = [&](BooleanOp op, std::string_view word) {
    // Both operands are refused separately, so 1 AND 'a' has each side examined here, although
    // `rules.logical` stops at the first mismatch.
    refuse_non_boolean(context, word, lhs, *operation.left);
    refuse_non_boolean(context, word, rhs, *operation.right);
    auto value = rules.logical(operation.op, lhs, rhs);
    // The operands' expressions are moved out here, which is why all checks stand above this line.
    // The helpers below follow the same order.
    return boolean(value, analyzer::operation(op, std::move(lhs.expr), std::move(rhs.expr)));
  };
  auto string_predicate = [&](BooleanOp op) {
    auto value = rules.string_predicate(operation.op, lhs, rhs);
    return boolean(value, analyzer::operation(op, std::move(lhs.expr), std::move(rhs.expr)));
  };
  auto arithmetic = [&](ArithmeticOp op) {
    // The refusal and the kind rule are separate passes over the same operands; both have to see
    // them whole, before the expressions are moved.
    refuse_arithmetic_operands(context, op, lhs, *operation.left, rhs, *operation.right);
    InferredType kind = analyze_arithmetic(context, op, lhs, rhs, at);
    return ExpressionAnalysis{std::move(kind), at, analyzer::operation(op, std::move(lhs.expr), std::move(rhs.expr))};
  };

  switch (operation.op) {
    case InfixOperator::Or: return logical(BooleanOp::Or, "OR");
    case InfixOperator::Xor: return logical(BooleanOp::Xor, "XOR");
    case InfixOperator::And: return logical(BooleanOp::And, "AND");
    case InfixOperator::Equal:
    case InfixOperator::NotEqual:
    case InfixOperator::LessThan:
    case InfixOperator::GreaterThan:
    case InfixOperator::LessOrEqual:
    case InfixOperator::GreaterOrEqual: {
      // Deals with a single comparison. A chain such as a < b < c is sent to
      // `analyze_comparison_chain` before it gets here.
      auto value = rules.comparison(operation.op, lhs, rhs);
      return boolean(value,
                     analyzer::operation(comparison_op(operation.op), std::move(lhs.expr), std::move(rhs.expr)));
    }
    case InfixOperator::StartsWith: return string_predicate(BooleanOp::StartsWith);
    case InfixOperator::EndsWith: return string_predicate(BooleanOp::EndsWith);
    case InfixOperator::Contains: return string_predicate(BooleanOp::Contains);
    case InfixOperator::In:
      // Just the right operand is checked. In x IN 5 the literal test catches the 5; an operand
      // that is no literal is caught by its certain kind. The finding quotes the operand as it was
      // written.
      if (is_non_list_literal(rhs) || is_certainly_no_list(context, rhs)) {
        context.errors.push_back(
            {SemanticError::InOverNonList{quoted_parsed_expr(*operation.right), syntax::expr_span(*operation.right)}});
      }
      // Membership is never folded, so the value is unknown even for literal operands.
      return boolean(std::nullopt, analyzer::operation(BooleanOp::In, std::move(lhs.expr), std::move(rhs.expr)));
    case InfixOperator::Add: return arithmetic(ArithmeticOp::Plus);
    case InfixOperator::Subtract: return arithmetic(ArithmeticOp::Minus);
    case InfixOperator::Multiply: return arithmetic(ArithmeticOp::Mul);
    case InfixOperator::Divide: return arithmetic(ArithmeticOp::Div);
    case InfixOperator::Modulo: return arithmetic(ArithmeticOp::Mod);
    case InfixOperator::Power: return arithmetic(ArithmeticOp::Pow);
  }
  return boolean(std::nullopt, ValueE{NullV{}});  // unreachable: every operator is handled above
}

AnalysisResult<ExpressionAnalysis> analyze_binary(AnalysisContext& context, const syntax::InfixOperation& operation) {
  auto lhs = analyze_expression(context, *operation.left);
  // A failing left operand ends the analysis before the right one is visited, so findings of the
  // right are not gathered in that case.
  if (!lhs) return lhs;
  auto rhs = analyze_expression(context, *operation.right);
  if (!rhs) return rhs;
  // Passed by reference: the operands stay in this frame and `binary_result` empties their
  // expressions.
  return binary_result(context, operation, *lhs, *rhs);
}

// The links of a comparison chain, innermost (leftmost) first: a < b <= c
// parses as (a < b) <= c and gives the links a < b and b <= c. A
// parenthesised comparison is an atom and ends the chain.
std::vector<const syntax::InfixOperation*> flatten_comparison_chain(const syntax::InfixOperation& outermost) {
  // Starts with the outermost link, so the result has at least one element, and walks down the
  // left operands. Right operands are not followed.
  std::vector<const syntax::InfixOperation*> links{&outermost};
  for (;;) {
    const auto* left = std::get_if<syntax::InfixOperation>(&links.back()->left->node);
    if (left == nullptr || !is_comparison(left->op)) break;
    links.push_back(left);
  }
  // The walk collects the links from right to left; the reverse iterators turn them into reading
  // order.
  return {links.rbegin(), links.rend()};
}

// a op1 b op2 c ...: each operand analysed once, each link's kind rule
// applied, and the links joined with AND (nesting to the left), the inner
// operands copied into both links that use them.
AnalysisResult<ExpressionAnalysis> analyze_comparison_chain(AnalysisContext& context,
                                                            const std::vector<const syntax::InfixOperation*>& links) {
  // n links have n + 1 operands: the left of the first link, then the right of each. For a < b <=
  // c that is a, b and c, so operands i and i + 1 belong to link i. Taking the left of each later
  // link would analyse the inner comparisons again.
  std::vector<ExpressionAnalysis> operands;
  operands.reserve(links.size() + 1);
  for (std::size_t i = 0; i <= links.size(); ++i) {
    const syntax::Expression& e = i == 0 ? *links[0]->left : *links[i - 1]->right;
    auto operand = analyze_expression(context, e);
    if (!operand) return operand;
    operands.push_back(std::move(*operand));
  }

  // Starts as true and is lowered by the links: 1 < 2 < 2 goes from true to true to false. One
  // unknown link empties it for good, since the test below needs a value to change; an earlier
  // false is then lost as well.
  std::optional<bool> value = true;
  std::optional<ExprE> expr;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const ExpressionContext at{Construct::InfixOperation, links[i]->span};
    // Reads the kinds and contexts of the operands, not their expressions, so it does not matter
    // that some expressions have been moved by then.
    auto link = KindRules(context, at).comparison(links[i]->op, operands[i], operands[i + 1]);
    if (!link) {
      value.reset();
    } else if (value && !*link) {
      value = false;
    }
    // Operand i was copied into the previous link; this is its last use.
    ExprE lhs = std::move(operands[i].expr);
    // The next link needs this operand again as its left side, so it is copied; the last one has
    // no next link and is moved. In a < b <= c, b is the one copied.
    ExprE rhs = i + 1 == links.size() ? std::move(operands[i + 1].expr) : ExprE(operands[i + 1].expr);
    ExprE comparison = operation(comparison_op(links[i]->op), std::move(lhs), std::move(rhs));
    // Three links give ((l1 AND l2) AND l3). The first link finds `expr` empty and becomes the
    // start of the chain.
    expr = expr ? operation(BooleanOp::And, std::move(*expr), std::move(comparison)) : std::move(comparison);
  }
  // The last link is the outermost operation, so its span covers the whole chain.
  return ExpressionAnalysis{InferredType::boolean(value), {Construct::InfixOperation, links.back()->span},
                            std::move(*expr)};
}

// -9223372036854775808 written as such: the one literal that only exists
// negated.
bool is_smallest_integer_literal(const syntax::Expression& operand) {
  // Unwraps the operand step by step, expression to atom to literal to integer, and gives up with
  // false where a step has another form.
  const auto* atom = std::get_if<Box<syntax::Atom>>(&operand.node);
  if (atom == nullptr) return false;
  const auto* literal = std::get_if<syntax::Literal>(&(*atom)->node);
  if (literal == nullptr) return false;
  const auto* integer = std::get_if<syntax::IntegerLiteral>(&literal->value);
  return integer != nullptr && integer->value == kSmallestMagnitude;
}

// Takes the operand by value, so it may change the expression in place, as the minus case does.
[[gnu::noinline]] AnalysisResult<ExpressionAnalysis> prefix_result(AnalysisContext& context,
                                                                  const syntax::PrefixOperation& operation,
                                                                  ExpressionAnalysis operand) {
  const ExpressionContext at{Construct::PrefixOperation, operation.span};
  switch (operation.op) {
    case syntax::PrefixOperator::Not: {
      // Runs before the operand's expression is moved into the Not node. The mismatch further down
      // is a separate finding that goes by the inferred kind.
      refuse_non_boolean(context, "NOT", operand, *operation.operand);
      std::optional<bool> value;
      if (const auto* b = atomic_if<Bool>(operand.kind)) {
        if (b->value) value = !*b->value;
      } else if (!is_dyn(operand.kind)) {
        KindRules(context, at).mismatch({InferredType::boolean()}, operand);
      }
      return ExpressionAnalysis{InferredType::boolean(value), at,
                                analyzer::operation(BooleanOp::Not, std::move(operand.expr))};
    }
    case syntax::PrefixOperator::Plus: {
      InferredType kind = operand.kind;
      if (!atomic_if<Integer>(kind) && !atomic_if<Real>(kind) && !is_dyn(kind)) {
        KindRules(context, at).mismatch({InferredType::real(), InferredType::integer()}, operand);
        // After a mismatch the kind becomes Dyn, which the outer operators accept, so an
        // unsuitable operand is less likely to be reported again further out.
        kind = InferredType::dyn();
      }
      // The plus leaves no node behind: +x gives the expression of x with the span of the prefix
      // operation.
      return ExpressionAnalysis{std::move(kind), at, std::move(operand.expr)};
    }
    case syntax::PrefixOperator::Minus: {
      // Both calls need the operand as it was written, so they come before the sign is flipped
      // below.
      refuse_negated_operand(context, operand, *operation.operand);
      InferredType kind = analyze_negation(context, operand, at);
      // A negative number is a literal; the smallest integer has no
      // negation and keeps its Neg (the statement is rejected anyway).
      if (auto* value = std::get_if<ValueE>(&operand.expr.node)) {
        auto* i = std::get_if<IntV>(&value->value);
        // The smallest integer has no positive counterpart in 64 bits, and negating it would be
        // signed overflow.
        if (i != nullptr && i->value != std::numeric_limits<std::int64_t>::min()) {
          // Flips the sign within the literal, so 5 becomes -5 with no Neg around it. In - -5 the
          // inner step has left the literal -5, and the outer one turns it back to 5.
          i->value = -i->value;
          return ExpressionAnalysis{std::move(kind), at, std::move(operand.expr)};
        }
        if (auto* f = std::get_if<FloatV>(&value->value)) {
          f->value = -f->value;
          return ExpressionAnalysis{std::move(kind), at, std::move(operand.expr)};
        }
      }
      return ExpressionAnalysis{std::move(kind), at, analyzer::operation(ArithmeticOp::Neg, std::move(operand.expr))};
    }
  }
  return operand;  // unreachable: every operator is handled above
}

// No operand is refused: any kind may be tested for null. The value is known for a literal null
// and for an operand with a known value; a node or a Dyn operand leaves it open.
[[gnu::noinline]] ExpressionAnalysis null_test_result(const syntax::NullTest& test, ExpressionAnalysis operand) {
  std::optional<bool> is_null;
  if (atomic_if<Null>(operand.kind)) {
    is_null = true;
  } else if (has_known_value(operand.kind)) {
    is_null = false;
  }
  std::optional<bool> value = is_null;
  // For 5 IS NOT NULL, `is_null` is false and the negation makes the value true.
  if (value && test.negated) value = !*value;
  const ComparisonOp op = test.negated ? ComparisonOp::IsNotNull : ComparisonOp::IsNull;
  return ExpressionAnalysis{InferredType::boolean(value), {Construct::NullTest, test.span},
                            operation(op, std::move(operand.expr))};
}

// call().key where the engine knows what the call returns and that it has
// no such key (a date has no component 'foo').
void refuse_call_property(AnalysisContext& context, const ExpressionAnalysis& base, const syntax::Name& key) {
  const auto* call = std::get_if<FunctionE>(&base.expr.node);
  // Without a function catalog there is nothing to ask. The construct is tested too, so a
  // FunctionE that came from some other form of expression is left alone.
  if (context.functions == nullptr || call == nullptr || base.context.construct != Construct::FunctionInvocation) {
    return;
  }
  if (auto refusal = context.functions->refuse_property(call->name, key.text)) {
    // Located at the key, as that is the part that does not fit the call.
    context.errors.push_back({SemanticError::RefusedFunctionCall{std::move(*refusal), key.span}});
  }
}

// value[index] where the kinds certainly do not fit: a value that is no
// list, map, node or relationship, a list read by anything but an integer,
// the others by anything but a string.
void refuse_subscript(AnalysisContext& context, const ExpressionAnalysis& base, const syntax::Expression& parsed_base,
                      const ExpressionAnalysis& index, const syntax::Expression& parsed_index) {
  using enum CertainKind;
  if (refuse_operand_kind(context, base, parsed_base, "value[index]", "a list, map, node, relationship or null",
                          {Boolean, Integer, Float, String, Path, Pattern, Date, LocalTime, Time, LocalDateTime,
                           DateTime, Duration})) {
    // Once the base is refused there is no telling which index would fit, so the index is not
    // judged.
    return;
  }
  // What the index may be depends on the base: an integer for a list, a string for a map, node or
  // relationship.
  switch (certain_kind(context, base)) {
    case List:
      (void)refuse_operand_kind(context, index, parsed_index, "list[index]", "an integer or null",
                                {Boolean, Float, String, List, Map, Node, Relationship, Path, Pattern});
      return;
    case Map:
    case Node:
    case Relationship:
      (void)refuse_operand_kind(context, index, parsed_index, "map[key]", "a string or null",
                                {Boolean, Integer, Float, List, Map, Node, Relationship, Path, Pattern});
      return;
    // The base may still be a list or a map, so integers and strings both pass, and what fits
    // neither is refused.
    default:
      (void)refuse_operand_kind(context, index, parsed_index, "value[index]", "an integer, a string or null",
                                {Boolean, Float, List, Map, Node, Relationship, Path, Pattern});
      return;
  }
}

// Index and slice bounds are analysed here, after the indexed value.
[[gnu::noinline]] AnalysisResult<ExpressionAnalysis> postfix_result(AnalysisContext& context,
                                                                   const syntax::Accessor& accessor,
                                                                   ExpressionAnalysis base) {
  // What an access yields is not inferred: the kind is Dyn for all three forms. The operation
  // passed in takes over `base.expr`, so checks of the base have to come before the call.
  auto result = [&](Construct construct, GeneralOp op) {
    return ExpressionAnalysis{InferredType::dyn(), {construct, accessor.span}, GeneralOpE{std::move(op)}};
  };
  // Index and slice bounds must be integers; the indexed value a list.
  auto bound = [&](const syntax::Expression& e, const ExpressionContext& at) -> AnalysisResult<ExprE> {
    // Returns the bound's expression alone, as its kind is of no use after the check. A bound of
    // the wrong kind is recorded and still used; a failed analysis is passed on.
    auto b = analyze_expression(context, e);
    if (!b) return Err(std::move(b).error());
    if (!atomic_if<Integer>(b->kind) && !is_dyn(b->kind)) KindRules(context, at).mismatch({InferredType::integer()}, *b);
    return std::move(b->expr);
  };
  auto expect_list = [&](const ExpressionContext& at) {
    if (!holds<InferredType::List>(base.kind) && !is_dyn(base.kind)) {
      KindRules(context, at).mismatch({{InferredType::List{}}}, base);
    }
  };

  return std::visit(
      Overloaded{
          [&](const syntax::Accessor::Index& x) -> AnalysisResult<ExpressionAnalysis> {
            auto index = analyze_expression(context, *x.index);
            if (!index) return Err(std::move(index).error());
            // Reads both operands, so it stands before the moves in the next statement.
            refuse_subscript(context, base, *accessor.base, *index, *x.index);
            return result(Construct::Index, ListAccess{std::move(base.expr), std::move(index->expr)});
          },
          [&](const syntax::Accessor::Slice& x) -> AnalysisResult<ExpressionAnalysis> {
            const ExpressionContext at{Construct::Slice, accessor.span};
            // Both ends start open and are replaced where a bound was written: list[..3] keeps an
            // unbound start and gets 3 as its end.
            Range range{Unbound{}, Unbound{}};
            if (x.from) {
              auto from = bound(**x.from, at);
              if (!from) return Err(std::move(from).error());
              range.start = Bound{std::move(*from)};
            }
            if (x.to) {
              auto to = bound(**x.to, at);
              if (!to) return Err(std::move(to).error());
              range.end = Bound{std::move(*to)};
            }
            // The base is judged after the bounds, so a bound whose analysis fails ends the slice
            // before anything is said about the base.
            expect_list(at);
            (void)refuse_operand_kind(context, base, *accessor.base, "list[from..to]", "a list or null",
                                      kNoListKinds);
            return result(Construct::Slice, ListSlice{std::move(base.expr), std::move(range)});
          },
          [&](const syntax::Accessor::PropertyLookup& x) -> AnalysisResult<ExpressionAnalysis> {
            (void)refuse_operand_kind(context, base, *accessor.base, "property access",
                                      "a node, relationship, map or null",
                                      {CertainKind::Boolean, CertainKind::Integer, CertainKind::Float,
                                       CertainKind::String, CertainKind::List, CertainKind::Path});
            // Looks for a function call in the base's expression, so it has to run before that is
            // moved into the PropertyAccess.
            refuse_call_property(context, base, x.property);
            const InferredType& kind = base.kind;
            if (!holds<InferredType::Node>(kind) && !holds<InferredType::Map>(kind) && !is_dyn(kind)) {
              KindRules(context, {Construct::PropertyLookup, accessor.span})
                  .mismatch({{InferredType::Node{}}, {InferredType::Map{}}}, base);
            }
            // The VarE carries the text of the key; it does not stand for a variable that is read.
            return result(Construct::PropertyLookup,
                          PropertyAccess{std::move(base.expr), VarE{x.property.text}});
          },
      },
      accessor.form);
}

// Copies the labels in their written order, duplicates included. The kind is Void, so there is no
// value for an outer operator to fold.
[[gnu::noinline]] ExpressionAnalysis label_test_result(const syntax::LabelTest& test, ExpressionAnalysis base) {
  std::vector<std::string> labels;
  labels.reserve(test.labels.size());
  for (const auto& label : test.labels) labels.push_back(label.text);
  return ExpressionAnalysis{{InferredType::Void{}}, {Construct::LabelTest, test.span},
                            GeneralOpE{AddLabels{std::move(base.expr), std::move(labels)}}};
}

}  // namespace

AnalysisResult<ExpressionAnalysis> analyze_infix_operation(AnalysisContext& context,
                                                           const syntax::InfixOperation& operation) {
  if (is_comparison(operation.op)) {
    auto links = flatten_comparison_chain(operation);
    // A lone comparison also comes back as one link and goes on to `analyze_binary`, so the chain
    // code runs for two links or more.
    if (links.size() > 1) return analyze_comparison_chain(context, links);
  }
  return analyze_binary(context, operation);
}

AnalysisResult<ExpressionAnalysis> analyze_prefix_operation(AnalysisContext& context,
                                                            const syntax::PrefixOperation& operation) {
  const ExpressionContext at{Construct::PrefixOperation, operation.span};
  // Has to be caught before the operand is analysed, because 9223372036854775808 on its own does
  // not fit a std::int64_t. The result is a plain literal without a Neg, of known value.
  if (operation.op == syntax::PrefixOperator::Minus && is_smallest_integer_literal(*operation.operand)) {
    constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();
    return ExpressionAnalysis{InferredType::integer(kSmallest), at, ValueE{IntV{kSmallest}}};
  }
  auto operand = analyze_expression(context, *operation.operand);
  if (!operand) return operand;
  return prefix_result(context, operation, std::move(*operand));
}

AnalysisResult<ExpressionAnalysis> analyze_null_test(AnalysisContext& context, const syntax::NullTest& test) {
  auto operand = analyze_expression(context, *test.operand);
  if (!operand) return operand;
  // The operand is handed over by move; its expression ends up inside the null test.
  return null_test_result(test, std::move(*operand));
}

AnalysisResult<ExpressionAnalysis> analyze_postfix_operation(AnalysisContext& context,
                                                             const syntax::Accessor& accessor) {
  // The base is analysed first, and its failure ends the access before an index or slice bound is
  // visited, so findings appear in reading order.
  auto base = analyze_expression(context, *accessor.base);
  if (!base) return base;
  return postfix_result(context, accessor, std::move(*base));
}

AnalysisResult<ExpressionAnalysis> analyze_label_test(AnalysisContext& context, const syntax::LabelTest& test) {
  auto base = analyze_expression(context, *test.base);
  if (!base) return base;
  return label_test_result(test, std::move(*base));
}

}  // namespace nuxo::ql::analyzer
