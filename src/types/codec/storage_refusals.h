#pragma once
// Texts of the refusal of a value that has no storage form: a map, a node, a
// relationship or a path written as a property, or a list holding one of
// them or a value a generic list cannot hold. The written-value checks at
// compile time and the storage conversion at run time share them.

#include <string_view>

namespace nuxo::types {

inline constexpr std::string_view kMapNotStorable = "maps are not part of the persisted property-value contract";
inline constexpr std::string_view kNodeNotStorable = "nodes are not part of the persisted property-value contract";
inline constexpr std::string_view kRelationshipNotStorable =
    "relationships are not part of the persisted property-value contract";
inline constexpr std::string_view kPathNotStorable = "paths are not part of the persisted property-value contract";

// Inside a list, after the "invalid list value: " prefix: a map element, and
// any other element a generic list cannot hold (temporal, spatial, entity).
inline constexpr std::string_view kMapInListNotStorable = kMapNotStorable;
inline constexpr std::string_view kElementNotStorable =
    "generic JSON-backed lists only support JSON-compatible property values";

}  // namespace nuxo::types
