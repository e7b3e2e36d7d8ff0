#pragma once
// Token-span tables for diagnostics tests: the text is cut at blanks and line
// feeds, one token per word, columns counted in characters.

#include <string_view>
#include <vector>

#include "ql/lexer/token_span.h"

namespace nuxo::ql::testing {

inline std::vector<TokenSpan> spans_of_words(std::string_view text) {
  std::vector<TokenSpan> table;
  std::size_t line = 0, col = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == '\n') {
      if (text[i] == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
      ++i;
      continue;
    }
    TokenSpan s;
    s.byte_start = i;
    s.start_line = s.end_line = line;
    s.start_column = col;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n') {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++col;
      ++i;
    }
    s.byte_end = i;
    s.end_column = col;
    s.display_width = col - s.start_column;
    table.push_back(s);
  }
  return table;
}

}  // namespace nuxo::ql::testing
