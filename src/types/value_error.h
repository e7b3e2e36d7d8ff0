#pragma once
// Error of building or encoding a property value. Each kind has a fixed
// display prefix; the message after it is the specific reason.

#include <cstdint>
#include <string>
#include <string_view>

namespace nuxo::types {

enum class ValueErrorKind : std::uint8_t {
  InvalidTemporal,
  InvalidSpatial,
  InvalidList,
  InvalidVector,
  NonCanonicalValue,
};

struct ValueError {
  ValueErrorKind kind = ValueErrorKind::InvalidTemporal;
  // Owned so readers can report composed texts; only built on failure.
  std::string message;

  // Prefix of the kind followed by the message.
  std::string display() const;

  bool operator==(const ValueError&) const = default;
};

std::string_view value_error_prefix(ValueErrorKind kind);

inline ValueError invalid_temporal(std::string message) {
  return ValueError{ValueErrorKind::InvalidTemporal, std::move(message)};
}
inline ValueError invalid_spatial(std::string message) {
  return ValueError{ValueErrorKind::InvalidSpatial, std::move(message)};
}
inline ValueError invalid_list(std::string message) {
  return ValueError{ValueErrorKind::InvalidList, std::move(message)};
}
inline ValueError invalid_vector(std::string message) {
  return ValueError{ValueErrorKind::InvalidVector, std::move(message)};
}
inline ValueError non_canonical_value(std::string message) {
  return ValueError{ValueErrorKind::NonCanonicalValue, std::move(message)};
}

}  // namespace nuxo::types
