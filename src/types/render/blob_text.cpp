/*
 * Formats bytes as hex and picks out the text behind the tag byte of run-time JSON and temporal
 * blobs. Both lookups test the tag first and then share one UTF-8 check, so a caller sees three
 * outcomes: a text, no text, or an error.
 */
#include "types/render/blob_text.h"

#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"
#include "types/utf8.h"

namespace nuxo::types {
namespace {

Result<std::optional<std::string_view>, CodecError> text_after_tag(std::span<const std::uint8_t> blob) {
  // Callers must rule out an empty blob, as size() - 1 would wrap around.
  const std::string_view text(reinterpret_cast<const char*>(blob.data()) + 1, blob.size() - 1);
  if (!is_valid_utf8(text)) return Err(codec_error(CodecErrorKind::InvalidUtf8));
  return std::optional<std::string_view>(text);
}

}  // namespace

void append_bytes_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + 2 + 2 * bytes.size());
  out.append("0x");
  for (std::uint8_t b : bytes) {
    // High nibble first, so 0xAF gives "AF".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
}

std::string bytes_hex_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_bytes_hex(out, bytes);
  return out;
}

Result<std::optional<std::string_view>, CodecError> runtime_json_blob_text(std::span<const std::uint8_t> blob) {
  if (blob.empty() || !is_runtime_json_tag(blob[0])) return std::optional<std::string_view>();
  return text_after_tag(blob);
}

Result<std::optional<std::string_view>, CodecError> temporal_blob_text(std::span<const std::uint8_t> blob) {
  // The range test relies on the temporal tags being contiguous.
  if (blob.empty() || blob[0] < kDateTag || blob[0] > kDurationTag) return std::optional<std::string_view>();
  return text_after_tag(blob);
}

}  // namespace nuxo::types
