/*
 * Checks the GeoJSON text written for points, geometries and geographies, and the error given when
 * a coordinate is not finite. Most checks go through a helper that returns either the text or the
 * error message, so one comparison serves both outcomes. The last test calls the lower-level
 * writers on a JsonWriter the caller already has open.
 */
#include "types/spatial/geojson.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

// Picks the first alternative by index, so an Xy or Xyz argument converts to a position before the
// shape is built.
SpatialShape point(SpatialPosition p) { return SpatialShape{std::in_place_index<0>, p}; }

// The SRID is fixed because the text does not contain it.
std::string geometry_text(const SpatialShape& shape) {
  auto r = geometry_geojson_text(GeometryValue{4326, shape});
  return r ? *r : r.error().display();
}

TEST(GeoJson, PointValue) {
  auto text = point_geojson_text(PointValue{4326, Xy{1.0, 2.0}});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"coordinates":[1.0,2.0],"type":"Point"})");
}

TEST(GeoJson, ShapesAndNumberForms) {
  // The second ring is empty on purpose: it must print as [] and not be dropped.
  const PolygonValue tri{{LinearRingValue{{Xy{0, 0}, Xy{1, 0}, Xy{0, 0}}}, LinearRingValue{}}};
  struct Case {
    SpatialShape shape;
    const char* json;
  };
  // Numbers keep a decimal point and use no exponent, so -1e21 is written out in full and -0.0
  // keeps its sign. Empty shapes still print their array. A collection uses "geometries" where the
  // other shapes use "coordinates".
  const Case cases[] = {
      {point(Xyz{-0.0, 0.1, -1e21}),
       R"({"coordinates":[-0.0,0.1,-1000000000000000000000.0],"type":"Point"})"},
      {SpatialShape{LineStringValue{}}, R"({"coordinates":[],"type":"LineString"})"},
      {SpatialShape{LineStringValue{{Xy{1, 2}, Xy{3.5, 4}}}},
       R"({"coordinates":[[1.0,2.0],[3.5,4.0]],"type":"LineString"})"},
      {SpatialShape{tri}, R"({"coordinates":[[[0.0,0.0],[1.0,0.0],[0.0,0.0]],[]],"type":"Polygon"})"},
      {SpatialShape{SpatialShape::MultiPoint{Xyz{1, 2, 3}}},
       R"({"coordinates":[[1.0,2.0,3.0]],"type":"MultiPoint"})"},
      {SpatialShape{SpatialShape::MultiLineString{LineStringValue{{Xy{1, 2}}}, LineStringValue{}}},
       R"({"coordinates":[[[1.0,2.0]],[]],"type":"MultiLineString"})"},
      {SpatialShape{SpatialShape::MultiPolygon{tri, PolygonValue{}}},
       R"({"coordinates":[[[[0.0,0.0],[1.0,0.0],[0.0,0.0]],[]],[]],"type":"MultiPolygon"})"},
      {SpatialShape{SpatialShape::GeometryCollection{}}, R"({"geometries":[],"type":"GeometryCollection"})"},
      {SpatialShape{SpatialShape::GeometryCollection{
           point(Xy{1, 2}), SpatialShape{SpatialShape::GeometryCollection{SpatialShape{LineStringValue{}}}}}},
       R"({"geometries":[{"coordinates":[1.0,2.0],"type":"Point"},)"
       R"({"geometries":[{"coordinates":[],"type":"LineString"}],"type":"GeometryCollection"}],)"
       R"("type":"GeometryCollection"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(geometry_text(c.shape), c.json);
    // Geography has the same form; the SRID is not part of it.
    auto geo = geography_geojson_text(GeographyValue{0, c.shape});
    ASSERT_TRUE(geo);
    // The SRID here is 0 and in the helper 4326, so equal text also shows that the SRID has no
    // influence.
    EXPECT_EQ(*geo, c.json);
  }
}

TEST(GeoJson, NonFiniteCoordinatesHaveNoText) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string error = "invalid spatial value: spatial coordinates must be finite";

  auto p = point_geojson_text(PointValue{4326, Xy{1.0, inf}});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().display(), error);

  // The bad coordinate sits in a different place each time: the z of a point, the second ring of a
  // polygon, and a multipoint inside a collection after a valid sibling. The check must therefore
  // reach nested positions, not just the first one.
  const SpatialShape cases[] = {
      point(Xyz{1, 2, nan}),
      SpatialShape{PolygonValue{{LinearRingValue{{Xy{0, 0}}}, LinearRingValue{{Xy{-inf, 0}}}}}},
      SpatialShape{SpatialShape::GeometryCollection{
          point(Xy{1, 2}), SpatialShape{SpatialShape::MultiPoint{Xy{nan, 0}}}}},
  };
  for (const auto& shape : cases) EXPECT_EQ(geometry_text(shape), error);
}

// The caller owns the surrounding array. Each call must write exactly one complete value and leave
// the comma between the two to the writer.
TEST(GeoJson, NestsInsideALargerDocument) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  ASSERT_TRUE(shape_to_geojson(w, point(Xy{1, 2})));
  ASSERT_TRUE(position_to_geojson(w, Xy{3, 4}));
  w.end_array();
  // Asked after the array is closed, so that it covers the whole document.
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(out, R"([{"coordinates":[1.0,2.0],"type":"Point"},[3.0,4.0]])");
}

}  // namespace
}  // namespace nuxo::types
