#include "types/codec_error.h"

#include <fmt/format.h>

namespace nuxo::types {

std::string codec_error_to_text(const CodecError& error) {
  using K = CodecError::Kind;
  switch (error.kind) {
    case K::EmptyInput: return "empty input";
    case K::UnknownTag: return fmt::format("unknown tag 0x{:02x}", error.tag);
    case K::InvalidUtf8: return "invalid UTF-8";
    case K::InvalidJson: return fmt::format("invalid JSON: {}", error.text);
    case K::InvalidTemporal: return fmt::format("invalid temporal value: {}", error.text);
    case K::InvalidSpatial: return fmt::format("invalid spatial value: {}", error.text);
    case K::InvalidList: return fmt::format("invalid list value: {}", error.text);
    case K::InvalidVector: return fmt::format("invalid vector value: {}", error.text);
    case K::InvalidStorageClass: return fmt::format("invalid storage class: {}", error.text);
    case K::UnexpectedTag:
      return fmt::format("unexpected tag 0x{:02x}, expected {}", error.tag, error.text);
    case K::Truncated: return "truncated input";
    case K::NonCanonical: return fmt::format("non-canonical encoding: {}", error.text);
  }
  return error.text;
}

}  // namespace nuxo::types
