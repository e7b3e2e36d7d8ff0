#pragma once
// Walking a script text by lines and display columns, as token locations
// count them: a line feed starts a new line (a carriage return before it is
// dropped), and columns add up the display widths of the characters.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nuxo::ql {

struct TextCursor {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t total = 0;  // display width of everything passed, line feeds excluded
};

// advance() past the first non-ASCII byte.
void advance_lines(TextCursor& cursor, std::string_view text);

// Moves the cursor over `text`: the first line adds to the column, each line
// feed starts a new line whose width becomes the column. Inline for the
// ASCII bytes, which most tokens are made of; widths add up per character,
// so handing the rest to advance_lines changes nothing.
inline void advance(TextCursor& c, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return advance_lines(c, text.substr(i));
    if (b == '\n') {
      ++c.line;
      c.column = 0;
    } else if (b >= 0x20 && b < 0x7F) {
      ++c.column;
      ++c.total;
    }
  }
}

struct LexemeLine {
  std::string_view text;  // without its line feed (and a carriage return before it)
  std::size_t width = 0;
};

// Cuts `text` at each line feed; a text without one is a single line.
std::vector<LexemeLine> lexeme_lines(std::string_view text);

}  // namespace nuxo::ql
