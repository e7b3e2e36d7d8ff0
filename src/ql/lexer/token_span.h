#pragma once
// Location of one token in the script text. Lines and columns count from 0;
// columns and widths are display widths (a wide East Asian character counts
// 2, a combining mark 0). Byte offsets index the UTF-8 text, end exclusive.

#include <cstddef>

namespace nuxo::ql {

struct TokenSpan {
  std::size_t byte_start = 0;
  std::size_t byte_end = 0;
  std::size_t start_line = 0;
  std::size_t start_column = 0;
  std::size_t end_line = 0;
  std::size_t end_column = 0;
  std::size_t display_width = 0;

  friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};

}  // namespace nuxo::ql
