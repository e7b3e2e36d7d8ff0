#pragma once
// Constant arithmetic folding on literal values: the operator rules behind
// fold_const_arith, which folds literals and arithmetic over literals in an
// analysed expression. An answer of nullopt means "not constant": the caller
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

namespace nuxo::core {

enum class ConstArithOp : std::uint8_t { Plus, Minus, Mul, Div, Mod, Pow };

// -v: the negation of the smallest integer overflows and is not constant; a
// float flips its sign bit.
std::optional<PrimV> fold_const_neg(const PrimV& v);

std::optional<PrimV> fold_const_binary(ConstArithOp op, const PrimV& l, const PrimV& r);

}  // namespace nuxo::core
