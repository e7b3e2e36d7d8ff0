#pragma once
// GeoJSON geometry objects of spatial values, as shown to users and used by
// order keys. Compact, keys ascending ("coordinates"/"geometries" before
// "type"); the SRID is not part of the form.

#include <string>

#include "types/json_writer.h"
#include "types/result.h"
#include "types/spatial_value.h"
#include "types/value_error.h"

namespace nuxo::types {

// Appends [x, y] or [x, y, z]; fails on a NaN or infinite coordinate. On
// failure the writer's output holds a partial value and must be discarded.
[[nodiscard]] Status<ValueError> position_to_geojson(JsonWriter& writer,
                                                     const SpatialPosition& position);

// Appends the geometry object of `shape` (recursively for collections); the
// first failure ends it, with the same contract as position_to_geojson.
[[nodiscard]] Status<ValueError> shape_to_geojson(JsonWriter& writer, const SpatialShape& shape);

// A point value is written as its position's Point object.
[[nodiscard]] Result<std::string, ValueError> point_geojson_text(const PointValue& value);
[[nodiscard]] Result<std::string, ValueError> geometry_geojson_text(const GeometryValue& value);
[[nodiscard]] Result<std::string, ValueError> geography_geojson_text(const GeographyValue& value);

}  // namespace nuxo::types
