/*
 * Checks the binary form of points, geometries and geographies in both directions. Expected
 * layouts and malformed inputs are assembled byte by byte with a small builder, so the encoder and
 * the decoder are each measured against something other than their counterpart. The tests cover
 * exact layouts, round trips, the z flag rules, error messages, truncation at every length and the
 * limit on nesting. Two helpers turn an outcome into a string so that failures can be compared as
 * text.
 */
#include "types/spatial/spatial_codec.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "types/spatial/ewkb.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using Bytes = std::vector<std::uint8_t>;

// Hand-written EWKB, to state layouts and to forge hostile input.
struct Ewkb {
  // Starts with the tag and grows in call order, so a chain of calls reads like the layout it
  // produces.
  Bytes bytes;
  // The braces matter: they make a vector holding the tag. With parentheses, Ewkb(0x20) would
  // start as 32 zero bytes.
  explicit Ewkb(std::uint8_t tag) : bytes{tag} {}
  Ewkb& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // Lowest byte first, whatever the host's byte order: 4326 is 0x10E6 and becomes E6 10 00 00.
  Ewkb& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Ewkb& f64(double v) {
    // Works on the bit pattern, so negative zero, infinities and NaN are written unchanged. The
    // value 1.0 ends in the bytes F0 3F.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
  }
  // Header of a nested geometry: the little-endian marker and the type word, five bytes with no
  // SRID. Flags other than the SRID flag are passed in by the caller.
  Ewkb& header(std::uint32_t type) { return u8(0x01).u32(type); }
  // Header with an SRID, nine bytes long. It sets the SRID flag itself, so header(2, 4326) writes
  // type word 0x20000002 and then 4326.
  Ewkb& header(std::uint32_t type, std::uint32_t srid) { return u8(0x01).u32(type | kEwkbSridFlag).u32(srid); }
};

SpatialShape point(double x, double y) { return SpatialShape{std::in_place_index<0>, Xy{x, y}}; }
// The number of arguments decides the dimension, and with it whether the encoder sets the z flag.
SpatialShape point(double x, double y, double z) { return SpatialShape{std::in_place_index<0>, Xyz{x, y, z}}; }
// A vector of shapes selects the collection alternative. Taking it by value and moving it on
// avoids copying the children.
SpatialShape collection(std::vector<SpatialShape> children) { return SpatialShape{std::move(children)}; }

// A success returns "decoded", which matches none of the expected messages, so wrongly accepted
// input fails the comparison.
std::string decode_error(const Bytes& blob) {
  auto r = decode_geometry(blob);
  return r ? "decoded" : r.error().display();
}
// Counterpart for the encoder, under a fixed SRID, for tests that look only at the shape.
std::string encode_error(const SpatialShape& shape) {
  auto r = encode_geometry(GeometryValue{4326, shape});
  return r ? "encoded" : r.error().display();
}

TEST(SpatialCodec, PointLayout) {
  // The type words are spelt out instead of built from the flag constants, so a wrong constant
  // would be noticed. 0x20000001 is type 1 with an SRID; 0xA0000001 below adds the z flag.
  const Bytes xy = Ewkb(0x20).header(0x20000001u).u32(4326).f64(1.0).f64(2.0).bytes;
  auto blob = encode_point(PointValue{4326, Xy{1.0, 2.0}});
  ASSERT_TRUE(blob);
  // One tag byte, one byte-order byte, four for the type, four for the SRID and two doubles: 1 + 1
  // + 4 + 4 + 16 = 26.
  EXPECT_EQ(blob->size(), 26u);
  EXPECT_EQ(*blob, xy);

  const Bytes xyz = Ewkb(0x20).header(0xA0000001u).u32(4326).f64(1.0).f64(2.0).f64(3.0).bytes;
  auto blob_z = encode_point(PointValue{4326, Xyz{1.0, 2.0, 3.0}});
  ASSERT_TRUE(blob_z);
  // The z coordinate adds one more double: 26 + 8 = 34.
  EXPECT_EQ(blob_z->size(), 34u);
  EXPECT_EQ(*blob_z, xyz);

  // Decodes the hand-written bytes rather than the encoder's output, so a mistake made the same
  // way on both sides cannot cancel out.
  for (const auto& [bytes, expected] : {std::pair{xy, SpatialPosition{Xy{1.0, 2.0}}},
                                        std::pair{xyz, SpatialPosition{Xyz{1.0, 2.0, 3.0}}}}) {
    auto back = decode_point(bytes);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, (PointValue{4326, expected}));
  }
}

TEST(SpatialCodec, EmptyLineStringHasNoZFlagAndCountZero) {
  auto blob = encode_geometry(GeometryValue{4326, LineStringValue{}});
  ASSERT_TRUE(blob);
  // With no first position there is nothing to take a z flag from. The body is just the count 0,
  // which still has to be written.
  EXPECT_EQ(*blob, Ewkb(0x21).header(2, 4326).u32(0).bytes);
  auto back = decode_geometry(*blob);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->shape, SpatialShape{LineStringValue{}});
}

