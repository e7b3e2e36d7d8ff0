#pragma once
// Error of building a Cypher order key.

#include <cstdint>
#include <string>

#include "types/codec_error.h"
#include "types/value_error.h"

namespace nuxo::types {

enum class SortKeyErrorKind : std::uint8_t {
  Decode,       // a BLOB that is neither a property value nor JSON text: `decode`
  Encode,       // a spatial value with no GeoJSON form, a list nested too deeply: `encode`
  Json,         // run-time JSON that does not parse or nests too deeply: `message`
  InvalidUtf8,  // run-time JSON that is not UTF-8
};

struct SortKeyError {
  SortKeyErrorKind kind = SortKeyErrorKind::InvalidUtf8;
  CodecError decode;
  ValueError encode;
  std::string message;

  std::string display() const;

  bool operator==(const SortKeyError&) const = default;
};

}  // namespace nuxo::types
