/*
 * Picks the text of a render error by its kind, reading only the member which that kind fills.
 */
#include "types/render/render_error.h"

namespace nuxo::types {

std::string RenderError::display() const {
  switch (kind) {
    case RenderErrorKind::Decode: return decode.display();
    case RenderErrorKind::Encode: return encode.display();
    case RenderErrorKind::NonCanonical: return "non-canonical value: " + message;
  }
  return message;
}

}  // namespace nuxo::types
