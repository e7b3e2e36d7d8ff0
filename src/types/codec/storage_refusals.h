#pragma once
// What a value without a storage form is, as its refusal names it: a map, a
// node, a relationship or a path written as a property, or a list holding one
// of them or a value a generic list cannot hold. The written-value checks
// while compiling use them, so that they say what the run time says.

#include <string_view>

#include "types/property_value.h"
#include "types/temporal/temporal_kind.h"

namespace nuxo::types {

inline constexpr std::string_view kMapElement = "a map";
inline constexpr std::string_view kNodeElement = "a node";
inline constexpr std::string_view kRelationshipElement = "a relationship";
inline constexpr std::string_view kPathElement = "a path";

inline constexpr std::string_view element_phrase(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::Date: return "a date";
    case PropertyKind::LocalTime: return "a local time";
    case PropertyKind::ZonedTime: return "a time";
    case PropertyKind::LocalDateTime: return "a local datetime";
    case PropertyKind::ZonedDateTime: return "a datetime";
    case PropertyKind::Duration: return "a duration";
    case PropertyKind::Point:
    case PropertyKind::Geometry:
    case PropertyKind::Geography: return "a spatial value";
    case PropertyKind::Vector: return "a vector";
    case PropertyKind::Bytes: return "a byte string";
    default: return "a value of this kind";
  }
}

inline constexpr std::string_view element_phrase(TemporalKind kind) {
  switch (kind) {
    case TemporalKind::Date: return "a date";
    case TemporalKind::LocalTime: return "a local time";
    case TemporalKind::Time: return "a time";
    case TemporalKind::LocalDateTime: return "a local datetime";
    case TemporalKind::DateTime:
    case TemporalKind::DateTimeFromEpoch:
    case TemporalKind::DateTimeFromEpochMillis: return "a datetime";
    case TemporalKind::Duration: return "a duration";
  }
  return "a temporal value";
}

}  // namespace nuxo::types
