/*
 * Measures text by summing the widths of its decoded characters, with an ASCII shortcut that
 * agrees with char_width.
 */
#include "ql/unicode/display_width.h"

#include <utf8proc.h>

#include "ql/unicode/utf8.h"

namespace nuxo::ql::unicode {

std::size_t char_width(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return 1;
  int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
  // Clamped so that a negative width cannot wrap around when made unsigned.
  return w > 0 ? static_cast<std::size_t>(w) : 0;
}

std::size_t text_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      width += (c >= 0x20 && c < 0x7F) ? 1 : 0;
      ++pos;
      continue;
    }
    Decoded d = decode_at(text, pos);
    if (d.length == 0) {
      width += 1;
      // Step a single byte, so decoding resumes at the next possible character.
      ++pos;
      continue;
    }
    width += char_width(d.code_point);
    pos += d.length;
  }
  return width;
}

}  // namespace nuxo::ql::unicode
