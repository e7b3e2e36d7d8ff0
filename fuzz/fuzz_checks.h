#pragma once
// What the fuzz targets share: the largest single allocation made while
// watching (through the sanitizer allocator hooks), and failing a check.

#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace nuxo::fuzz {

namespace detail {
inline bool g_watching = false;
inline std::size_t g_largest = 0;
inline void on_malloc(const volatile void*, std::size_t size) {
  if (g_watching && size > g_largest) g_largest = size;
}
inline void on_free(const volatile void*) {}
}  // namespace detail

// Call once, from LLVMFuzzerInitialize.
inline void install_allocation_hooks() {
  __sanitizer_install_malloc_and_free_hooks(detail::on_malloc, detail::on_free);
}

inline void start_watching_allocations() {
  detail::g_largest = 0;
  detail::g_watching = true;
}

// The largest allocation since start_watching_allocations.
inline std::size_t stop_watching_allocations() {
  detail::g_watching = false;
  return detail::g_largest;
}

// Aborts with "<target> fuzz: <what>" when `ok` is false.
inline void check(bool ok, const char* target, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s fuzz: %s\n", target, what);
    std::abort();
  }
}

}  // namespace nuxo::fuzz
