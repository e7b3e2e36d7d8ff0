/*
 * Joins a fixed text for each error kind with the specific reason, so InvalidList with "x"
 * displays as "invalid list value: x".
 */
#include "types/value_error.h"

namespace nuxo::types {

std::string_view value_error_prefix(ValueErrorKind kind) {
  switch (kind) {
    case ValueErrorKind::InvalidTemporal: return "invalid temporal value: ";
    case ValueErrorKind::InvalidSpatial: return "invalid spatial value: ";
    case ValueErrorKind::InvalidList: return "invalid list value: ";
    case ValueErrorKind::InvalidVector: return "invalid vector value: ";
    case ValueErrorKind::NonCanonicalValue: return "non-canonical value: ";
  }
  // Reached only by a kind outside the enumerators, as each of those returns above.
  return "invalid value: ";
}

std::string ValueError::display() const {
  std::string out(value_error_prefix(kind));
  out += message;
  return out;
}

}  // namespace nuxo::types
