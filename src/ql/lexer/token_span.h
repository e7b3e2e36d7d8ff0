#pragma once
// Location of one token (or of a run of tokens) in the script text. Lines and
// columns count from 0; columns and widths are display widths (a wide East
// Asian character counts 2, a combining mark 0). Byte offsets index the UTF-8
// text, end exclusive; 32 bits suffice as scripts are below 4 GiB.

#include <cstdint>

namespace nuxo::ql {

struct TokenSpan {
  std::uint32_t byte_start = 0;
  std::uint32_t byte_end = 0;
  std::uint32_t start_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  std::uint32_t display_width = 0;

  friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};

}  // namespace nuxo::ql
