#pragma once

#include <string>
#include <string_view>

namespace nuxo::types {

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace nuxo::types
