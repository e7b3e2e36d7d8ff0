#pragma once
// The one place where C API calls turn engine outcomes into a status and an
// error string. Every exported function that can fail runs its body through
// guarded(), so no C++ exception leaves the library.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "nuxo.h"
#include "types/result.h"

namespace nuxo::capi {

// Stores a malloc'd NUL-terminated copy of `message` in *err when err is not
// NULL; a message holding a NUL byte is replaced by "error". Allocation
// failure leaves *err untouched.
inline void store_error(char** err, std::string_view message) noexcept {
  if (err == nullptr) return;
  if (message.find('\0') != std::string_view::npos) message = "error";
  auto* copy = static_cast<char*>(std::malloc(message.size() + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, message.data(), message.size());
  copy[message.size()] = '\0';
  *err = copy;
}

// store_error, then returns `status`.
inline std::int32_t fail(char** err, std::int32_t status, std::string_view message) noexcept {
  store_error(err, message);
  return status;
}

// A malloc'd NUL-terminated copy of a result string handed to the host, with
// every NUL byte removed. nullptr when memory runs out.
inline char* handout_string(std::string_view text) noexcept {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::size_t n = 0;
  for (char c : text) {
    if (c != '\0') copy[n++] = c;
  }
  copy[n] = '\0';
  return copy;
}

// Runs `body` (returning the status) and turns an escaping exception into
// NUXO_EERR with a fixed message.
template <class F>
std::int32_t guarded(char** err, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(err, NUXO_EERR, "out of memory");
  } catch (...) {
    return fail(err, NUXO_EERR, "internal error: unexpected exception");
  }
}

// As guarded() for functions without a status (close and free functions).
template <class F>
void guarded_void(F&& body) noexcept {
  try {
    body();
  } catch (...) {  // a release path has nobody to report to
  }
}

// Reports a failed engine call: NUXO_EERR with the error's display text.
inline std::int32_t engine_error(char** err, std::string_view text) noexcept {
  return fail(err, NUXO_EERR, text);
}

// Never read: the pointer handed out for zero bytes.
inline const std::uint8_t* const kNoBytes = reinterpret_cast<const std::uint8_t*>(std::uintptr_t{1});

}  // namespace nuxo::capi
