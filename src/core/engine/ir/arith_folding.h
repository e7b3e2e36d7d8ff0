#pragma once
// Constant arithmetic folding: whether an analysed expression is a literal,
// or arithmetic over literals, and the literal it folds to. An answer of
// nullopt means "not constant": the caller
// lowers the expression as it stands and the statement computes it at run
// time (division by zero, integer overflow and the like fail there).
//
// Null propagates before the numeric test (null + 'a' is null, 'a' + 1 is not
// constant). Two integers fold exactly, with overflow left to run time; an
// integer beside a float takes the float view; texts, booleans and lists
// have no numeric view.

#include <cstdint>
#include <optional>

#include "core/engine/ir/prim_value.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {

enum class ConstArithOp : std::uint8_t { Plus, Minus, Mul, Div, Mod, Pow };

// -v: the negation of the smallest integer overflows and is not constant; a
// float flips its sign bit.
std::optional<PrimV> fold_const_neg(const PrimV& v);

std::optional<PrimV> fold_const_binary(ConstArithOp op, const PrimV& l, const PrimV& r);

// A literal (copied), or ArithmeticE over operands that fold, left operand
// first: when the left one is not constant the right one is not looked at.
// Every other expression is not constant. Safe at any depth.
std::optional<PrimV> fold_const_arith(const ql::analyzer::ExprE& expr);

}  // namespace nuxo::core
