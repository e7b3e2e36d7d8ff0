#pragma once
// In-memory model of vector property values.

#include <cstdint>
#include <variant>
#include <vector>

namespace nuxo::types {

// In the order of the `VectorValues` alternatives.
enum class VectorCoordType : std::uint8_t { I8, I16, I32, I64, F32, F64 };

using VectorValues = std::variant<std::vector<std::int8_t>, std::vector<std::int16_t>,
                                  std::vector<std::int32_t>, std::vector<std::int64_t>,
                                  std::vector<float>, std::vector<double>>;

// `coord_type` and the alternative held by `values` must agree for the value
// to be stored; a disagreeing value can be built but does not encode.
struct VectorValue {
  VectorCoordType coord_type = VectorCoordType::F32;
  VectorValues values;
  bool operator==(const VectorValue&) const = default;
};

}  // namespace nuxo::types
