/*
 * Turns a codec error into its display text: a fixed phrase for some kinds, and for others one
 * completed with the error's message, its tag byte or both.
 */
#include "types/codec_error.h"

#include <fmt/format.h>

namespace nuxo::types {

std::string CodecError::display() const {
  switch (kind) {
    case CodecErrorKind::EmptyInput: return "empty input";
    // The tag is padded to two hex digits, so 7 reads as 0x07.
    case CodecErrorKind::UnknownTag: return fmt::format("unknown tag 0x{:02x}", tag);
    case CodecErrorKind::InvalidUtf8: return "invalid UTF-8";
    case CodecErrorKind::InvalidJson: return "invalid JSON: " + message;
    case CodecErrorKind::InvalidTemporal: return "invalid temporal value: " + message;
    case CodecErrorKind::InvalidSpatial: return "invalid spatial value: " + message;
    case CodecErrorKind::InvalidList: return "invalid list value: " + message;
    case CodecErrorKind::InvalidVector: return "invalid vector value: " + message;
    case CodecErrorKind::InvalidStorageClass: return "invalid storage class: " + message;
    case CodecErrorKind::UnexpectedTag:
      return fmt::format("unexpected tag 0x{:02x}, expected {}", tag, message);
    case CodecErrorKind::Truncated: return "truncated input";
    case CodecErrorKind::NonCanonical: return "non-canonical encoding: " + message;
  }
  // Reached only when kind holds a number that is none of the enumerators.
  return "invalid encoding";
}

}  // namespace nuxo::types
