/*
 * Independent, stateless helpers for lowering: they rewrite calls and NOT into more basic IR
 * nodes, map the analyzer's operators to binary IR operators, take text out of an expression
 * without evaluating it, and turn a caught exception into a message.
 */
#include "core/engine/ir/helpers.h"

#include <vector>

#include "core/engine/engine_messages.h"

namespace nuxo::core {

// Builds a CASE whose arms give null for null, 1 above zero and -1 below it, with 0 as the
// default. The null arm is needed because a comparison with null is not true, so null would
// otherwise end in the default 0.
IRExprT lower_sign_call(IRExprT x) {
  using E = IRExprT;
  auto int_const = [](std::int64_t v) { return E(E::Const{IntV{v}}); };
  std::vector<std::pair<E, E>> arms;
  arms.reserve(3);
  arms.emplace_back(E::IsNull{x}, E::Const{NullV{}});
  arms.emplace_back(E::Binary{IRBinOp::Gt, x, int_const(0)}, int_const(1));
  // Only this last use may move x; the arms above need their own copies.
  arms.emplace_back(E::Binary{IRBinOp::Lt, std::move(x), int_const(0)}, int_const(-1));
  return E::Case{std::nullopt, std::move(arms), int_const(0)};
}

// A slice from index 1 with no upper bound drops the first element, so [a, b, c] gives [b, c].
IRExprT lower_tail_call(IRExprT x) {
  return IRExprT::ListSlice{std::move(x), IRExprT(IRExprT::Const{IntV{1}}), std::nullopt};
}

std::optional<IRBinOp> binary_op_of(ql::analyzer::ComparisonOp op) {
  using ql::analyzer::ComparisonOp;
  switch (op) {
    case ComparisonOp::Equals: return IRBinOp::Eq;
    case ComparisonOp::NotEquals: return IRBinOp::Ne;
    case ComparisonOp::LessThan: return IRBinOp::Lt;
    case ComparisonOp::LessThanOrEqual: return IRBinOp::Lte;
    case ComparisonOp::GreaterThan: return IRBinOp::Gt;
    case ComparisonOp::GreaterThanOrEqual: return IRBinOp::Gte;
    // These tests take one operand, so the caller has to lower them another way when it gets
    // nothing.
    case ComparisonOp::IsNull:
    case ComparisonOp::IsNotNull: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<IRBinOp> binary_op_of(ql::analyzer::BooleanOp op) {
  using ql::analyzer::BooleanOp;
  switch (op) {
    case BooleanOp::And: return IRBinOp::And;
    case BooleanOp::Or: return IRBinOp::Or;
    case BooleanOp::Xor: return IRBinOp::Xor;
    case BooleanOp::In: return IRBinOp::In;
    case BooleanOp::StartsWith: return IRBinOp::StartsWith;
    case BooleanOp::EndsWith: return IRBinOp::EndsWith;
    case BooleanOp::Contains: return IRBinOp::Contains;
    // NOT has one operand; lower_not gives it a binary form.
    case BooleanOp::Not: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<IRBinOp> binary_op_of(ql::analyzer::ArithmeticOp op) {
  using ql::analyzer::ArithmeticOp;
  switch (op) {
    case ArithmeticOp::Plus: return IRBinOp::Add;
    case ArithmeticOp::Minus: return IRBinOp::Sub;
    case ArithmeticOp::Mul: return IRBinOp::Mul;
    case ArithmeticOp::Div: return IRBinOp::Div;
    case ArithmeticOp::Mod: return IRBinOp::Mod;
    case ArithmeticOp::Pow: return IRBinOp::Pow;
    case ArithmeticOp::Neg: return std::nullopt;
  }
  return std::nullopt;
}

// x XOR true flips a boolean, and null stays null under three-valued logic, as NOT requires.
IRExprT lower_not(IRExprT x) {
  return IRExprT::Binary{IRBinOp::Xor, std::move(x), IRExprT(IRExprT::Const{BoolV{true}})};
}

std::optional<std::string> expr_static_string(const ql::analyzer::ExprE& expr) {
  if (const auto* literal = std::get_if<ql::analyzer::ValueE>(&expr.node)) {
    if (const auto* text = std::get_if<StringV>(&literal->value)) return text->value;
    return std::nullopt;
  }
  // A bare variable yields its name, not its value, so callers must use this only where a name can
  // stand for a key.
  if (const auto* var = std::get_if<ql::analyzer::VarE>(&expr.node)) return var->name;
  return std::nullopt;
}

// Rethrowing is how the type behind the pointer is found. The payload must not be null, which
// std::rethrow_exception requires.
std::string guard_resolver_panic(std::exception_ptr payload) {
  try {
    std::rethrow_exception(payload);
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    // Building a std::string from a null pointer is undefined, so a null text gets the fixed
    // message.
    return text != nullptr ? std::string(text) : std::string(msg::kResolverPanicked);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(msg::kResolverPanicked);
  }
}

}  // namespace nuxo::core
