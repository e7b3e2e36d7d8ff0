#pragma once
// In-memory model of the spatial property values: points, geometries and
// geographies. The stored EWKB form and the GeoJSON form live elsewhere.

#include <cstdint>
#include <variant>
#include <vector>

namespace nuxo::types {

struct Xy {
  double x;
  double y;
  bool operator==(const Xy&) const = default;
};

struct Xyz {
  double x;
  double y;
  double z;
  bool operator==(const Xyz&) const = default;
};

using SpatialPosition = std::variant<Xy, Xyz>;

struct LineStringValue {
  std::vector<SpatialPosition> positions;
  bool operator==(const LineStringValue&) const = default;
};

struct LinearRingValue {
  std::vector<SpatialPosition> positions;
  bool operator==(const LinearRingValue&) const = default;
};

struct PolygonValue {
  std::vector<LinearRingValue> rings;
  bool operator==(const PolygonValue&) const = default;
};

struct SpatialShape;

// Alternatives in EWKB base-type order: variant index + 1 is the base type.
using SpatialShapeVariant = std::variant<SpatialPosition,                // 1 Point
                                         LineStringValue,                // 2 LineString
                                         PolygonValue,                   // 3 Polygon
                                         std::vector<SpatialPosition>,   // 4 MultiPoint
                                         std::vector<LineStringValue>,   // 5 MultiLineString
                                         std::vector<PolygonValue>,      // 6 MultiPolygon
                                         std::vector<SpatialShape>>;     // 7 GeometryCollection

// A geometry of one of the seven EWKB base types. Children of a collection
// carry no SRID of their own.
struct SpatialShape : SpatialShapeVariant {
  using SpatialShapeVariant::SpatialShapeVariant;

  using Point = SpatialPosition;
  using LineString = LineStringValue;
  using Polygon = PolygonValue;
  using MultiPoint = std::vector<SpatialPosition>;
  using MultiLineString = std::vector<LineStringValue>;
  using MultiPolygon = std::vector<PolygonValue>;
  using GeometryCollection = std::vector<SpatialShape>;

  // The EWKB base type, 1 to 7.
  std::uint32_t base_type() const { return static_cast<std::uint32_t>(index()) + 1; }

  friend bool operator==(const SpatialShape& a, const SpatialShape& b) {
    return static_cast<const SpatialShapeVariant&>(a) == static_cast<const SpatialShapeVariant&>(b);
  }
};

struct PointValue {
  std::uint32_t srid;
  SpatialPosition position;
  bool operator==(const PointValue&) const = default;
};

// Geometry and geography share model and encoding; they differ in kind and
// storage tag only.
struct GeometryValue {
  std::uint32_t srid;
  SpatialShape shape;
  bool operator==(const GeometryValue&) const = default;
};

struct GeographyValue {
  std::uint32_t srid;
  SpatialShape shape;
  bool operator==(const GeographyValue&) const = default;
};

}  // namespace nuxo::types
