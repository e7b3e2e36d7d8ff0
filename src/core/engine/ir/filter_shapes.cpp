/*
 * Searches a filter tree for one kind of connective with an explicit stack instead of recursion,
 * so a deep tree costs heap memory and not call stack. Both public predicates run the same walk
 * and differ only in the kind they pass. The stack holds pointers into the caller's tree, which
 * must stay unchanged until the walk returns.
 */
#include "core/engine/ir/filter_shapes.h"

#include <variant>
#include <vector>

#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

enum class Sought { Or, Not };

// Depth first, children in list order, stopping at the first hit. The sought
// kind is a hit; the other connective is looked through, and a leaf is a miss.
template <class V>
bool reaches(const IRFilter<V>& root, Sought sought) {
  using F = IRFilter<V>;
  std::vector<const F*> stack{&root};
  const auto push_children = [&](const std::vector<F>& children) {
    // Pushed in reverse so the first child ends on top: children a, b, c are pushed as c, b, a and
    // visited as a, b, c.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&*it);
  };
  while (!stack.empty()) {
    const F* node = stack.back();
    stack.pop_back();
    const bool hit = std::visit(
        ql::Overloaded{
            [](const typename F::Pred&) { return false; },
            [](const typename F::ExistsPattern&) { return false; },
            [](const typename F::ExistsSubquery&) { return false; },
            [&](const typename F::And& a) {
              push_children(a.children);
              return false;
            },
            [&](const typename F::Or& o) {
              // Tested before the children are pushed, so an Or with an empty list is still a hit.
              if (sought == Sought::Or) return true;
              push_children(o.children);
              return false;
            },
            [&](const typename F::Not& n) {
              if (sought == Sought::Not) return true;
              stack.push_back(&*n.child);
              return false;
            },
        },
        node->node);
    if (hit) return true;
  }
  return false;
}

}  // namespace

template <class V>
bool filter_contains_or(const IRFilter<V>& filter) {
  return reaches(filter, Sought::Or);
}

template <class V>
bool filter_contains_not(const IRFilter<V>& filter) {
  return reaches(filter, Sought::Not);
}

// The template bodies are visible only here, so a further variable type needs its own
// instantiations.
template bool filter_contains_or(const IRFilter<VarName>&);
template bool filter_contains_or(const IRFilter<VarSlot>&);
template bool filter_contains_not(const IRFilter<VarName>&);
template bool filter_contains_not(const IRFilter<VarSlot>&);

}  // namespace nuxo::core
