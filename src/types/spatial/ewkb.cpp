/*
 * Turns a spatial shape into EWKB bytes and back. In both directions a geometry step handles the
 * byte order, type word and SRID, and a body step chosen by base type handles counts, coordinates
 * and children; collections lead from the body step back to the geometry step. The writer appends
 * to the caller's vector and the reader advances the caller's cursor, so a failure leaves either
 * one where the work stopped. Presence of z is settled per geometry by its first position and
 * stored in the type word, which is why the writer compares the other positions with it before
 * writing them.
 */
#include "types/spatial/ewkb.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace nuxo::types {
namespace {

constexpr std::uint32_t kPointType = 1;

// Smallest encodings, used to cap reservations by the bytes that remain.
constexpr std::size_t kPositionSizeXy = 16;
constexpr std::size_t kPositionSizeXyz = 24;
constexpr std::size_t kCountSize = 4;
// Byte order, type word and two doubles: 1 + 4 + 16 = 21 bytes. A z or an SRID only makes a child
// larger, so a reservation based on this is never too small for valid input.
constexpr std::size_t kMinNestedPoint = 1 + 4 + kPositionSizeXy;
// 1 + 4 + 4 = 9 bytes, the size of an empty line string, polygon or collection. It also bounds the
// children of a collection from below, since a point needs 21.
constexpr std::size_t kMinNestedGeometry = 1 + 4 + kCountSize;

constexpr const char* kMixedDimension = "all positions must have the same dimension";
constexpr const char* kCollectionsTooDeep = "geometry collections nested too deeply";

bool has_z(const SpatialPosition& p) { return std::holds_alternative<Xyz>(p); }

// Also true for an empty list, whatever `z` is, so empty lines and rings pass every dimension
// check.
bool all_have_z(const std::vector<SpatialPosition>& positions, bool z) {
  return std::all_of(positions.begin(), positions.end(),
                     [z](const SpatialPosition& p) { return has_z(p) == z; });
}

const SpatialPosition* first_of(const std::vector<SpatialPosition>& positions) {
  return positions.empty() ? nullptr : &positions.front();
}
// Looks at the first ring only: if that ring is empty the result is null, even when later rings
// hold positions.
const SpatialPosition* first_of(const PolygonValue& polygon) {
  return polygon.rings.empty() ? nullptr : first_of(polygon.rings.front().positions);
}

// First position in depth-first order, or null.
const SpatialPosition* first_position(const SpatialShape& top) {
  // Only the front child is followed at each level. For a collection of an empty line string and
  // then a point with z the result is null, so the collection gets no z flag while the point's own
  // header still has one.
  const SpatialShape* shape = &top;
  // Collections are walked iteratively: their depth is not bounded here.
  while (const auto* children = std::get_if<SpatialShape::GeometryCollection>(shape)) {
    if (children->empty()) return nullptr;
    shape = &children->front();
  }
  return std::visit(
      [](const auto& v) -> const SpatialPosition* {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, SpatialPosition>) {
          return &v;
        } else if constexpr (std::is_same_v<T, LineStringValue>) {
          return first_of(v.positions);
        } else if constexpr (std::is_same_v<T, PolygonValue>) {
          return first_of(v);
        } else if constexpr (std::is_same_v<T, SpatialShape::MultiPoint>) {
          return first_of(v);
        } else if constexpr (std::is_same_v<T, SpatialShape::MultiLineString>) {
          return v.empty() ? nullptr : first_of(v.front().positions);
        } else if constexpr (std::is_same_v<T, SpatialShape::MultiPolygon>) {
          return v.empty() ? nullptr : first_of(v.front());
        } else {
          return nullptr;  // collections were resolved above
        }
      },
      static_cast<const SpatialShapeVariant&>(*shape));
}

// ---- writing ----

class EwkbWriter {
 public:
  explicit EwkbWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // Depth is 0 for the top geometry and grows by one per collection level, so 64 is the last value
  // accepted. The check precedes this geometry's header, but the bytes of the geometries around it
  // are already in the output.
  Status<ValueError> geometry(const SpatialShape& shape, std::optional<std::uint32_t> srid,
                              int depth) {
    if (depth > kMaxSpatialNesting) return Err(invalid_spatial(kCollectionsTooDeep));
    header(shape.base_type(), shape_has_z(shape), srid);
    return std::visit([&](const auto& v) { return body(v, depth); },
                      static_cast<const SpatialShapeVariant&>(shape));
  }

