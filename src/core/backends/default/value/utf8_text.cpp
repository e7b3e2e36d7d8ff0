#include "core/backends/default/value/utf8_text.h"

#include <cstddef>

#include <fmt/format.h>

#include "types/utf8.h"

namespace nuxo::core {

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the invalid sequence at `i`, or 0 when the input ends inside a
// sequence that could still be valid.
struct Fault {
  std::size_t index;
  std::size_t length;  // 0: incomplete
};

std::optional<Fault> first_fault(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return Fault{i, 1};
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return Fault{i, 0};
      const unsigned char c = p[i + k];
      const bool ok = k == 1 ? (c >= lo && c <= hi) : continuation(c);
      if (!ok) return Fault{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> utf8_error_message(std::string_view bytes) {
  if (types::is_valid_utf8(bytes)) return std::nullopt;
  const auto fault = first_fault(bytes);
  if (!fault) return std::nullopt;
  if (fault->length == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", fault->index);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", fault->length, fault->index);
}

Result<std::string_view, SqlFunctionError> checked_utf8(std::string_view bytes) {
  if (types::is_valid_utf8(bytes)) return bytes;
  if (auto message = utf8_error_message(bytes)) return Err(function_error(std::move(*message)));
  return bytes;
}

}  // namespace nuxo::core