TEST(SpatialCodec, NestedGeometriesCarryOwnZFlagAndNoSrid) {
  // A collection of an xy line string and an xyz point: the collection takes
  // its z flag from its first position, each child from its own.
  const SpatialShape shape = collection({SpatialShape{LineStringValue{{Xy{1, 2}}}}, point(3, 4, 5)});
  auto blob = encode_geometry(GeometryValue{7, shape});
  ASSERT_TRUE(blob);
  // In header(7, 7) the first 7 is the collection type and the second the SRID. The child headers
  // take one argument and so carry no SRID. The outer word has no z flag although its second child
  // has z, because the first position found is an xy one.
  const Bytes expected = Ewkb(0x21)
                             .header(7, 7)
                             .u32(2)
                             .header(2).u32(1).f64(1).f64(2)
                             .header(1 | kEwkbZFlag).f64(3).f64(4).f64(5)
                             .bytes;
  EXPECT_EQ(*blob, expected);

  // Multipoint children are nested Point geometries.
  auto multi = encode_geometry(GeometryValue{7, SpatialShape::MultiPoint{Xyz{1, 2, 3}}});
  ASSERT_TRUE(multi);
  // Parent and child both carry the z flag here, since the parent's first position is the child's
  // own.
  EXPECT_EQ(*multi, Ewkb(0x21).header(4 | kEwkbZFlag, 7).u32(1).header(1 | kEwkbZFlag).f64(1).f64(2).f64(3).bytes);
}

TEST(SpatialCodec, RoundTripsEveryShape) {
  const PolygonValue square{{LinearRingValue{{Xy{0, 0}, Xy{1, 0}, Xy{1, 1}, Xy{0, 0}}},
                             LinearRingValue{{Xy{0.25, 0.25}, Xy{0.5, 0.25}, Xy{0.25, 0.25}}}}};
  const PolygonValue prism{{LinearRingValue{{Xyz{0, 0, 9}, Xyz{1, 0, 9}, Xyz{0, 0, 9}}}}};
  // Covers empty shapes at several depths and children of differing dimension. An xy line beside
  // an xyz line, or the square beside the prism, is allowed because each child has its own type
  // word.
  const SpatialShape shapes[] = {
      point(-0.0, std::numeric_limits<double>::infinity()),  // stored raw, not checked
      point(1.5, -2.5, 1e300),
      SpatialShape{LineStringValue{{Xyz{1, 2, 3}, Xyz{4, 5, 6}}}},
      SpatialShape{square},
      SpatialShape{PolygonValue{}},
      SpatialShape{PolygonValue{{LinearRingValue{}, LinearRingValue{{Xy{1, 1}}}}}},
      SpatialShape{SpatialShape::MultiPoint{Xy{1, 2}, Xy{3, 4}}},
      SpatialShape{SpatialShape::MultiPoint{}},
      SpatialShape{SpatialShape::MultiLineString{LineStringValue{{Xy{1, 2}}}, LineStringValue{},
                                                 LineStringValue{{Xyz{1, 2, 3}}}}},
      SpatialShape{SpatialShape::MultiPolygon{square, prism, PolygonValue{}}},
      collection({}),
      collection({point(1, 2), collection({SpatialShape{prism}, collection({})}),
                  SpatialShape{SpatialShape::MultiPoint{Xyz{1, 2, 3}}}}),
  };
  for (const auto& shape : shapes) {
    auto g = encode_geometry(GeometryValue{4326, shape});
    ASSERT_TRUE(g) << g.error().display();
    auto back = decode_geometry(*g);
    ASSERT_TRUE(back) << back.error().display();
    // The whole value is compared, so the SRID must survive as well as the shape.
    EXPECT_EQ(*back, (GeometryValue{4326, shape}));

    // Geography shares the encoding under its own tag.
    auto geo = encode_geography(GeographyValue{0xFFFFFFFFu, shape});
    ASSERT_TRUE(geo);
    // The first byte is what tells a geography from a geometry, which uses 0x21.
    EXPECT_EQ((*geo)[0], 0x22);
    auto geo_back = decode_geography(*geo);
    ASSERT_TRUE(geo_back) << geo_back.error().display();
    // The largest 32-bit SRID comes back unchanged, so the codec sets no smaller limit on it.
    EXPECT_EQ(*geo_back, (GeographyValue{0xFFFFFFFFu, shape}));
  }
}