 private:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u32(std::uint32_t v) {
    // Emitting the low byte first by shifts gives the same stored order on any host: 0x01020304
    // becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void f64(double v) {
    // The bit pattern is stored as it is, so negative zero and infinities survive; finiteness is
    // not tested here.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  Status<ValueError> count(std::size_t n) {
    // Must come before the cast: 4294967296 elements would otherwise be stored as a count of 0.
    if (n > std::numeric_limits<std::uint32_t>::max()) {
      return Err(invalid_spatial("too many elements for one EWKB count"));
    }
    u32(static_cast<std::uint32_t>(n));
    return {};
  }

  void header(std::uint32_t base_type, bool z, std::optional<std::uint32_t> srid) {
    u8(kEwkbLittleEndian);
    // A point with z and an SRID gives 1 | 0x80000000 | 0x20000000 = 0xA0000001, stored as 01 00
    // 00 A0. The flag depends on whether an SRID is present, not on its value, so an SRID of 0 is
    // still written.
    u32(base_type | (z ? kEwkbZFlag : 0u) | (srid ? kEwkbSridFlag : 0u));
    if (srid) u32(*srid);
  }

  void position(const SpatialPosition& p) {
    std::visit(
        [&](const auto& c) {
          f64(c.x);
          f64(c.y);
          if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Xyz>) f64(c.z);
        },
        p);
  }

  // The count, then the positions; their dimension was checked by the caller.
  Status<ValueError> positions(const std::vector<SpatialPosition>& ps) {
    if (auto s = count(ps.size()); !s) return s;
    for (const auto& p : ps) position(p);
    return {};
  }

  Status<ValueError> body(const SpatialPosition& p, int) {
    position(p);
    return {};
  }

  // The header is already out, with a z flag taken from this same first position. A later position
  // of the other size would shift every byte after it for the reader, so the whole list is checked
  // before the count is written.
  Status<ValueError> body(const LineStringValue& line, int) {
    const auto* first = first_of(line.positions);
    if (first && !all_have_z(line.positions, has_z(*first))) {
      return Err(invalid_spatial(kMixedDimension));
    }
    return positions(line.positions);
  }

  Status<ValueError> body(const PolygonValue& polygon, int) {
    // One type word governs every ring, so all rings must match the dimension
    // the header took from the first ring's first position; a first ring that
    // is empty means no z for the rest.
    const auto* first = first_of(polygon);
    const bool z = first && has_z(*first);
    // A pass of its own, so no ring is written before all have been checked. With an empty first
    // ring `z` is false: a second ring of Xyz positions fails, one of Xy positions passes.
    for (const auto& ring : polygon.rings) {
      if (!all_have_z(ring.positions, z)) return Err(invalid_spatial(kMixedDimension));
    }
    if (auto s = count(polygon.rings.size()); !s) return s;
    for (const auto& ring : polygon.rings) {
      if (auto s = positions(ring.positions); !s) return s;
    }
    return {};
  }

  Status<ValueError> body(const SpatialShape::MultiPoint& points, int) {
    const auto* first = first_of(points);
    if (first && !all_have_z(points, has_z(*first))) {
      return Err(invalid_spatial(kMixedDimension));
    }
    if (auto s = count(points.size()); !s) return s;
    for (const auto& p : points) {
      // Each point is a complete geometry with its own byte order and type word, so an Xy point
      // takes 21 bytes here but 16 inside a line string.
      header(kPointType, has_z(p), std::nullopt);
      position(p);
    }
    return {};
  }

  // Each child takes its z flag from its own first position and is checked against that alone, so
  // lines with and without z may stand side by side in one multi-geometry. The depth of 0 passed
  // on has no effect, because line and polygon bodies ignore it.
  template <class Child>
  Status<ValueError> nested(const std::vector<Child>& children, std::uint32_t base_type) {
    if (auto s = count(children.size()); !s) return s;
    for (const auto& child : children) {
      const auto* first = first_of_child(child);
      header(base_type, first && has_z(*first), std::nullopt);
      if (auto s = body(child, 0); !s) return s;
    }
    return {};
  }
  static const SpatialPosition* first_of_child(const LineStringValue& v) {
    return first_of(v.positions);
  }
  static const SpatialPosition* first_of_child(const PolygonValue& v) { return first_of(v); }

  Status<ValueError> body(const SpatialShape::MultiLineString& lines, int) {
    return nested(lines, 2);
  }
  Status<ValueError> body(const SpatialShape::MultiPolygon& polygons, int) {
    return nested(polygons, 3);
  }

  Status<ValueError> body(const SpatialShape::GeometryCollection& children, int depth) {
    if (auto s = count(children.size()); !s) return s;
    for (const auto& child : children) {
      // Going back through geometry() gives the child its header and applies the depth limit. No
      // SRID is passed, so only the outermost geometry carries one.
      if (auto s = geometry(child, std::nullopt, depth + 1); !s) return s;
    }
    return {};
  }

  std::vector<std::uint8_t>& out_;
};

