#pragma once
// Little-endian fixed-width integers and doubles in byte buffers.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuxo::types {

template <class U>
inline void put_le(std::vector<std::uint8_t>& out, U value) {
  static_assert(std::is_unsigned_v<U>);
  for (std::size_t i = 0; i < sizeof(U); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// REQUIRES: `p` points at sizeof(U) readable bytes.
template <class U>
inline U get_le(const std::uint8_t* p) {
  static_assert(std::is_unsigned_v<U>);
  U value = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) value |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
  return value;
}

}  // namespace nuxo::types
