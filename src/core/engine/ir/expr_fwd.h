#pragma once
// Forward declarations of the IR expression and filter, for headers that
// only pass them by reference, and the owning link of IR trees.

#include "core/engine/ir/var_ref.h"
#include "ql/support/box.h"

namespace nuxo::core {

// Owned children of IR nodes.
using ql::Box;

template <class V>
struct IRExpr;
template <class V>
struct IRFilter;

using IRExprT = IRExpr<VarName>;
using IRExprIdT = IRExpr<VarSlot>;

}  // namespace nuxo::core
