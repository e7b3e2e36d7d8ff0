/*
 * Gives a sort key error's display text: the nested error's own for Decode and Encode, otherwise
 * message or fixed text.
 */
#include "types/cypher_order/sort_key_error.h"

namespace nuxo::types {

std::string SortKeyError::display() const {
  switch (kind) {
    case SortKeyErrorKind::Decode: return decode.display();
    case SortKeyErrorKind::Encode: return encode.display();
    case SortKeyErrorKind::Json: return message;
    case SortKeyErrorKind::InvalidUtf8: return "invalid UTF-8";
  }
  return message;
}

}  // namespace nuxo::types
