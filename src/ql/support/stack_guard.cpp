#include "ql/support/stack_guard.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "ql/support/known_stack.h"

// g++ defines __SANITIZE_ADDRESS__; clang reports the sanitizer as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define NUXO_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUXO_ASAN_FIBERS 1
#endif
#endif
#ifndef NUXO_ASAN_FIBERS
#define NUXO_ASAN_FIBERS 0
#endif

#if NUXO_ASAN_FIBERS
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace nuxo::ql {
namespace {

struct StackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
  bool known = false;
};

// A mapped segment: a guard page at the low end, then kStackSegmentSize of
// stack.
struct Segment {
  void* base = nullptr;
  std::size_t total = 0;
  char* low() const { return static_cast<char*>(base) + (total - kStackSegmentSize); }
};

struct ThreadStack {
  bool initialised = false;
  StackBounds bounds;
  std::size_t segments = 0;
  std::size_t switches = 0;
  // The last segment released on this thread, kept for the next guarded
  // call: mapping a segment costs far more than running on it.
  Segment spare;
  bool closed = false;  // the thread is exiting: segments are no longer kept
};

// Trivially destructible, so it stays usable during thread exit; the spare
// is released by SpareRelease below.
thread_local ThreadStack t_stack;

std::atomic<std::size_t> g_mapped{0};

void unmap(const Segment& s) {
  munmap(s.base, s.total);
  g_mapped.fetch_sub(1, std::memory_order_relaxed);
}

// Unmaps the thread's spare segment when the thread exits.
struct SpareRelease {
  bool armed = false;
  ~SpareRelease() {
    if (t_stack.spare.base != nullptr) unmap(t_stack.spare);
    t_stack.spare = {};
    t_stack.closed = true;
  }
};
thread_local SpareRelease t_spare_release;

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

// The thread's spare segment, or a newly mapped one.
Segment acquire_segment(ThreadStack& ts) {
  if (ts.spare.base != nullptr) return std::exchange(ts.spare, Segment{});
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  Segment s{nullptr, kStackSegmentSize + page};
  s.base = mmap(nullptr, s.total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (s.base == MAP_FAILED) throw std::bad_alloc();
  g_mapped.fetch_add(1, std::memory_order_relaxed);
  // Guard page at the low end: running off the segment faults instead of
  // writing into whatever lies below.
  if (mprotect(s.base, page, PROT_NONE) != 0) {
    unmap(s);
    throw std::bad_alloc();
  }
  return s;
}

// Keeps `s` as the thread's spare if it has none, else unmaps it.
void release_segment(ThreadStack& ts, const Segment& s) {
  if (ts.spare.base != nullptr || ts.closed) return unmap(s);
#if NUXO_ASAN_FIBERS
  // Frames left on the segment may have left poisoned redzones behind.
  ASAN_UNPOISON_MEMORY_REGION(s.low(), kStackSegmentSize);
#endif
  t_spare_release.armed = true;
  ts.spare = s;
}

}  // namespace

std::optional<std::size_t> remaining_stack() {
  const StackBounds& b = this_thread_stack().bounds;
  auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (!b.known || sp <= b.low || sp > b.high) return std::nullopt;
  return sp - b.low;
}

std::size_t stack_segments_in_use() { return this_thread_stack().segments; }

std::size_t stack_segments_mapped() { return g_mapped.load(std::memory_order_relaxed); }

std::size_t stack_switches() { return this_thread_stack().switches; }

namespace stack_guard_detail {

void run_on_new_segment(void (*fn)(void*) noexcept, void* arg) {
  static_assert(sizeof(std::uintptr_t) <= 2 * sizeof(unsigned));
  ThreadStack& ts = this_thread_stack();
  const Segment segment = acquire_segment(ts);
  char* low = segment.low();

  Switch s{fn, arg, {}, nullptr, 0};
  ucontext_t context;
  if (getcontext(&context) != 0) {
    release_segment(ts, segment);
    throw std::bad_alloc();
  }
  context.uc_stack.ss_sp = low;
  context.uc_stack.ss_size = kStackSegmentSize;
  context.uc_link = &s.caller;
  const auto p = reinterpret_cast<std::uintptr_t>(&s);
  makecontext(&context, reinterpret_cast<void (*)()>(&segment_entry), 2, static_cast<unsigned>(p >> 32),
              static_cast<unsigned>(p & 0xFFFFFFFFu));

  const StackBounds saved = ts.bounds;
  ts.bounds = {reinterpret_cast<std::uintptr_t>(low), reinterpret_cast<std::uintptr_t>(low) + kStackSegmentSize,
               true};
  ++ts.segments;
  ++ts.switches;
#if NUXO_ASAN_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, low, kStackSegmentSize);
#endif
  const int rc = swapcontext(&s.caller, &context);
#if NUXO_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
  --ts.segments;
  ts.bounds = saved;
  release_segment(ts, segment);
  if (rc != 0) throw std::bad_alloc();
}

}  // namespace stack_guard_detail
}  // namespace nuxo::ql
