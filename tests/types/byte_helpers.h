#pragma once
// Test helpers: byte strings written as hex with optional spaces.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuxo::types::testing {

inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// A tag byte followed by text (JSON payloads).
inline std::vector<std::uint8_t> tagged(std::uint8_t tag, std::string_view text) {
  std::vector<std::uint8_t> out{tag};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

}  // namespace nuxo::types::testing
