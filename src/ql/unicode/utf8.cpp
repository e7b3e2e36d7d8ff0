/*
 * Converts between UTF-8 and code points, reading through utf8proc and writing by hand. A decoded
 * length of 0 signals failure, so a loop must test it and step on by itself or it would never
 * advance.
 */
#include "ql/unicode/utf8.h"

#include <utf8proc.h>

namespace nuxo::ql::unicode {

Decoded decode_at(std::string_view text, std::size_t pos) {
  // Requires pos to be below text.size().
  auto first = static_cast<unsigned char>(text[pos]);
  if (first < 0x80) return {first, 1};
  utf8proc_int32_t cp = 0;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                        static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  if (n <= 0 || cp < 0) return {0, 0};
  return {static_cast<char32_t>(cp), static_cast<std::size_t>(n)};
}

// Expects a valid code point, as the value is not checked.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // The lead byte takes the high bits and each later byte six more: 0x3A3 gives CE A3.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace nuxo::ql::unicode
