#include "ql/support/stack_guard.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define NUXO_ASAN_FIBERS 1
#else
#define NUXO_ASAN_FIBERS 0
#endif

namespace nuxo::ql {
namespace {

struct StackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
  bool known = false;
};

struct ThreadStack {
  bool initialised = false;
  StackBounds bounds;
  std::size_t segments = 0;
};

// Trivially destructible, so no thread-exit work is needed.
thread_local ThreadStack t_stack;

StackBounds thread_stack_bounds() {
  StackBounds b;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr && size != 0) {
    b.low = reinterpret_cast<std::uintptr_t>(addr);
    b.high = b.low + size;
    b.known = true;
  }
  pthread_attr_destroy(&attr);
  return b;
}

ThreadStack& this_thread_stack() {
  if (!t_stack.initialised) {
    t_stack.bounds = thread_stack_bounds();
    t_stack.initialised = true;
  }
  return t_stack;
}

// What the segment's entry needs; lives in the caller's frame.
struct Switch {
  void (*fn)(void*) noexcept;
  void* arg;
  ucontext_t caller;
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
};

void segment_entry(unsigned hi, unsigned lo) {
  auto* s = reinterpret_cast<Switch*>((static_cast<std::uintptr_t>(hi) << 32) | lo);
#if NUXO_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &s->caller_bottom, &s->caller_size);
#endif
  s->fn(s->arg);
#if NUXO_ASAN_FIBERS
  // This segment is left for good: its fake stack can go.
  __sanitizer_start_switch_fiber(nullptr, s->caller_bottom, s->caller_size);
#endif
  // Returning resumes `caller` through uc_link.
}

}  // namespace

std::optional<std::size_t> remaining_stack() {
  const StackBounds& b = this_thread_stack().bounds;
  auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (!b.known || sp <= b.low || sp > b.high) return std::nullopt;
  return sp - b.low;
}

std::size_t stack_segments_in_use() { return this_thread_stack().segments; }

namespace stack_guard_detail {

void run_on_new_segment(void (*fn)(void*) noexcept, void* arg) {
  static_assert(sizeof(std::uintptr_t) <= 2 * sizeof(unsigned));
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t total = kStackSegmentSize + page;
  void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  // Guard page at the low end: running off the segment faults instead of
  // writing into whatever lies below.
  if (mprotect(base, page, PROT_NONE) != 0) {
    munmap(base, total);
    throw std::bad_alloc();
  }
  char* low = static_cast<char*>(base) + page;

  Switch s{fn, arg, {}, nullptr, 0};
  ucontext_t segment;
  if (getcontext(&segment) != 0) {
    munmap(base, total);
    throw std::bad_alloc();
  }
  segment.uc_stack.ss_sp = low;
  segment.uc_stack.ss_size = kStackSegmentSize;
  segment.uc_link = &s.caller;
  const auto p = reinterpret_cast<std::uintptr_t>(&s);
  makecontext(&segment, reinterpret_cast<void (*)()>(&segment_entry), 2, static_cast<unsigned>(p >> 32),
              static_cast<unsigned>(p & 0xFFFFFFFFu));

  ThreadStack& ts = this_thread_stack();
  const StackBounds saved = ts.bounds;
  ts.bounds = {reinterpret_cast<std::uintptr_t>(low), reinterpret_cast<std::uintptr_t>(low) + kStackSegmentSize,
               true};
  ++ts.segments;
#if NUXO_ASAN_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, low, kStackSegmentSize);
#endif
  const int rc = swapcontext(&s.caller, &segment);
#if NUXO_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
  --ts.segments;
  ts.bounds = saved;
  munmap(base, total);
  if (rc != 0) throw std::bad_alloc();
}

}  // namespace stack_guard_detail
}  // namespace nuxo::ql