// ---- reading ----

CodecError truncated() { return codec_error(CodecErrorKind::Truncated); }
CodecError invalid(std::string text) {
  return codec_error(CodecErrorKind::InvalidSpatial, std::move(text));
}

class EwkbReader {
 public:
  explicit EwkbReader(ByteCursor& cursor) : c_(cursor) {}

  Result<EwkbGeometry, CodecError> geometry(bool top_level, std::optional<std::uint32_t> parent_srid,
                                            int depth) {
    if (depth > kMaxSpatialNesting) return Err(invalid(kCollectionsTooDeep));
    auto order = u8();
    if (!order) return Err(order.error());
    if (*order != kEwkbLittleEndian) {
      return Err(codec_error(CodecErrorKind::NonCanonical, "only little-endian EWKB is canonical"));
    }
    auto type = u32();
    if (!type) return Err(type.error());
    // Rejected before any coordinate is read: a position with m would be wider than the 16 or 24
    // bytes that position() consumes.
    if (*type & kEwkbMFlag) return Err(invalid("M dimensions are not supported in the initial subset"));

    std::optional<std::uint32_t> srid;
    if (*type & kEwkbSridFlag) {
      auto s = u32();
      if (!s) return Err(s.error());
      srid = *s;
    } else if (top_level) {
      return Err(codec_error(CodecErrorKind::NonCanonical, "top-level spatial value must include SRID"));
    }
    // A child may repeat the SRID in force or omit it: under 4326, a child with 4326 or none
    // passes and one with 3857 fails.
    if (srid && parent_srid && *srid != *parent_srid) {
      return Err(invalid("nested geometry SRID must match parent"));
    }
    // A child without an SRID hands its parent's on, so a conflict further down is still found.
    const auto in_force = srid ? srid : parent_srid;
    const bool z = (*type & kEwkbZFlag) != 0;

    auto shape = body(*type & kEwkbBaseTypeMask, z, in_force, depth);
    if (!shape) return Err(std::move(shape).error());
    // The SRID returned is the one read from these bytes, not the inherited one.
    return EwkbGeometry{std::move(*shape), srid};
  }

