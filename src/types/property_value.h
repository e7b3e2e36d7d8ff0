#pragma once
// The value of one property of a node or relationship, and the borrowed view
// of it that renderings, order keys and list iteration work on.
//
// Kind numbers are the variant indexes below. They are shared by
// `PropertyValue`, `PropertyValueRef` and the list-element views, and several
// routines dispatch on them: do not reorder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "types/spatial_value.h"
#include "types/temporal/temporal_values.h"
#include "types/vector_value.h"

namespace nuxo::types {

enum class PropertyKind : std::uint8_t {
  Null = 0,
  Bool = 1,
  Integer = 2,
  Float = 3,
  String = 4,
  Date = 5,
  LocalTime = 6,
  ZonedTime = 7,
  LocalDateTime = 8,
  ZonedDateTime = 9,
  Duration = 10,
  Point = 11,
  Geometry = 12,
  Geography = 13,
  List = 14,
  Vector = 15,
  Bytes = 16,
};

using ByteString = std::vector<std::uint8_t>;

struct PropertyValue;

// List shapes, in the order of the `ListValue` alternatives.
enum class ListShape : std::uint8_t { Generic = 0, String = 1, Bool = 2, Int64 = 3, Float64 = 4 };

// A typed shape holds nulls as absent elements.
using ListVariant = std::variant<std::vector<PropertyValue>,               // Generic
                                 std::vector<std::optional<std::string>>,  // String
                                 std::vector<std::optional<bool>>,         // Bool
                                 std::vector<std::optional<std::int64_t>>, // Int64
                                 std::vector<std::optional<double>>>;      // Float64

struct ListValue : ListVariant {
  using ListVariant::ListVariant;

  using Generic = std::vector<PropertyValue>;
  using Strings = std::vector<std::optional<std::string>>;
  using Bools = std::vector<std::optional<bool>>;
  using Int64s = std::vector<std::optional<std::int64_t>>;
  using Float64s = std::vector<std::optional<double>>;

  ListValue() = default;
  ListShape shape() const { return static_cast<ListShape>(index()); }
  std::size_t size() const;

  friend bool operator==(const ListValue& a, const ListValue& b);
};

using PropertyVariant = std::variant<std::monostate,      // Null
                                     bool,                // Bool
                                     std::int64_t,        // Integer
                                     double,              // Float
                                     std::string,         // String
                                     DateValue,           // Date
                                     LocalTimeValue,      // LocalTime
                                     ZonedTimeValue,      // ZonedTime
                                     LocalDateTimeValue,  // LocalDateTime
                                     ZonedDateTimeValue,  // ZonedDateTime
                                     DurationValue,       // Duration
                                     PointValue,          // Point
                                     GeometryValue,       // Geometry
                                     GeographyValue,      // Geography
                                     ListValue,           // List
                                     VectorValue,         // Vector
                                     ByteString>;         // Bytes

// Owns its payload; copies are deep. Default-constructed it is Null.
struct PropertyValue : PropertyVariant {
  using PropertyVariant::PropertyVariant;

  PropertyValue() = default;
  PropertyKind kind() const { return static_cast<PropertyKind>(index()); }

  friend bool operator==(const PropertyValue& a, const PropertyValue& b) {
    return static_cast<const PropertyVariant&>(a) == static_cast<const PropertyVariant&>(b);
  }
};

inline bool operator==(const ListValue& a, const ListValue& b) {
  return static_cast<const ListVariant&>(a) == static_cast<const ListVariant&>(b);
}

// Borrowed view of a property value: scalars by value, text and bytes as
// slices, everything else by pointer. The alternative index is the kind
// number. REQUIRES: the viewed value outlives the view.
using PropertyValueRefVariant = std::variant<std::monostate,              // Null
                                             bool,                        // Bool
                                             std::int64_t,                // Integer
                                             double,                      // Float
                                             std::string_view,            // String
                                             const DateValue*,            // Date
                                             const LocalTimeValue*,       // LocalTime
                                             const ZonedTimeValue*,       // ZonedTime
                                             const LocalDateTimeValue*,   // LocalDateTime
                                             const ZonedDateTimeValue*,   // ZonedDateTime
                                             const DurationValue*,        // Duration
                                             const PointValue*,           // Point
                                             const GeometryValue*,        // Geometry
                                             const GeographyValue*,       // Geography
                                             const ListValue*,            // List
                                             const VectorValue*,          // Vector
                                             std::span<const std::uint8_t>>;  // Bytes

struct PropertyValueRef : PropertyValueRefVariant {
  using PropertyValueRefVariant::PropertyValueRefVariant;

  PropertyValueRef() = default;
  PropertyKind kind() const { return static_cast<PropertyKind>(index()); }
};

PropertyValueRef property_value_ref(const PropertyValue& value);

}  // namespace nuxo::types
