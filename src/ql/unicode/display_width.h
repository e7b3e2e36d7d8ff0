#pragma once
// Display width of characters and texts: East Asian wide and full-width
// characters count 2, combining, zero-width and control characters 0,
// everything else 1.

#include <cstddef>
#include <string_view>

namespace nuxo::ql::unicode {

std::size_t char_width(char32_t cp);

// Bytes that are not valid UTF-8 count 1 each.
std::size_t text_width(std::string_view text);

}  // namespace nuxo::ql::unicode
