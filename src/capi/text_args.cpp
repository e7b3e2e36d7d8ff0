/*
 * Turns text arguments from C into string views and refuses malformed UTF-8. The views point at
 * the caller's memory without copying, so they last no longer than the argument does.
 */
#include "capi/text_args.h"

#include <cstring>

#include <fmt/format.h>

#include "types/utf8.h"

namespace nuxo::capi {

std::optional<std::string> utf8_fault(std::string_view bytes) {
  const auto fault = types::first_utf8_fault(bytes);
  if (!fault) return std::nullopt;
  // A length of 0 marks a sequence that stops before it is complete, so there is no byte count to
  // report.
  if (fault->length == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", fault->index);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", fault->length, fault->index);
}

Result<std::string_view, std::string_view> c_string_arg(const char* s, std::string_view not_utf8_message) {
  std::string_view bytes(s, std::strlen(s));
  // The error is itself a view, so the message passed in has to outlive the result.
  if (utf8_fault(bytes)) return Err(not_utf8_message);
  return bytes;
}

Result<std::string_view, std::string> text_view_bytes(NuxoTextView v, std::string_view label) {
  if (v.ptr == nullptr) {
    if (v.len != 0) return Err(fmt::format("{} pointer is null with non-zero length", label));
    return std::string_view();
  }
  return std::string_view(reinterpret_cast<const char*>(v.ptr), v.len);
}

Result<std::string_view, std::string> text_view_arg(NuxoTextView v, std::string_view label) {
  auto bytes = text_view_bytes(v, label);
  if (!bytes) return bytes;
  if (utf8_fault(*bytes)) return Err(fmt::format("{} is not utf-8", label));
  return bytes;
}

}  // namespace nuxo::capi
