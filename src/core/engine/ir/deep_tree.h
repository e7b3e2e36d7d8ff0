#pragma once
// Copying and freeing IR trees recurse once per level, and a tree can be
// 100,000 levels deep. The recursive node types (IRExpr, IRFilter) route
// both through the stack guard: with enough stack left the work recurses in
// place; otherwise the rest of the subtree is copied or freed on a fresh
// stack segment. Every path from a node to a deeper one passes through one of
// these node types, so one check per level bounds the stack.

#include <optional>
#include <utility>

#include "ql/support/stack_guard.h"

namespace nuxo::core {

template <class Node>
Node copy_subtree(const Node& node) {
  return ql::guarded_recursion([&] { return Node(node); });
}

// Called from a node's destructor, before its members go. With stack to
// spare the members free themselves in place; otherwise they are moved into
// a local that dies on a fresh segment, leaving empty husks behind. Failing
// to map a segment there ends the process, like any allocation failure
// inside a destructor.
template <class Node>
void free_subtree(Node& node) noexcept {
  if (std::optional<std::size_t> left = ql::remaining_stack(); left && *left >= ql::kStackReserve) return;
  ql::guarded_recursion([&] { Node dead(std::move(node)); });
}

}  // namespace nuxo::core
