#pragma once
// A run of tokens: indexes into the token list, end exclusive.

#include <cstddef>

namespace nuxo::ql {

struct TokenRange {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const TokenRange&, const TokenRange&) = default;
};

}  // namespace nuxo::ql
