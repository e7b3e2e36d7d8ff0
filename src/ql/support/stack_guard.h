#pragma once
// Stack growth for deep recursion. Recursive grammar rules run their body
// through guarded_recursion: with at least kStackReserve bytes of stack left
// the body runs directly; otherwise (or when the stack bounds are unknown) it
// runs on a kStackSegmentSize segment on the same thread. A thread keeps the
// last segment it released for its next guarded call and maps another only
// when that one is in use. Nesting depth is then bounded by memory.
//
// Exceptions never cross a stack switch: a body that throws is caught on its
// segment and the exception is rethrown after switching back. Failing to
// allocate a segment throws std::bad_alloc, like any other allocation.

#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace nuxo::ql {

inline constexpr std::size_t kStackReserve = 64 * 1024;
inline constexpr std::size_t kStackSegmentSize = 1024 * 1024;

// Bytes between the current frame and the low end of the stack it runs on;
// nothing when the current stack is not known (a foreign coroutine stack).
std::optional<std::size_t> remaining_stack();

// Number of segments the calling thread is currently running on (nested).
std::size_t stack_segments_in_use();

// Number of segments mapped in the process: in use, or kept by a thread for
// its next guarded call (one per thread at most, unmapped when it exits).
std::size_t stack_segments_mapped();

namespace stack_guard_detail {

// Runs fn(arg) on a new segment. REQUIRES: fn does not throw.
void run_on_new_segment(void (*fn)(void*) noexcept, void* arg);

// body() on a new segment. Out of line: what the switch holds (a slot for
// the result) is not on the frame of every guarded call.
template <class F>
[[gnu::noinline]] std::invoke_result_t<F&> run_body_on_new_segment(F& body) {
  using R = std::invoke_result_t<F&>;
  struct Frame {
    F* body;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
    std::exception_ptr error;
  } frame{&body, {}, nullptr};
  run_on_new_segment(
      [](void* p) noexcept {
        auto* f = static_cast<Frame*>(p);
        try {
          if constexpr (std::is_void_v<R>) {
            (*f->body)();
          } else {
            f->result.emplace((*f->body)());
          }
        } catch (...) {
          f->error = std::current_exception();
        }
      },
      &frame);
  if (frame.error) std::rethrow_exception(frame.error);
  if constexpr (!std::is_void_v<R>) return std::move(*frame.result);
}

}  // namespace stack_guard_detail

template <class F>
std::invoke_result_t<F&> guarded_recursion(F&& body) {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_reference_v<R>, "guarded bodies return values");
  if (std::optional<std::size_t> left = remaining_stack(); left && *left >= kStackReserve) return body();
  return stack_guard_detail::run_body_on_new_segment(body);
}

}  // namespace nuxo::ql