// One type word has one z flag, and that flag sets the size of the positions under it: 16 bytes
// for xy, 24 for xyz. A mixture would be misread from the first odd position on, so the encoder
// refuses it.
TEST(SpatialCodec, RefusesPositionsOfMixedDimensionUnderOneTypeWord) {
  const std::string mixed = "invalid spatial value: all positions must have the same dimension";
  const SpatialShape cases[] = {
      SpatialShape{LineStringValue{{Xy{1, 2}, Xyz{1, 2, 3}}}},
      SpatialShape{SpatialShape::MultiPoint{Xyz{1, 2, 3}, Xy{1, 2}}},
      // Rings differing in dimension share the polygon's one type word.
      SpatialShape{PolygonValue{{LinearRingValue{{Xy{0, 0}}}, LinearRingValue{{Xyz{0, 0, 1}}}}}},
      SpatialShape{PolygonValue{{LinearRingValue{{Xyz{0, 0, 1}}}, LinearRingValue{{Xy{0, 0}}}}}},
      // An empty first ring gives the polygon no z flag; a later z ring would
      // be written with z and read back without it.
      SpatialShape{PolygonValue{{LinearRingValue{}, LinearRingValue{{Xyz{0, 0, 1}}}}}},
      SpatialShape{SpatialShape::MultiPolygon{
          PolygonValue{}, PolygonValue{{LinearRingValue{}, LinearRingValue{{Xyz{0, 0, 1}}}}}}},
      collection({point(1, 2), SpatialShape{LineStringValue{{Xyz{1, 2, 3}, Xy{1, 2}}}}}),
  };
  // The last case shows that the check goes down into the children of a collection: the line
  // inside it mixes dimensions under its own type word.
  for (const auto& shape : cases) EXPECT_EQ(encode_error(shape), mixed);
}

TEST(SpatialCodec, DecodeErrors) {
  struct Case {
    const char* name;
    Bytes blob;
    const char* error;
  };
  // The builder writes low bytes first, so the big-endian cases pass swapped words:
  // u32(0x01000020) gives 20 00 00 01, which is 0x20000001 when read big-endian. The base type 0
  // case ends right after the SRID, so the type must be refused before a count is read, or the
  // error would be "truncated input".
  const Case cases[] = {
      {"empty", {}, "empty input"},
      {"point tag", Ewkb(0x20).header(1, 4326).f64(1).f64(2).bytes,
       "unexpected tag 0x20, expected spatial top-level tag"},
      {"tag only", {0x21}, "truncated input"},
      {"big-endian", Ewkb(0x21).u8(0x00).u32(0x01000020).u32(4326).f64(1).f64(2).bytes,
       "non-canonical encoding: only little-endian EWKB is canonical"},
      {"no SRID", Ewkb(0x21).header(1).f64(1).f64(2).bytes,
       "non-canonical encoding: top-level spatial value must include SRID"},
      {"m flag", Ewkb(0x21).header(1 | kEwkbMFlag, 4326).f64(1).f64(2).f64(3).bytes,
       "invalid spatial value: M dimensions are not supported in the initial subset"},
      {"base type 8", Ewkb(0x21).header(8, 4326).u32(0).bytes,
       "invalid spatial value: unsupported EWKB base type 8"},
      {"base type 0", Ewkb(0x21).header(0, 4326).bytes,
       "invalid spatial value: unsupported EWKB base type 0"},
      {"trailing byte", Ewkb(0x21).header(1, 4326).f64(1).f64(2).u8(0).bytes,
       "non-canonical encoding: trailing bytes after spatial value"},
      {"child SRID differs",
       Ewkb(0x21).header(4, 4326).u32(1).header(1, 3857).f64(1).f64(2).bytes,
       "invalid spatial value: nested geometry SRID must match parent"},
      // The SRID in force passes through a child that carries none.
      {"grandchild SRID differs",
       Ewkb(0x21).header(7, 4326).u32(1).header(7).u32(1).header(1, 3857).f64(1).f64(2).bytes,
       "invalid spatial value: nested geometry SRID must match parent"},
      {"multipoint of line", Ewkb(0x21).header(4, 4326).u32(1).header(2).u32(0).bytes,
       "invalid spatial value: multipoint child must be point"},
      {"multilinestring of point", Ewkb(0x21).header(5, 4326).u32(1).header(1).f64(1).f64(2).bytes,
       "invalid spatial value: multilinestring child must be linestring"},
      {"multipolygon of line", Ewkb(0x21).header(6, 4326).u32(1).header(2).u32(0).bytes,
       "invalid spatial value: multipolygon child must be polygon"},
      {"nested big-endian", Ewkb(0x21).header(7, 4326).u32(1).u8(0).u32(0x01000000).f64(1).f64(2).bytes,
       "non-canonical encoding: only little-endian EWKB is canonical"},
      {"nested m flag", Ewkb(0x21).header(7, 4326).u32(1).header(1 | kEwkbMFlag).f64(1).f64(2).f64(3).bytes,
       "invalid spatial value: M dimensions are not supported in the initial subset"},
      // Counts come from the input: a huge one must run out of bytes, not memory.
      {"huge position count", Ewkb(0x21).header(2 | kEwkbZFlag, 4326).u32(0xFFFFFFFFu).f64(1).bytes,
       "truncated input"},
      {"huge ring count", Ewkb(0x21).header(3, 4326).u32(0xFFFFFFFFu).u32(0).bytes, "truncated input"},
      {"huge ring", Ewkb(0x21).header(3, 4326).u32(1).u32(0xFFFFFFFFu).bytes, "truncated input"},
      {"huge child count", Ewkb(0x21).header(7, 4326).u32(0xFFFFFFFFu).header(2).u32(0).bytes,
       "truncated input"},
      {"huge multipoint", Ewkb(0x21).header(4, 4326).u32(0xFFFFFFFFu).bytes, "truncated input"},
  };
  // The name is streamed into the failure message, since many cases share the same error text.
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.blob), c.error) << c.name;

  // The same SRID on a child is accepted.
  auto same = decode_geometry(Ewkb(0x21).header(4, 4326).u32(1).header(1, 4326).f64(1).f64(2).bytes);
  ASSERT_TRUE(same) << same.error().display();
  // The child's SRID leaves no trace in the decoded shape, which equals one read from a child
  // without an SRID.
  EXPECT_EQ(same->shape, (SpatialShape{SpatialShape::MultiPoint{Xy{1, 2}}}));
}

