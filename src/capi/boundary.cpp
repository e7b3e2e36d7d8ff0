/*
 * Makes the malloc'd, NUL-terminated copies that C callers receive: an error message holding a NUL
 * is replaced whole, a result string just loses its NUL bytes, and a failed allocation is absorbed
 * without throwing.
 */
#include "capi/boundary.h"

#include <cstdlib>
#include <cstring>

namespace nuxo::capi {

void store_error(char** err, std::string_view message) noexcept {
  if (err == nullptr) return;
  if (message.find('\0') != std::string_view::npos) message = "error";
  auto* copy = static_cast<char*>(std::malloc(message.size() + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, message.data(), message.size());
  copy[message.size()] = '\0';
  *err = copy;
}

char* handout_string(std::string_view text) noexcept {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::size_t n = 0;
  for (char c : text) {
    if (c != '\0') copy[n++] = c;
  }
  copy[n] = '\0';
  return copy;
}

}  // namespace nuxo::capi
