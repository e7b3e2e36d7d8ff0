/*
 * Writes spatial shapes as GeoJSON text. Each public text function hands its shape to a shared
 * wrapper that owns the string and the JSON writer; the shape's alternative then selects the
 * member to write, and nested arrays are built down to single positions. Collections recurse
 * through the shape function. The first error travels straight back up with arrays and objects
 * still open, and the wrapper then drops the unfinished text.
 */
#include "types/spatial/geojson.h"

#include <cmath>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace nuxo::types {
namespace {

// An empty list yields an empty array. Dimensions are not compared here: each position writes two
// or three numbers according to its own type.
Status<ValueError> positions_array(JsonWriter& w, const std::vector<SpatialPosition>& positions) {
  w.begin_array();
  for (const auto& p : positions) {
    if (auto s = position_to_geojson(w, p); !s) return s;
  }
  w.end_array();
  return {};
}

Status<ValueError> rings_array(JsonWriter& w, const PolygonValue& polygon) {
  w.begin_array();
  for (const auto& ring : polygon.rings) {
    if (auto s = positions_array(w, ring.positions); !s) return s;
  }
  w.end_array();
  return {};
}

Status<ValueError> coordinates(JsonWriter& w, const SpatialPosition& p) {
  return position_to_geojson(w, p);
}
Status<ValueError> coordinates(JsonWriter& w, const LineStringValue& line) {
  return positions_array(w, line.positions);
}
Status<ValueError> coordinates(JsonWriter& w, const PolygonValue& polygon) {
  return rings_array(w, polygon);
}
Status<ValueError> coordinates(JsonWriter& w, const SpatialShape::MultiPoint& points) {
  return positions_array(w, points);
}
Status<ValueError> coordinates(JsonWriter& w, const SpatialShape::MultiLineString& lines) {
  w.begin_array();
  for (const auto& line : lines) {
    if (auto s = positions_array(w, line.positions); !s) return s;
  }
  w.end_array();
  return {};
}
// Nesting is polygons, rings, positions, numbers, so the first x lies four arrays deep.
Status<ValueError> coordinates(JsonWriter& w, const SpatialShape::MultiPolygon& polygons) {
  w.begin_array();
  for (const auto& polygon : polygons) {
    if (auto s = rings_array(w, polygon); !s) return s;
  }
  w.end_array();
  return {};
}

// The member before "type": "coordinates", or "geometries" for a collection.
template <class T>
Status<ValueError> members(JsonWriter& w, const T& v) {
  w.key("coordinates");
  return coordinates(w, v);
}
// Overload resolution prefers this non-template function for collections; the other six
// alternatives take the template above.
Status<ValueError> members(JsonWriter& w, const SpatialShape::GeometryCollection& children) {
  w.key("geometries");
  w.begin_array();
  for (const auto& child : children) {
    if (auto s = shape_to_geojson(w, child); !s) return s;
  }
  w.end_array();
  return {};
}

// Indexed by the shape's variant index, so the order must follow the alternatives of
// SpatialShapeVariant: index 0 is Point, 6 is GeometryCollection.
constexpr std::string_view kTypeNames[] = {"Point",        "LineString",      "Polygon",
                                           "MultiPoint",   "MultiLineString", "MultiPolygon",
                                           "GeometryCollection"};

template <class Write>
Result<std::string, ValueError> geojson_text(Write write, const char* writer_failure) {
  std::string out;
  JsonWriter w(out);
  if (auto s = write(w); !s) return Err(std::move(s).error());
  // The writer keeps an error state of its own, apart from the returned status, so text is handed
  // out only after both have been checked.
  if (!w.ok()) return Err(invalid_spatial(writer_failure));
  return out;
}

}  // namespace

Status<ValueError> position_to_geojson(JsonWriter& w, const SpatialPosition& position) {
  return std::visit(
      [&](const auto& c) -> Status<ValueError> {
        constexpr bool kZ = std::is_same_v<std::decay_t<decltype(c)>, Xyz>;
        bool finite = std::isfinite(c.x) && std::isfinite(c.y);
        if constexpr (kZ) finite = finite && std::isfinite(c.z);
        // JSON has no number form for NaN or infinity. Testing before the array is opened means a
        // rejected position adds nothing itself.
        if (!finite) return Err(invalid_spatial("spatial coordinates must be finite"));
        w.begin_array();
        w.number(c.x);
        w.number(c.y);
        if constexpr (kZ) w.number(c.z);
        w.end_array();
        return {};
      },
      position);
}

Status<ValueError> shape_to_geojson(JsonWriter& w, const SpatialShape& shape) {
  w.begin_object();
  // Members come before the type to keep the keys ascending: an Xy point becomes
  // {"coordinates":[x,y],"type":"Point"}.
  auto s = std::visit([&](const auto& v) { return members(w, v); },
                      static_cast<const SpatialShapeVariant&>(shape));
  if (!s) return s;
  w.key("type");
  w.string(kTypeNames[shape.index()]);
  w.end_object();
  return {};
}

Result<std::string, ValueError> point_geojson_text(const PointValue& value) {
  return geojson_text(
      [&](JsonWriter& w) {
        // Wrapping the position as alternative 0 lets a point share the path of all other shapes
        // and makes its type name "Point".
        return shape_to_geojson(w, SpatialShape{std::in_place_index<0>, value.position});
      },
      "failed to encode GeoJSON point");
}

Result<std::string, ValueError> geometry_geojson_text(const GeometryValue& value) {
  return geojson_text([&](JsonWriter& w) { return shape_to_geojson(w, value.shape); },
                      "failed to encode GeoJSON geometry");
}

Result<std::string, ValueError> geography_geojson_text(const GeographyValue& value) {
  return geojson_text([&](JsonWriter& w) { return shape_to_geojson(w, value.shape); },
                      "failed to encode GeoJSON geography");
}

}  // namespace nuxo::types
