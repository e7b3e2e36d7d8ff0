#pragma once
// Minimal UTF-8 helpers for the lexer: strict decoding of one character and
// appending the encoding of one.

#include <cstddef>
#include <string>
#include <string_view>

namespace nuxo::ql::unicode {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0 when the bytes at the position are not valid UTF-8
};

// Decodes the character starting at byte `pos`. REQUIRES: pos < text.size().
// Rejects overlong forms, surrogates and values above U+10FFFF.
Decoded decode_at(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

// The byte-order mark U+FEFF in UTF-8. Editors may put one before a script;
// there it is not part of the script's text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The length of the byte-order mark that opens `text`, 0 when none does.
inline std::size_t leading_byte_order_mark(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

}  // namespace nuxo::ql::unicode
