#pragma once
// Error of the JSON and display renderings of values.

#include <cstdint>
#include <string>

#include "types/codec_error.h"
#include "types/value_error.h"

namespace nuxo::types {

enum class RenderErrorKind : std::uint8_t {
  Decode,        // a stored or run-time BLOB that does not read: `decode`
  Encode,        // a value with no GeoJSON or list form: `encode`
  NonCanonical,  // a NaN or infinite float: `message`
};

struct RenderError {
  RenderErrorKind kind = RenderErrorKind::NonCanonical;
  CodecError decode;
  ValueError encode;
  std::string message;

  // The carried error's own text, or "non-canonical value: " and `message`.
  std::string display() const;

  bool operator==(const RenderError&) const = default;
};

inline RenderError render_decode_error(CodecError e) {
  return RenderError{RenderErrorKind::Decode, std::move(e), {}, {}};
}
inline RenderError render_encode_error(ValueError e) {
  return RenderError{RenderErrorKind::Encode, {}, std::move(e), {}};
}
inline RenderError render_non_canonical(std::string message) {
  return RenderError{RenderErrorKind::NonCanonical, {}, {}, std::move(message)};
}
// NaN and the infinities have no canonical text.
inline constexpr const char kNonFiniteNotCanonical[] = "non-finite floats are not canonical";

}  // namespace nuxo::types
