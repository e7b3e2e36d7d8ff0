#include "capi/text_args.h"

#include <cstring>

#include <fmt/format.h>

namespace nuxo::capi {

std::optional<std::string> utf8_fault(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    }
    for (std::size_t k = 1; k < len; ++k) {
      if (i + k >= n) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      unsigned char b = s[i + k];
      unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
    }
    i += len;
  }
  return std::nullopt;
}

Result<std::string_view, std::string_view> c_string_arg(const char* s, std::string_view not_utf8_message) {
  std::string_view bytes(s, std::strlen(s));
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
