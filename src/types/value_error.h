#pragma once
// Error of building or encoding a property value: temporal and spatial
// constructors, the storage encoders and the renderings that build GeoJSON.

#include <cstdint>
#include <string>

namespace nuxo::types {

struct ValueError {
  enum class Kind : std::uint8_t {
    InvalidTemporal,
    InvalidSpatial,
    InvalidList,
    InvalidVector,
    NonCanonicalValue,
  };
  Kind kind;
  std::string text;  // shown after the kind's prefix

  static ValueError invalid_temporal(std::string t) { return {Kind::InvalidTemporal, std::move(t)}; }
  static ValueError invalid_spatial(std::string t) { return {Kind::InvalidSpatial, std::move(t)}; }
  static ValueError invalid_list(std::string t) { return {Kind::InvalidList, std::move(t)}; }
  static ValueError invalid_vector(std::string t) { return {Kind::InvalidVector, std::move(t)}; }
  static ValueError non_canonical(std::string t) { return {Kind::NonCanonicalValue, std::move(t)}; }

  bool operator==(const ValueError&) const = default;
};

// Display text: the kind's prefix ("invalid list value: " ...) and the text.
std::string value_error_to_text(const ValueError& error);

}  // namespace nuxo::types
