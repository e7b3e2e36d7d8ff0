#pragma once
// Canonical subset of Extended Well-Known Binary for spatial values:
// little-endian only, an SRID on the top-level geometry, positions with x, y
// and optionally z (never m), base types 1 to 7.
//
// Layout of one geometry (all integers and doubles little-endian):
//   u8 byte order (0x01) | u32 type word | [u32 SRID] | body by base type
// Type word: base type in the low 8 bits, kEwkbZFlag when positions carry z,
// kEwkbSridFlag when an SRID follows. DO NOT CHANGE: these bytes are stored.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "types/codec_error.h"
#include "types/result.h"
#include "types/spatial_value.h"
#include "types/value_error.h"

namespace nuxo::types {

inline constexpr std::uint8_t kEwkbLittleEndian = 0x01;
inline constexpr std::uint32_t kEwkbZFlag = 0x80000000u;
inline constexpr std::uint32_t kEwkbMFlag = 0x40000000u;
inline constexpr std::uint32_t kEwkbSridFlag = 0x20000000u;
inline constexpr std::uint32_t kEwkbBaseTypeMask = 0xffu;

// Deepest nesting of geometry collections that is written or read. Bounds
// the recursion of both sides, so hostile bytes cannot exhaust the stack,
// and keeps every value the writer accepts readable.
inline constexpr int kMaxSpatialNesting = 64;

// Read position over untrusted bytes; never reads past `data`.
struct ByteCursor {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;

  std::size_t remaining() const { return data.size() - pos; }
};

// Whether `shape` is written with the z flag: decided by its first position
// in depth-first order; a shape with no position there has no z flag.
bool shape_has_z(const SpatialShape& shape);

// Appends one geometry of `shape`'s base type. The SRID is written when
// given (top-level geometries); nested geometries pass none.
// Fails when positions under one type word differ in dimension.
[[nodiscard]] Status<ValueError> write_ewkb_geometry(std::vector<std::uint8_t>& out,
                                                     const SpatialShape& shape,
                                                     std::optional<std::uint32_t> srid);

struct EwkbGeometry {
  SpatialShape shape;
  std::optional<std::uint32_t> srid;  // the SRID this geometry carried, if any
};

// Reads one geometry at `cursor`. `top_level` demands an SRID; `parent_srid`
// is the SRID in force around a nested geometry, which its own must equal.
// On success the cursor stands after the geometry.
[[nodiscard]] Result<EwkbGeometry, CodecError> read_ewkb_geometry(
    ByteCursor& cursor, bool top_level, std::optional<std::uint32_t> parent_srid);

}  // namespace nuxo::types
