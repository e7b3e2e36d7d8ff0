#pragma once
// Texts carried by tagged BLOBs, taken without parsing, and the text form of
// byte strings.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "types/codec_error.h"
#include "types/result.h"

namespace nuxo::types {

// "0x" and two upper-case hex digits per byte; no bytes give "0x".
std::string bytes_hex_text(std::span<const std::uint8_t> bytes);
void append_bytes_hex(std::string& out, std::span<const std::uint8_t> bytes);

// The JSON text after the tag of a run-time JSON BLOB (0x03, 0x32 to 0x35),
// unparsed; none for any other BLOB, the empty one included; InvalidUtf8
// when those bytes are not UTF-8. The view borrows from `blob`.
[[nodiscard]] Result<std::optional<std::string_view>, CodecError> runtime_json_blob_text(
    std::span<const std::uint8_t> blob);

// The same for the temporal tags 0x10 to 0x15, giving the ISO 8601 text.
[[nodiscard]] Result<std::optional<std::string_view>, CodecError> temporal_blob_text(
    std::span<const std::uint8_t> blob);

}  // namespace nuxo::types
