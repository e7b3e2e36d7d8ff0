#include "ql/lexer/text_cursor.h"

#include "ql/unicode/display_width.h"

namespace nuxo::ql {
namespace {

// Calls fn(line) for each line of `text`, cut at line feeds; a carriage
// return right before a line feed is dropped.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  for (std::size_t start = 0;;) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    fn(line);
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

}  // namespace

// The first line adds to the column, each further one starts a new line.
void advance_lines(TextCursor& c, std::string_view text) {
  bool first = true;
  for_each_line(text, [&](std::string_view line) {
    const auto width = static_cast<std::uint32_t>(unicode::text_width(line));
    if (first) {
      c.column += width;
      first = false;
    } else {
      ++c.line;
      c.column = width;
    }
    c.total += width;
  });
}

std::vector<LexemeLine> lexeme_lines(std::string_view text) {
  std::vector<LexemeLine> lines;
  for_each_line(text, [&](std::string_view line) { lines.push_back({line, unicode::text_width(line)}); });
  return lines;
}

}  // namespace nuxo::ql
