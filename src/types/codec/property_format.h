#pragma once
// Leading tag bytes of the stored property-value BLOBs.
//
// DO NOT CHANGE THESE VALUES: they are written into database files, and a
// changed tag makes every stored value of its kind unreadable.
//
// Null, Integer, Float and String use SQLite's own storage classes and have
// no tag. The list tags (0x30, 0x31, 0x36 to 0x38) live in types/list.h,
// the vector tag (0x40) in types/vector.h and the spatial tags (0x20 to 0x22)
// in types/spatial/spatial_codec.h, next to their payload layouts.

#include <cstdint>

namespace nuxo::types {

// Bool is the one-byte BLOB X'00' or X'01'.
inline constexpr std::uint8_t kBoolFalseTag = 0x00;
inline constexpr std::uint8_t kBoolTrueTag = 0x01;
// The raw bytes follow the tag.
inline constexpr std::uint8_t kBytesTag = 0x02;
// The ISO 8601 text follows the tag: no terminator, no length.
inline constexpr std::uint8_t kDateTag = 0x10;
inline constexpr std::uint8_t kLocalTimeTag = 0x11;
inline constexpr std::uint8_t kZonedTimeTag = 0x12;
inline constexpr std::uint8_t kLocalDateTimeTag = 0x13;
inline constexpr std::uint8_t kZonedDateTimeTag = 0x14;
inline constexpr std::uint8_t kDurationTag = 0x15;

}  // namespace nuxo::types
