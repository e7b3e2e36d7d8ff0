/*
 * Checks that each kind of SpatialShape maps to its EWKB base type, 1 for a position up to 7 for a
 * collection, and that a geometry holding nested shapes equals its copy.
 */
#include "types/spatial_value.h"

#include <gtest/gtest.h>

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

TEST(SpatialShape, BaseTypeFollowsEwkbNumbering) {
  EXPECT_EQ(SpatialShape(SpatialPosition(Xy{1, 2})).base_type(), 1u);
  EXPECT_EQ(SpatialShape(LineStringValue{}).base_type(), 2u);
  EXPECT_EQ(SpatialShape(PolygonValue{}).base_type(), 3u);
  EXPECT_EQ(SpatialShape(SpatialShape::MultiPoint{}).base_type(), 4u);
  EXPECT_EQ(SpatialShape(SpatialShape::MultiLineString{}).base_type(), 5u);
  EXPECT_EQ(SpatialShape(SpatialShape::MultiPolygon{}).base_type(), 6u);
  SpatialShape::GeometryCollection children{SpatialShape(SpatialPosition(Xyz{1, 2, 3}))};
  // The children are moved in, so the vector is not used again. The xyz child leaves the base type
  // at 7, as dimension is no part of it.
  SpatialShape collection(std::move(children));
  EXPECT_EQ(collection.base_type(), 7u);
  GeometryValue a{4326, collection};
  GeometryValue b = a;  // deep copy of the nested children
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace nuxo::types
