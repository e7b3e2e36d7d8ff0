#pragma once
// The write of one DELETE or DETACH DELETE clause: its targets in written
// order and the DETACH flag.

#include <string>
#include <variant>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

// A node variable by node slot, a relationship variable by relationship
// slot, a named path by its number, or any other expression whose value is
// a node, a relationship, a path or a list of them; `text` is the clause as
// written for that expression ("DELETE l[0]"), which a value of another
// type is refused with.
struct DeleteTarget {
  struct Node { VarSlot slot; };
  struct Edge { VarSlot slot; };
  struct Path { VarSlot path; };
  struct Expr {
    IRExprIdT expr;
    std::string text;
  };
  std::variant<Node, Edge, Path, Expr> target;
};

struct DeleteWrite {
  std::vector<DeleteTarget> targets;
  bool detach = false;
};

}  // namespace nuxo::core
