#pragma once
// The operands of a chain of one associative operator (AND, OR), for writers
// that join long chains without recursing on their depth.

#include <variant>
#include <vector>

#include "core/engine/ir/expr.h"

namespace nuxo::core {

// The operands of the chain of `op` rooted at `root`, left to right: every
// nesting of an associative operator is one chain. Iterative: chains may be
// as long as the query.
template <class E>
std::vector<const E*> connective_operands(const E& root, IRBinOp op) {
  std::vector<const E*> terms;
  std::vector<const E*> stack{&root};
  while (!stack.empty()) {
    const E* node = stack.back();
    stack.pop_back();
    const auto* b = std::get_if<typename E::Binary>(&node->node);
    if (b != nullptr && b->op == op) {
      stack.push_back(&*b->rhs);
      stack.push_back(&*b->lhs);
    } else {
      terms.push_back(node);
    }
  }
  return terms;
}

}  // namespace nuxo::core
