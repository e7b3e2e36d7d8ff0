#pragma once
// The write of one DELETE or DETACH DELETE clause: its targets in written
// order and the DETACH flag.

#include <variant>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

// A node variable by node slot, a relationship variable by relationship
// slot, a named path by its number, or any other expression whose value is
// a node, a relationship or a path.
struct DeleteTarget {
  struct Node { VarSlot slot; };
  struct Edge { VarSlot slot; };
  struct Path { VarSlot path; };
  struct Expr { IRExprIdT expr; };
  std::variant<Node, Edge, Path, Expr> target;
};

struct DeleteWrite {
  std::vector<DeleteTarget> targets;
  bool detach = false;
};

}  // namespace nuxo::core
