#pragma once
// Runs a function on a new thread whose stack is small, the way a host may
// call into the library from a thread of its own; or on a stack the thread
// does not know of, the way a coroutine or a runtime's own stack does.

#include <gtest/gtest.h>
#include <pthread.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define NUXO_TEST_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUXO_TEST_ASAN_FIBERS 1
#endif
#endif
#ifdef NUXO_TEST_ASAN_FIBERS
#include <sanitizer/common_interface_defs.h>
#endif

namespace nuxo::ql::testing {

inline constexpr std::size_t kSmallStack = 256 * 1024;

inline void run_on_small_stack(const std::function<void()>& fn, std::size_t stack_size = kSmallStack) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_size), 0);
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&fn)), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
}

namespace foreign_stack_detail {

struct Call {
  const std::function<void()>* fn;
  ucontext_t caller;
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
};

inline void entry(unsigned hi, unsigned lo) {
  auto* call = reinterpret_cast<Call*>((static_cast<std::uintptr_t>(hi) << 32) | lo);
#ifdef NUXO_TEST_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &call->caller_bottom, &call->caller_size);
#endif
  (*call->fn)();
#ifdef NUXO_TEST_ASAN_FIBERS
  __sanitizer_start_switch_fiber(nullptr, call->caller_bottom, call->caller_size);
#endif
}

}  // namespace foreign_stack_detail

// Runs `fn` on the calling thread, on a heap block of `stack_size` bytes
// used as its stack: the library cannot tell how much of it is left.
inline void run_on_foreign_stack(const std::function<void()>& fn, std::size_t stack_size = 2 * 1024 * 1024) {
  std::vector<unsigned char> stack(stack_size);
  foreign_stack_detail::Call call{&fn, {}, nullptr, 0};
  ucontext_t context;
  ASSERT_EQ(getcontext(&context), 0);
  context.uc_stack.ss_sp = stack.data();
  context.uc_stack.ss_size = stack.size();
  context.uc_link = &call.caller;
  const auto p = reinterpret_cast<std::uintptr_t>(&call);
  makecontext(&context, reinterpret_cast<void (*)()>(&foreign_stack_detail::entry), 2,
              static_cast<unsigned>(p >> 32), static_cast<unsigned>(p & 0xFFFFFFFFu));
#ifdef NUXO_TEST_ASAN_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, stack.data(), stack.size());
#endif
  ASSERT_EQ(swapcontext(&call.caller, &context), 0);
#ifdef NUXO_TEST_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
}

}  // namespace nuxo::ql::testing
