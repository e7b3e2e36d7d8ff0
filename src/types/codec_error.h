#pragma once
// Error of every reader of the stored value form. Each kind has a fixed
// display text; some carry a text or a tag byte that is spliced into it.

#include <cstdint>
#include <string>
#include <string_view>

namespace nuxo::types {

enum class CodecErrorKind : std::uint8_t {
  EmptyInput,
  UnknownTag,           // carries `tag`
  InvalidUtf8,
  InvalidJson,          // carries `message`
  InvalidTemporal,      // carries `message`
  InvalidSpatial,       // carries `message`
  InvalidList,          // carries `message`
  InvalidVector,        // carries `message`
  InvalidStorageClass,  // carries `message`
  UnexpectedTag,        // carries `message` (what was expected) and `tag` (the byte found)
  Truncated,
  NonCanonical,         // carries `message`
};

struct CodecError {
  CodecErrorKind kind = CodecErrorKind::EmptyInput;
  // Only built on failure; for UnexpectedTag it is the expected-tag text.
  std::string message;
  std::uint8_t tag = 0;

  std::string display() const;

  bool operator==(const CodecError&) const = default;
};

inline CodecError codec_error(CodecErrorKind kind, std::string message = {}) {
  return CodecError{kind, std::move(message), 0};
}
inline CodecError unknown_tag(std::uint8_t tag) {
  return CodecError{CodecErrorKind::UnknownTag, {}, tag};
}
inline CodecError unexpected_tag(std::string expected, std::uint8_t actual) {
  return CodecError{CodecErrorKind::UnexpectedTag, std::move(expected), actual};
}

}  // namespace nuxo::types
