#pragma once
// A caller on a stack whose bounds are unknown (a coroutine or a runtime's
// own stack) would move every outermost guarded call (stack_guard.h) to a
// segment, and each move costs system calls (the signal mask is saved and
// restored). An entry that runs many guarded calls (a whole front-end call)
// goes through on_known_stack instead: it moves once, and everything inside
// measures the segment's known bounds.

#include <cstddef>
#include <type_traits>

#include "ql/support/stack_guard.h"

namespace nuxo::ql {

// Number of times the calling thread has moved a body to a segment.
std::size_t stack_switches();

// Runs `body` in place when the bounds of the calling stack are known, else
// once on a new segment; either way the guarded calls inside it measure a
// known stack.
template <class F>
std::invoke_result_t<F&> on_known_stack(F&& body) {
  if (remaining_stack()) return body();
  return guarded_recursion([&body] { return body(); });
}

}  // namespace nuxo::ql