TEST(SpatialCodec, PointTagMustHoldAPoint) {
  // The tag is the right one and the body is well formed, but it holds a line string, so the
  // refusal must come from the decoded shape.
  const Bytes line = Ewkb(0x20).header(2, 4326).u32(1).f64(1).f64(2).bytes;
  auto r = decode_point(line);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid spatial value: point tag must decode to point shape");
  // A geometry BLOB does not pass as a point.
  auto g = decode_point(Ewkb(0x21).header(1, 4326).f64(1).f64(2).bytes);
  // The body is a valid point this time, so nothing but the tag can cause the refusal.
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().display(), "unexpected tag 0x21, expected spatial top-level tag");
}

TEST(SpatialCodec, EveryProperPrefixIsTruncated) {
  // Mixes shapes so that the cuts fall inside headers, counts and coordinates at more than one
  // depth.
  const SpatialShape shape = collection(
      {point(1, 2, 3), SpatialShape{PolygonValue{{LinearRingValue{{Xy{0, 0}, Xy{1, 1}}}}}},
       SpatialShape{SpatialShape::MultiLineString{LineStringValue{{Xy{5, 6}}}}},
       SpatialShape{SpatialShape::MultiPoint{Xy{7, 8}}}});
  auto blob = encode_geometry(GeometryValue{4326, shape});
  ASSERT_TRUE(blob);
  // Starts at 1 because zero bytes give "empty input" instead, and stops short of the full length,
  // which decodes.
  for (std::size_t n = 1; n < blob->size(); ++n) {
    // Copies the prefix into a vector of its own, so the bytes after the cut are really absent.
    const Bytes prefix(blob->begin(), blob->begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(decode_error(prefix), "truncated input") << "prefix of " << n << " bytes";
  }
}

TEST(SpatialCodec, CollectionNestingIsBounded) {
  // Nesting read from bytes must not exhaust the stack.
  Ewkb deep(0x21);
  deep.header(7, 4326);
  // Each round writes the count 1 of the collection now open and the header of its sole child,
  // nine bytes per level. The final count 0 closes the innermost one, so the input is complete and
  // depth is its one fault.
  for (int i = 0; i < 100000; ++i) deep.u32(1).header(7);
  deep.u32(0);
  EXPECT_EQ(decode_error(deep.bytes), "invalid spatial value: geometry collections nested too deeply");

  // The writer refuses exactly what the reader would refuse.
  auto nest = [](int levels) {
    SpatialShape s = collection({});
    // Wraps an empty collection the given number of times: nest(0) is a single collection, nest(2)
    // is three, one inside the other.
    for (int i = 0; i < levels; ++i) s = collection({std::move(s)});
    return s;
  };
  // The limit counts the wrappings, not the collections: kMaxSpatialNesting of them pass in both
  // directions, and one more is refused below.
  auto deepest = encode_geometry(GeometryValue{1, nest(kMaxSpatialNesting)});
  ASSERT_TRUE(deepest);
  auto back = decode_geometry(*deepest);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->shape, nest(kMaxSpatialNesting));
  EXPECT_EQ(encode_error(nest(kMaxSpatialNesting + 1)),
            "invalid spatial value: geometry collections nested too deeply");
}

}  // namespace
}  // namespace nuxo::types
