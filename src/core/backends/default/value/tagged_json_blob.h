#pragma once
// Run-time values that the engine builds itself from JSON text: the tag byte
// (0x35 for a path, 0x03 for a list) followed by the text's UTF-8 bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The blob's bytes; the text is checked to be exactly one JSON value first,
// else the internal error "native varlen JSON encoding failed: {reader
// message}".
[[nodiscard]] Result<std::string, QueryError> tagged_json_blob(std::uint8_t tag, std::string_view json_text);

}  // namespace nuxo::core