 private:
  Result<std::uint8_t, CodecError> u8() {
    if (c_.remaining() < 1) return Err(truncated());
    return c_.data[c_.pos++];
  }
  Result<std::uint32_t, CodecError> u32() {
    if (c_.remaining() < 4) return Err(truncated());
    std::uint32_t v = 0;
    // Widened to unsigned before the shift: as a plain int, a byte of 0x80 or more shifted by 24
    // would not fit.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{c_.data[c_.pos + i]} << (8 * i);
    c_.pos += 4;
    return v;
  }
  // The caller must have made sure that 8 bytes remain.
  double f64_unchecked() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{c_.data[c_.pos + i]} << (8 * i);
    c_.pos += 8;
    return std::bit_cast<double>(bits);
  }

  // Room for `count` elements, but never more than the remaining bytes can
  // hold: the count comes from the input.
  std::size_t capped(std::uint32_t count, std::size_t min_size) const {
    // With a count of 4000000000, 160 bytes left and 16 bytes per position this gives 10; the
    // reading loop then reports truncation at the eleventh position instead of allocating for the
    // full count.
    return std::min<std::size_t>(count, c_.remaining() / min_size);
  }

  Result<SpatialPosition, CodecError> position(bool z) {
    // One check covers all the coordinates, which is what permits the unchecked reads below.
    if (c_.remaining() < (z ? kPositionSizeXyz : kPositionSizeXy)) return Err(truncated());
    const double x = f64_unchecked();
    const double y = f64_unchecked();
    if (!z) return SpatialPosition{Xy{x, y}};
    return SpatialPosition{Xyz{x, y, f64_unchecked()}};
  }

  Result<std::vector<SpatialPosition>, CodecError> positions(bool z) {
    auto n = u32();
    if (!n) return Err(n.error());
    std::vector<SpatialPosition> out;
    out.reserve(capped(*n, z ? kPositionSizeXyz : kPositionSizeXy));
    for (std::uint32_t i = 0; i < *n; ++i) {
      auto p = position(z);
      if (!p) return Err(p.error());
      out.push_back(*p);
    }
    return out;
  }

  Result<PolygonValue, CodecError> polygon(bool z) {
    auto n = u32();
    if (!n) return Err(n.error());
    PolygonValue out;
    // An empty ring is nothing but its 4-byte count, so that is the smallest size of a ring.
    out.rings.reserve(capped(*n, kCountSize));
    for (std::uint32_t i = 0; i < *n; ++i) {
      auto ring = positions(z);
      if (!ring) return Err(std::move(ring).error());
      out.rings.push_back(LinearRingValue{std::move(*ring)});
    }
    return out;
  }

  // Reads the children of a multi-geometry; `take` turns a child's shape into
  // the element or fails with `wrong_child`.
  template <class T, class Take>
  Result<std::vector<T>, CodecError> children(std::optional<std::uint32_t> srid, int depth,
                                              std::size_t min_size, const char* wrong_child,
                                              Take take) {
    auto n = u32();
    if (!n) return Err(n.error());
    std::vector<T> out;
    out.reserve(capped(*n, min_size));
    for (std::uint32_t i = 0; i < *n; ++i) {
      // The child is parsed in full before its type is looked at, so a damaged child reports its
      // own error rather than `wrong_child`.
      auto child = geometry(false, srid, depth + 1);
      if (!child) return Err(std::move(child).error());
      // The pointer refers into `child`, so the element has to be moved out before this iteration
      // ends.
      auto* element = take(child->shape);
      if (!element) return Err(invalid(wrong_child));
      out.push_back(std::move(*element));
    }
    return out;
  }

  // `srid` is the one in force, not necessarily one this geometry carried. It and `depth` matter
  // only to base types 4 to 7, which have children.
  Result<SpatialShape, CodecError> body(std::uint32_t base_type, bool z,
                                        std::optional<std::uint32_t> srid, int depth) {
    switch (base_type) {
      case 1: {
        auto p = position(z);
        if (!p) return Err(p.error());
        return SpatialShape{std::in_place_index<0>, *p};
      }
      case 2: {
        auto ps = positions(z);
        if (!ps) return Err(std::move(ps).error());
        return SpatialShape{LineStringValue{std::move(*ps)}};
      }
      case 3: {
        auto p = polygon(z);
        if (!p) return Err(std::move(p).error());
        return SpatialShape{std::move(*p)};
      }
      case 4: {
        auto points = children<SpatialPosition>(
            srid, depth, kMinNestedPoint, "multipoint child must be point",
            [](SpatialShape& s) { return std::get_if<SpatialShape::Point>(&s); });
        if (!points) return Err(std::move(points).error());
        // Index 3 is the multipoint alternative, base type 4.
        return SpatialShape{std::in_place_index<3>, std::move(*points)};
      }
      case 5: {
        auto lines = children<LineStringValue>(
            srid, depth, kMinNestedGeometry, "multilinestring child must be linestring",
            [](SpatialShape& s) { return std::get_if<SpatialShape::LineString>(&s); });
        if (!lines) return Err(std::move(lines).error());
        return SpatialShape{std::move(*lines)};
      }
      case 6: {
        auto polygons = children<PolygonValue>(
            srid, depth, kMinNestedGeometry, "multipolygon child must be polygon",
            [](SpatialShape& s) { return std::get_if<SpatialShape::Polygon>(&s); });
        if (!polygons) return Err(std::move(polygons).error());
        return SpatialShape{std::move(*polygons)};
      }
      // Any base type may be a child here, so the callback returns the shape itself and the
      // wrong-child error cannot occur.
      case 7: {
        // Child SRIDs are checked against the one in force, then dropped.
        auto shapes = children<SpatialShape>(srid, depth, kMinNestedGeometry, "",
                                             [](SpatialShape& s) { return &s; });
        if (!shapes) return Err(std::move(shapes).error());
        return SpatialShape{std::move(*shapes)};
      }
      default:
        return Err(invalid(fmt::format("unsupported EWKB base type {}", base_type)));
    }
  }

  ByteCursor& c_;
};

}  // namespace

bool shape_has_z(const SpatialShape& shape) {
  const auto* first = first_position(shape);
  return first && has_z(*first);
}

// After a failure `out` keeps the bytes appended so far, so the caller has to discard them.
Status<ValueError> write_ewkb_geometry(std::vector<std::uint8_t>& out, const SpatialShape& shape,
                                       std::optional<std::uint32_t> srid) {
  return EwkbWriter(out).geometry(shape, srid, 0);
}

Result<EwkbGeometry, CodecError> read_ewkb_geometry(ByteCursor& cursor, bool top_level,
                                                    std::optional<std::uint32_t> parent_srid) {
  return EwkbReader(cursor).geometry(top_level, parent_srid, 0);
}

}  // namespace nuxo::types
