#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace nuxo::types {

// The first ill-formed sequence of a byte string: where it starts and how many
// bytes of it were read before it failed (0 when the input ends inside a
// sequence that could still have been valid).
struct Utf8Fault {
  std::size_t index;
  std::size_t length;
};

// Well-formed UTF-8 has no overlong forms, no surrogates and nothing above
// U+10FFFF.
std::optional<Utf8Fault> first_utf8_fault(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return !first_utf8_fault(bytes).has_value(); }

}  // namespace nuxo::types
