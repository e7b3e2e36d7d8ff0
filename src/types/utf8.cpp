/*
 * Locates the first malformed UTF-8 sequence in a byte string and builds a readable copy in which
 * each fault becomes U+FFFD. utf8_lossy calls first_utf8_fault on the remaining bytes until it
 * reports none, using the reported length to know how far to skip.
 */
#include "types/utf8.h"
#include "types/utf8_lossy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace nuxo::types {

std::optional<Utf8Fault> first_utf8_fault(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    while (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      // Tests the top bit of all eight bytes at once, which works in either byte order.
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i == n) break;
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return Utf8Fault{i, 1};
    }
    for (std::size_t k = 1; k < width; ++k) {
      // Length 0 marks a sequence cut off by the end of the input.
      if (i + k >= n) return Utf8Fault{i, 0};
      const unsigned char c = p[i + k];
      const bool ok = k == 1 ? (c >= lo && c <= hi) : (c & 0xC0) == 0x80;
      // The length covers the bytes that were still valid: E1 80 41 reports 2, so the 41 is kept
      // as "A".
      if (!ok) return Utf8Fault{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  while (auto fault = first_utf8_fault(bytes)) {
    out.append(bytes.substr(0, fault->index));
    out += "\xEF\xBF\xBD";
    // A cut-off sequence takes all remaining bytes with it as one replacement.
    const std::size_t skip = fault->length == 0 ? bytes.size() - fault->index : fault->length;
    bytes.remove_prefix(fault->index + std::max<std::size_t>(skip, 1));
  }
  out.append(bytes);
  return out;
}

}  // namespace nuxo::types
